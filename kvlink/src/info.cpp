// The information record that describes the device and the library, its
// 32-bit form, and the exports that return one field of it each.
#include <time.h>

#include <cstdint>
#include <cstring>

#include "kvlink/src/command_channel.h"
#include "kvlink/src/device.h"
#include "kvlink/src/driver.h"
#include "kvlink/src/export.h"
#include "kvlink/src/state.h"

namespace kv {
namespace {

// Byte offsets of the 104-byte record (packed, little-endian).
constexpr std::size_t kPort = 0;
// Packed little-endian fields: the port at 0, then four 16-bit words, the input buffer's 32-bit
// address and 16-bit size at 10 and 14, the output buffer's at 16 and 20, three 20-byte texts from
// 22, then serial, calibration time, board id and four single bytes up to 104.
constexpr std::size_t kInputChannel = 2;
constexpr std::size_t kOutputChannel = 4;
constexpr std::size_t kSoftwareLevel = 6;
constexpr std::size_t kHardwareLevel = 8;
constexpr std::size_t kInputAddress = 10;
constexpr std::size_t kInputSize = 14;
constexpr std::size_t kOutputAddress = 16;
constexpr std::size_t kOutputSize = 20;
constexpr std::size_t kTsrText = 22;
constexpr std::size_t kDspText = 42;
constexpr std::size_t kSdkText = 62;
constexpr std::size_t kSerial = 82;
constexpr std::size_t kCalibration = 86;
constexpr std::size_t kBoardId = 90;
constexpr std::size_t kPga = 100;
constexpr std::size_t kRevision = 101;
constexpr std::size_t kPal0 = 102;
constexpr std::size_t kPal1 = 103;
constexpr std::size_t kRecordSize = 104;
constexpr std::size_t kTextSize = 20;
constexpr std::size_t kBoardIdSize = 10;

// The 32-bit form moves everything from the TSR text on by six bytes and
// widens the buffer fields.
constexpr std::size_t kWideShift = 6;
// The widened buffer fields end at 28, which is exactly where the TSR text lands after the shift
// (22 + 6).
constexpr std::size_t kWideInputAddress = 12;
constexpr std::size_t kWideInputSize = 16;
constexpr std::size_t kWideOutputAddress = 20;
constexpr std::size_t kWideOutputSize = 24;

// Each text template is 19 characters plus its terminating zero, so it fills its field exactly (20
// bytes, or 10 for the board id).
constexpr char kTsrTemplate[kTextSize] = "TSR VERSION  x.xx  ";
constexpr char kDspTemplate[kTextSize] = "DSP PM x VER x.xx  ";
constexpr char kSdkTemplate[kTextSize] = "SDK VERSION  x.xx  ";
constexpr char kBoardTemplate[kBoardIdSize] = "KV - xxxx";

// Places in the texts, counting from 0: the version digits "x.xx", the
// DSP program letter and the board's four model digits.
constexpr std::size_t kVersionDigits[3] = {13, 15, 16};
constexpr std::size_t kDspLetter = 7;
constexpr std::size_t kBoardDigits = 5;

// Returned by fillRecord: 19 when the device is not open and 2 while input or output scanning
// runs. kv_info returns 5 for a null record.
constexpr std::int32_t kCommunicationError = 2;
constexpr std::int32_t kInformationError = 5;
constexpr std::int32_t kNotOpened = 19;

// Writes low byte first, whatever the host's byte order; put32 writes the low half, then the high
// half.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

std::uint32_t get16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const std::uint8_t* p) {
    return get16(p) | (get16(p + 2) << 16);
}

/// A nibble (or any small value) as a digit character; 10 to 15 give ':' to '?'.
std::uint8_t digit(std::uint32_t v) {
    return static_cast<std::uint8_t>('0' + v);
}

// Fills the "x.xx" of a text; sdkVersion 0x123 gives high 1, middle 2, low 3, so "1.23".
void putVersion(std::uint8_t* text, std::uint32_t high, std::uint32_t middle, std::uint32_t low) {
    text[kVersionDigits[0]] = digit(high);
    text[kVersionDigits[1]] = digit(middle);
    text[kVersionDigits[2]] = digit(low);
}

// The device's port address from the driver, 0 when the request fails.
std::uint32_t portAddress() {
    std::uint8_t reply[kvlink::driver::kDriverInformationSize] = {};
    std::uint32_t returned = 0;
    // The port is read from reply bytes 16 to 19, so a reply shorter than 20 bytes counts as a
    // failure; only the low 16 bits are kept.
    if (!kvlink::driver::control(process().deviceHandle.load(), kvlink::driver::kDriverInformation,
                                 nullptr, 0, reply, sizeof reply, &returned) ||
        returned < 20) {
        return 0;
    }
    return get32(reply + 16) & 0xFFFF;
}

// Asks kv_com with code 65 for one information word; this file uses words 10 to 15.
std::uint32_t infoWord(std::uint32_t n) {
    return kv_com(65, n);
}

// Fills the parts that need no device query first. If the device is closed or scanning, it returns
// early and the serial, calibration, revision bytes, DSP digits and board digits keep whatever the
// buffer held before. Returns 0 only after every field is written.
std::int32_t fillRecord(std::uint8_t* r) {
    SharedState& s = shared();
    const DeviceFields& d = s.device;

    put16(r + kInputChannel, d.inputChannel);
    put16(r + kOutputChannel, d.outputChannel);
    std::memcpy(r + kTsrText, kTsrTemplate, kTextSize);
    std::memcpy(r + kDspText, kDspTemplate, kTextSize);
    std::memcpy(r + kSdkText, kSdkTemplate, kTextSize);
    std::memcpy(r + kBoardId, kBoardTemplate, kBoardIdSize);
    putVersion(r + kSdkText, d.sdkVersion >> 8, (d.sdkVersion >> 4) & 0xF, d.sdkVersion & 0xF);

    put16(r + kPort, portAddress());
    put16(r + kSoftwareLevel, 0);
    put16(r + kHardwareLevel, 0);

    const BufferFacts b = bufferFacts();
    put32(r + kInputAddress, b.inputAddress);
    put16(r + kInputSize, b.inputSize);
    put32(r + kOutputAddress, b.outputAddress);
    put16(r + kOutputSize, b.outputSize);

    // The TSR text always reads "0.00".
    putVersion(r + kTsrText, 0, 0, 0);

    // The model string and its terminating zero; the field has room for both.
    const std::size_t n = strnlen(d.modelString, 4);
    // At most 4 characters plus a zero land at 5 to 9 of the 10-byte field; when the device
    // answers, the four model digits below overwrite them.
    std::memcpy(r + kBoardId + kBoardDigits, d.modelString, n);
    r[kBoardId + kBoardDigits + n] = 0;

    if (!deviceOpen()) {
        return kNotOpened;
    }
    if (load(s.inputScanning) != 0 || load(s.outputScanning) != 0) {
        return kCommunicationError;
    }

    // Word 10 is the low half and word 11 the high half; words 12 and 13 make up the calibration
    // time the same way.
    put32(r + kSerial, infoWord(10) | (infoWord(11) << 16));
    put32(r + kCalibration, infoWord(12) | (infoWord(13) << 16));

    // Bit 0 is the flag byte; bits 1-4, 5-8 and 9-12 are letters counted from 'A'. Example: 0x23
    // gives 1, 'B', 'B', 'A'.
    const std::uint32_t b14 = infoWord(14);
    r[kPga] = static_cast<std::uint8_t>(b14 & 1);
    r[kRevision] = static_cast<std::uint8_t>('A' + ((b14 >> 1) & 0xF));
    r[kPal0] = static_cast<std::uint8_t>('A' + ((b14 >> 5) & 0xF));
    r[kPal1] = static_cast<std::uint8_t>('A' + ((b14 >> 9) & 0xF));

    // The top nibble picks the program letter and the lower three give the version: 0x2105 becomes
    // "DSP PM C VER 1.05".
    const std::uint32_t dsp = kv_com(109, 0);
    r[kDspText + kDspLetter] = static_cast<std::uint8_t>('A' + ((dsp >> 12) & 0xF));
    putVersion(r + kDspText, (dsp >> 8) & 0xF, (dsp >> 4) & 0xF, dsp & 0xF);

    // Each nibble from the top down becomes one digit: 0x1234 gives "KV - 1234".
    const std::uint32_t model = infoWord(15);
    for (std::size_t i = 0; i < 4; ++i) {
        r[kBoardId + kBoardDigits + i] = digit((model >> (12 - 4 * i)) & 0xF);
    }
    return 0;
}

// The per-process record and text buffer of the single-field exports. Plain
// arrays: nothing here may need a destructor (see ProcessState).
std::uint8_t gRecord[kRecordSize];
// Shared by every text export and KvInfoLastCal, so a returned pointer holds only until the next
// such call in this process.
char gText[256];

// The result is dropped. After a failed fill, gRecord keeps the device fields from the last
// successful fill, or zeros if there was none.
std::uint8_t* refreshed() {
    fillRecord(gRecord);
    return gRecord;
}

// Copies at most `size` bytes, stopping at a zero, so a field without its terminator still yields
// a terminated string.
const char* textField(std::size_t offset, std::size_t size) {
    const std::uint8_t* r = refreshed();
    const std::size_t n = strnlen(reinterpret_cast<const char*>(r + offset), size);
    std::memcpy(gText, r + offset, n);
    gText[n] = '\0';
    return gText;
}

// Sign-extends the byte; the letters 'A' to 'P' and the flag byte 0 or 1 all come out positive.
std::int32_t byteField(std::size_t offset) {
    return static_cast<std::int8_t>(refreshed()[offset]);
}

}  // namespace
}  // namespace kv

extern "C" {

std::int32_t kv_info(void* record) {
    if (record == nullptr) {
        return kv::kInformationError;
    }
    return kv::fillRecord(static_cast<std::uint8_t*>(record));
}

// Converts the record in place even when kv_info returns an error code. The 82 bytes from the TSR
// text on move to 28..109, so the caller's record must hold at least 110 bytes.
std::int32_t kv_info32(void* record) {
    using namespace kv;
    const std::int32_t result = kv_info(record);
    if (record == nullptr) {
        return result;
    }
    auto* r = static_cast<std::uint8_t*>(record);
    const std::uint32_t inputAddress = get32(r + kInputAddress);
    const std::uint32_t inputSize = get16(r + kInputSize);
    const std::uint32_t outputAddress = get32(r + kOutputAddress);
    const std::uint32_t outputSize = get16(r + kOutputSize);
    // Source and target overlap, hence memmove.
    std::memmove(r + kTsrText + kWideShift, r + kTsrText, kRecordSize - kTsrText);
    put32(r + kWideInputAddress, inputAddress);
    put32(r + kWideInputSize, inputSize);
    put32(r + kWideOutputAddress, outputAddress);
    put32(r + kWideOutputSize, outputSize);
    return result;
}

// Every single-field export refreshes the whole record, so each call queries the driver and the
// device again.
std::uint32_t KvInfoPort(void) {
    return kv::get16(kv::refreshed() + kv::kPort);
}

std::uint32_t KvInfoBufInChn(void) {
    return kv::get16(kv::refreshed() + kv::kInputChannel);
}

std::uint32_t KvInfoBufOutChn(void) {
    return kv::get16(kv::refreshed() + kv::kOutputChannel);
}

// Always 0, since fillRecord writes 0 on every refresh; the same holds for KvInfoHdrLvl.
std::uint32_t KvInfoSftLvl(void) {
    return kv::get16(kv::refreshed() + kv::kSoftwareLevel);
}

std::uint32_t KvInfoHdrLvl(void) {
    return kv::get16(kv::refreshed() + kv::kHardwareLevel);
}

std::uint32_t KvInfoBufInSize(void) {
    return kv::get16(kv::refreshed() + kv::kInputSize);
}

std::uint32_t KvInfoBufOutSize(void) {
    return kv::get16(kv::refreshed() + kv::kOutputSize);
}

std::uint32_t KvInfoSerialNo(void) {
    return kv::get32(kv::refreshed() + kv::kSerial);
}

std::int32_t KvInfoPghPgl(void) {
    return kv::byteField(kv::kPga);
}

std::int32_t KvInfoHrdwrRev(void) {
    return kv::byteField(kv::kRevision);
}

std::int32_t KvInfoPal0Rev(void) {
    return kv::byteField(kv::kPal0);
}

std::int32_t KvInfoPal1Rev(void) {
    return kv::byteField(kv::kPal1);
}

const char* KvInfoTsrVersion(void) {
    return kv::textField(kv::kTsrText, kv::kTextSize);
}

const char* KvInfoDspVersion(void) {
    return kv::textField(kv::kDspText, kv::kTextSize);
}

const char* KvInfoSdkVersion(void) {
    return kv::textField(kv::kSdkText, kv::kTextSize);
}

const char* KvInfoBoardId(void) {
    return kv::textField(kv::kBoardId, kv::kBoardIdSize);
}

const char* KvInfoLastCal(void) {
    // The C library's calendar text of the calibration time, in local time:
    // 24 characters and a line feed.
    const time_t t = static_cast<time_t>(kv::get32(kv::refreshed() + kv::kCalibration));
    // ctime_r needs at least 26 bytes; the zero-filled 32 bytes keep the text terminated.
    char text[32] = {};
    if (::ctime_r(&t, text) == nullptr) {
        text[0] = '\0';
    }
    // Copies the whole 32-byte buffer, an empty string when ctime_r failed.
    std::memcpy(kv::gText, text, sizeof text);
    return kv::gText;
}

}  // extern "C"
