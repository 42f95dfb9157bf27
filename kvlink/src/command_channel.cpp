/*
 * Turns device operations into driver requests: each command, poll or block move is a list of
 * 12-byte items or a block request sent with the process's device handle, and the list's value
 * words come back filled in. kv_com passes a 16-bit function code parameter to dispatch, which
 * picks a case built from writeCommand, parameterTransfer and readBlock. Most cases hold the
 * channel mutex through an Exchange for the whole exchange; cooperativeWait hands it to other
 * processes between polls and holds it again before it returns. The staging lists, cached replies
 * and scanning state live in the shared block, so all processes see them.
 */
#include "kvlink/src/command_channel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kvlink/src/driver.h"
#include "kvlink/src/export.h"
#include "kvlink/src/naming.h"
#include "kvlink/src/state.h"
#include "kvlink/src/sync.h"

// The channel mutex exports (defined with the named objects).
extern "C" {
// Exchange and cooperativeWait take and release the channel mutex through these; their return
// values are not checked.
std::uint32_t WaitForCirchdMutex(void);
std::uint32_t ReleaseCirchdMutex(void);
}

namespace kv {
namespace {

namespace driver = kvlink::driver;
using Clock = std::chrono::steady_clock;

// One driver command list item: operation, operand, value.
struct Item {
    // sendList packs these three fields, in this order, as one 12-byte item and copies back only
    // value.
    std::uint32_t operation;
    std::uint32_t operand;
    std::uint32_t value;
};

// The 32-bit two's-complement forms of -4 and -7, used as operands in the last items of kListA and
// kListB.
constexpr std::uint32_t kMinus4 = 0xFFFFFFFCu;
constexpr std::uint32_t kMinus7 = 0xFFFFFFF9u;

// The lists as the driver receives them; the value words that carry data are
// filled in before each request.
// Command write: item 4 returns the status, item 6 carries the command byte.
constexpr Item kListA[12] = {
    {0x10001, 0x10040001, 1},    {0x10001, 0x10040001, 0},    {0x10001, 0x10040001, 2},
    {0x10001, 0x10001, 0},       {0x10001, 0x20001, 0},       {4, 2, 0},
    {0x10003, 0xD0004, 0x20000}, {0x10004, 0x20005, 0x40001}, {1, 0, 0},
    {0x10003, 0xD0003, 0x34000}, {0x10003, 0xF0004, 0x40000}, {0x10002, kMinus4, 0},
};
// Counted wait: item 5 the wait count, item 6 the status in and out.
constexpr Item kListB[14] = {
    {0x10001, 0x10040001, 1},    {0x10001, 0x10040001, 0xF},
    {0x10001, 0x10040001, 0},    {0x10001, 0x10001, 1},
    {0x10001, 0x20001, 0},       {0x10001, 0x10001, 0},
    {0x10004, 0x10008, 0x40002}, {1, 0, 0},
    {0x10003, 0xD0005, 0x54000}, {0x10003, 0x80005, 0x50001},
    {0x10000, 0x10002, 0x50003}, {0x10002, 3, 0},
    {0x10003, 0xF0004, 0x40000}, {0x10002, kMinus7, 0},
};
// Status poll: item 2 the last status in, the new status out.
constexpr Item kListC[5] = {
    {0x10001, 0x10040001, 0xF},  {0x10001, 0x10001, 0},       {1, 0, 0},
    {0x10003, 0xD0001, 0x14000}, {0x10003, 0x80001, 0x10000},
};
// Byte read: item 1 returns the byte.
constexpr Item kByteRead[3] = {{0x10001, 0x10001, 0}, {1, 0, 0}, {0x10003, 0xD0000, 0x4000}};
// Sent by readBlock before each block transfer; the values it returns are not used.
constexpr Item kBlockReadPreparation[3] = {
    {0x10001, 0x20001, 0}, {2, 4, 0}, {0x10003, 0xD0000, 0x4000}};

// writeBlock refuses a larger block with 0 and sends nothing.
constexpr std::uint32_t kMaxBlockWrite = 30000;
// With these two values cooperativeWait makes roughly 150 pauses before it gives up.
constexpr auto kPause = std::chrono::milliseconds(20);
constexpr auto kGiveUp = std::chrono::milliseconds(3000);

// closeDevice sets this to -1, so a request made after close goes to handle -1.
int handle() {
    return process().deviceHandle.load();
}

// Works on a copy of the constant shape, so filling in and reading back value words never changes
// the tables.
template <std::size_t N>
std::array<Item, N> listOf(const Item (&shape)[N]) {
    std::array<Item, N> list;
    std::copy(std::begin(shape), std::end(shape), list.begin());
    return list;
}

// Sends a list; on success the driver has written the read values into it.
template <std::size_t N>
bool sendList(std::array<Item, N>& list) {
    // Request and reply share one buffer of N * 12 bytes, for example 144 for kListA. A short
    // reply counts as failure and leaves list unchanged.
    unsigned char buf[N * 12];
    for (std::size_t i = 0; i < N; ++i) {
        driver::putWord(buf + 12 * i, list[i].operation);
        driver::putWord(buf + 12 * i + 4, list[i].operand);
        driver::putWord(buf + 12 * i + 8, list[i].value);
    }
    std::uint32_t returned = 0;
    if (!driver::control(handle(), driver::kListProcessing, buf, sizeof(buf), buf, sizeof(buf),
                         &returned) ||
        returned != sizeof(buf)) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        list[i].value = driver::getWord(buf + 12 * i + 8);
    }
    return true;
}

// Holds the channel mutex for one exchange with the device.
class Exchange {
  public:
    // Because the destructor releases the mutex, every early return in a case of dispatch still
    // gives up the channel.
    Exchange() { WaitForCirchdMutex(); }
    ~Exchange() { ReleaseCirchdMutex(); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
};

// Little-endian: bytes {0x34, 0x12} give 0x1234.
std::uint16_t wordAt(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void putWordAt(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The parameter goes out as a 2-byte little-endian block, so -1 is sent as FF FF.
void parameterWord(std::int16_t parameter) {
    std::uint8_t block[2];
    putWordAt(block, static_cast<std::uint16_t>(parameter));
    parameterTransfer(block, sizeof(block));
}

bool buffersInUse(SharedState& s) {
    return load(s.applicationScan) != 0 || load(s.inputScanSize) != 0 ||
           load(s.outputScanSize) != 0;
}

// The cooperative wait: polls the status and gives the channel to others for
// 20 ms between polls, for at most 3000 ms. The caller holds the mutex.
std::uint32_t cooperativeWait(std::uint32_t status) {
    SharedState& s = shared();
    const auto start = Clock::now();
    while (true) {
        // The scanning state is only read here, not locked, so its value can change between polls.
        if (load(s.scanningState) == 2 && buffersInUse(s)) {
            // The scan companion answers the device while buffered scanning
            // starts; only its move of the scanning state ends this wait.
            status = 1;
        } else {
            auto list = listOf(kListC);
            list[1].value = status;
            if (!sendList(list)) {
                return kDriverFailed;
            }
            // Only the low byte of the returned value is the status; it is also the status passed
            // in on the next poll.
            status = list[1].value & 0xFF;
            if (status == 0) {
                std::int32_t starting = 2;
                // Moves the state from 2 to 1 only if it is still 2, so a state set meanwhile by
                // another process (0 after command 105) is kept.
                std::atomic_ref<std::int32_t>(s.scanningState).compare_exchange_strong(starting, 1);
                return 0;
            }
            if (status != 1) {
                return status;
            }
        }
        // The mutex is given up only for the pause. Every return path leaves it held, which the
        // caller's Exchange needs before it releases it.
        ReleaseCirchdMutex();
        std::this_thread::sleep_for(kPause);
        WaitForCirchdMutex();
        // The deadline is checked only after a pause. Running out of time returns 1, the busy
        // status.
        if (Clock::now() - start >= kGiveUp) {
            return 1;
        }
    }
}

// On a driver failure this returns kDriverFailed (5), which is not a status byte read from the
// device.
std::uint32_t readByte() {
    auto list = listOf(kByteRead);
    if (!sendList(list)) {
        return kDriverFailed;
    }
    return list[0].value & 0xFF;
}

std::uint32_t contReadBlock(void* buffer, std::uint32_t length) {
    // Only the low 16 bits count: a length of 0x10004 reads 4 bytes.
    const std::uint32_t n = length & 0xFFFF;
    if (n > 0 && buffer == nullptr) {
        return 0;
    }
    unsigned char request[12];
    driver::putWord(request, 2);
    driver::putWord(request + 4, 4);
    driver::putWord(request + 8, 0);
    std::uint32_t returned = 0;
    const bool ok = driver::control(handle(), driver::kBlockTransfer, request, sizeof(request),
                                    buffer, n, &returned);
    // Success only when the driver returned exactly n bytes.
    return ok && returned == n ? 1 : 0;
}

// Reads a reply into `block` only when the whole read succeeds, so a failed
// read leaves the previous contents.
bool readReply(std::uint8_t* block, std::uint32_t n) {
    // A reply longer than 16 bytes is refused without reading.
    std::uint8_t tmp[16];
    if (n > sizeof(tmp) || readBlock(tmp, n) == 0) {
        return false;
    }
    std::memcpy(block, tmp, n);
    return true;
}

// List read, reset and load (function codes 25, 49, 33, 57).
template <std::size_t N>
std::uint32_t stagingList(StagingList<N>& list, std::uint8_t loadCommand, std::int16_t p) {
    // A read sets writeIndex to p, so the next append goes to slot p. An index p >= N returns
    // 0xFFFF and changes nothing.
    if (p >= 0) {
        if (static_cast<std::size_t>(p) >= N) {
            return 0xFFFF;
        }
        list.writeIndex = static_cast<std::uint16_t>(p);
        return list.entries[p];
    }
    // -1 resets the list without talking to the device and without taking the mutex.
    if (p == -1) {
        list.writeIndex = 0;
        std::fill(std::begin(list.entries), std::end(list.entries), std::uint16_t{0});
        return 0;
    }
    // -(n + 2) loads the first n entries. A count beyond the capacity would
    // send whatever follows the list in the shared block; it is cut to the
    // capacity.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(-(p + 2)), N);
    // The parameter block is the count word followed by n entry words, 2 + 2n bytes. For example p
    // = -5 loads 3 entries in 8 bytes; p = -2 sends only the count 0.
    list.count = static_cast<std::uint16_t>(n);
    Exchange exchange;
    parameterTransfer(&list.count, static_cast<std::uint32_t>(2 + 2 * n));
    return writeCommand(loadCommand, kCommandWait);
}

// List append (function codes 29, 53, 37, 61): the last slot takes every
// append beyond the capacity.
template <std::size_t N>
std::uint32_t appendEntry(StagingList<N>& list, std::int16_t p) {
    // The write index is clamped first. With N = 4 and writeIndex 3, the entry goes to slot 3 and
    // writeIndex stays 3, so later appends overwrite that slot. The return value is the slot
    // written.
    const std::size_t at = std::min<std::size_t>(list.writeIndex, N - 1);
    list.entries[at] = static_cast<std::uint16_t>(p);
    list.writeIndex = static_cast<std::uint16_t>(at + 1 < N ? at + 1 : at);
    return static_cast<std::uint32_t>(at);
}

// Reads a cached reply block from the device unless it is cached already. A
// read that fails leaves the block marked as not read, so the next call asks
// the device again instead of answering from stale bytes.
void fillCache(CachedReply& cache, std::uint32_t command) {
    // The first check avoids taking the channel when the block is cached. The second check is made
    // under the mutex.
    if (load(cache.valid) != 0) {
        return;
    }
    Exchange exchange;
    if (load(cache.valid) != 0) {
        return;  // another process read it while this one waited for the channel
    }
    // The command status is ignored; only a whole reply read marks the block valid.
    writeCommand(command, kCommandWait);
    if (readReply(cache.bytes, sizeof(cache.bytes))) {
        store(cache.valid, std::uint32_t{1});
    }
}

std::uint32_t muxWord(std::int16_t p) {
    SharedState& s = shared();
    fillCache(s.muxTable, 31);
    // The selector is worked out on every call, even for an offset that is out of range. It is 1
    // when any of table bytes 2 to 15 lacks the 4 bit.
    bool lacksBit2 = false;
    for (std::size_t i = 2; i < 16; ++i) {
        lacksBit2 = lacksBit2 || (s.muxTable.bytes[i] & 4) == 0;
    }
    s.digitalOutputSelector = lacksBit2 ? 1 : 0;
    // Offsets past the 16 bytes are not part of the table.
    if (p < 0 || p > 14) {
        return 0xFFFF;
    }
    // An offset p reads bytes p and p+1, so p = 3 gives byte 3 as the low byte and byte 4 as the
    // high byte.
    return wordAt(s.muxTable.bytes + p);
}

std::uint32_t infoWord(std::uint32_t code, std::int16_t p) {
    SharedState& s = shared();
    fillCache(s.infoBlock, 109);
    const std::uint8_t* b = s.infoBlock.bytes;
    // Words below 10 are not served. Word numbers above 16 return the function code itself, for
    // example 65.
    if (p < 10) {
        return 0xFFFF;
    }
    switch (p) {
        case 10:
            return wordAt(b + 8);
        case 11:
            return wordAt(b + 10);
        case 12:
            return wordAt(b + 12);
        case 13:
            return wordAt(b + 14);
        case 14:
            // Packs word 6 above bits 5, the low nibble of byte 2 into bits 1 to 4, and bit 0 of
            // byte 3. For example word 6 = 1, byte 2 = 0x3 and byte 3 = 1 give 0x27. The cast
            // drops the top 5 bits of word 6.
            return static_cast<std::uint16_t>((wordAt(b + 6) << 5) | ((b[2] & 0xF) << 1) |
                                              (b[3] & 1));
        case 15:
            return wordAt(b);
        case 16:
            return wordAt(b + 4);
        default:
            return code;
    }
}

std::uint32_t dispatch(std::uint32_t code, std::int16_t p) {
    SharedState& s = shared();
    // A parameter used as a wait is sign-extended, so -1 selects the
    // cooperative wait.
    const auto asWait = static_cast<std::uint32_t>(static_cast<std::int32_t>(p));
    switch (code) {
        case 4:
        case 6: {
            Exchange exchange;
            parameterWord(p);
            // For code 6, the 0x1000 bit of the parameter (for example 0x1005) selects the
            // cooperative wait. A failed reply read returns the previous commandResult.
            const bool cooperative = code == 6 && (static_cast<std::uint16_t>(p) & 0x1000) != 0;
            writeCommand(code, cooperative ? kCooperativeWait : kCommandWait);
            std::uint8_t reply[2];
            if (readBlock(reply, 2) != 0) {
                s.commandResult = wordAt(reply);
            }
            return s.commandResult;
        }
        // Codes 25, 49, 33 and 57 read, reset or load lists 1 to 4; the load commands are 7, 16, 8
        // and 17.
        case 25:
            return stagingList(s.list1, 7, p);
        case 49:
            return stagingList(s.list2, 16, p);
        case 33:
            return stagingList(s.list3, 8, p);
        case 57:
            return stagingList(s.list4, 17, p);
        case 29:
            return appendEntry(s.list1, p);
        case 53:
            return appendEntry(s.list2, p);
        case 37:
            return appendEntry(s.list3, p);
        case 61:
            return appendEntry(s.list4, p);
        case 31:
            return muxWord(p);
        case 65:
            return infoWord(code, p);
        // Always returns information word 16, the word at byte 4.
        case 109:
            return infoWord(code, 16);
        case 101: {
            Exchange exchange;
            // The state is set before the command. Only p = -1, the cooperative wait, can move it
            // on to 1 when the device reports ready.
            store(s.scanningState, std::int32_t{2});
            return writeCommand(101, asWait);
        }
        case 113: {
            // The new condition is kept even when the transfer fails; the other four fields are
            // sent as they already stand.
            s.modeBlock.triggerCondition = static_cast<std::uint16_t>(p);
            std::uint8_t block[8];
            block[0] = s.modeBlock.triggerChannel;
            block[1] = s.modeBlock.levelStep;
            putWordAt(block + 2, s.modeBlock.triggerCondition);
            putWordAt(block + 4, s.modeBlock.triggerLength1);
            putWordAt(block + 6, s.modeBlock.triggerLength2);
            Exchange exchange;
            parameterTransfer(block, sizeof(block));
            return writeCommand(113, kCommandWait);
        }
        case 125: {
            Exchange exchange;
            // Any parameter other than 2 selects mode 0, and the length is always 15000.
            s.bufferMode.mode = p == 2 ? 14 : 0;
            s.bufferMode.length = 15000;
            const bool scanning = load(s.scanningState) != 0;
            // While scanning, command 105 comes before command 28 and 101 after it. This 105 goes
            // straight to writeCommand and does not clear scanningState as the default case does.
            if (scanning) {
                writeCommand(105, kCommandWait);
            }
            std::uint8_t block[4] = {s.bufferMode.mode, s.bufferMode.unused, 0, 0};
            putWordAt(block + 2, s.bufferMode.length);
            parameterTransfer(block, sizeof(block));
            writeCommand(28, kCommandWait);
            readReply(s.bufferModeReply, sizeof(s.bufferModeReply));
            if (scanning) {
                writeCommand(101, kCommandWait);
            }
            // The result is bytes 2 and 3 of the reply. After a failed read these are the previous
            // reply's bytes.
            return wordAt(s.bufferModeReply + 2);
        }
        case 129: {
            Exchange exchange;
            // p is the wait; a nonzero status returns 0 without reading.
            if (writeCommand(33, asWait) != 0) {
                return 0;
            }
            readReply(s.outputBlock, sizeof(s.outputBlock));
            const std::uint16_t signature = wordAt(s.outputBlock + 6);
            // The block is accepted only with 0xFE00 or 0xFE01 at bytes 6 and 7. The result is
            // word 0 with bit 15 taken from word 4.
            if (signature != 0xFE01 && signature != 0xFE00) {
                return 0;
            }
            return wordAt(s.outputBlock) | (wordAt(s.outputBlock + 4) & 0x8000);
        }
        case 153: {
            Exchange exchange;
            writeCommand(18, kParameterWait);
            readReply(s.statusBlock, sizeof(s.statusBlock));
            // Byte 8 of the status block chooses the result: 4 gives 2, and 3 with both trigger
            // lengths zero gives 1.
            const std::uint8_t state = s.statusBlock[8];
            if (state == 4) {
                return 2;
            }
            if (state == 3 && s.modeBlock.triggerLength1 == 0 && s.modeBlock.triggerLength2 == 0) {
                return 1;
            }
            return 0;
        }
        default: {
            Exchange exchange;
            if (code == 105) {
                // Code 105 clears the scanning state before the command is sent.
                store(s.scanningState, std::int32_t{0});
            }
            parameterWord(p);
            return writeCommand(code, kCommandWait);
        }
    }
}

}  // namespace

std::uint32_t writeCommand(std::uint32_t command, std::uint32_t wait) {
    auto a = listOf(kListA);
    // Index 5 carries the command byte and index 3 returns the status. The function takes no mutex
    // itself.
    a[5].value = command & 0xFF;
    if (!sendList(a)) {
        return kDriverFailed;
    }
    const std::uint32_t status = a[3].value & 0xFF;
    // With no wait, 0 is returned whatever status the device reported.
    if (wait == 0) {
        return 0;
    }
    if (wait == kCooperativeWait) {
        return cooperativeWait(status);
    }
    auto b = listOf(kListB);
    // The driver polls up to `wait` times, starting from the status just read.
    b[4].value = wait;
    b[5].value = status;
    if (!sendList(b)) {
        return kDriverFailed;
    }
    return b[5].value & 0xFF;
}

void parameterTransfer(const void* data, std::uint32_t length) {
    // The results of both steps are ignored.
    writeCommand(2, kParameterWait);
    writeBlock(data, length);
}

std::uint32_t readBlock(void* buffer, std::uint32_t length) {
    auto list = listOf(kBlockReadPreparation);
    // If the preparation fails, no block transfer is attempted.
    if (!sendList(list)) {
        return 0;
    }
    return contReadBlock(buffer, length);
}

std::uint32_t writeBlock(const void* data, std::uint32_t length) {
    // The length is cut to 16 bits, and the request is an 8-byte header followed by the data.
    const std::uint32_t n = length & 0xFFFF;
    if (n > kMaxBlockWrite || (n > 0 && data == nullptr)) {
        return 0;
    }
    std::vector<unsigned char> request(8 + n);
    driver::putWord(request.data(), 5);
    driver::putWord(request.data() + 4, 4);
    if (n > 0) {
        std::memcpy(request.data() + 8, data, n);
    }
    return driver::control(handle(), driver::kBlockTransfer, request.data(), 8 + n, nullptr, 0,
                           nullptr)
               ? 1
               : 0;
}

bool openDeviceNumber(std::uint32_t number) {
    SharedState& s = shared();
    // Number 7 gives "\\.\WRTdev7". The path is stored in the shared block, so openDevice in any
    // process opens the same device.
    const std::string path = "\\\\.\\WRTdev" + decimal(number);
    std::memset(s.devicePath, 0, sizeof(s.devicePath));
    std::memcpy(s.devicePath, path.data(), std::min(path.size(), sizeof(s.devicePath) - 1));
    return openDevice();
}

bool openDevice() {
    // One byte longer than the shared field, so the path ends with a NUL even when the field is
    // full.
    char path[sizeof(SharedFields::devicePath) + 1] = {};
    std::memcpy(path, shared().devicePath, sizeof(SharedFields::devicePath));
    const int fd = driver::open(path);
    // The handle is swapped before the old one is closed. A failed open (-1) still replaces and
    // closes the previous handle.
    const int old = process().deviceHandle.exchange(fd);
    if (old >= 0) {
        driver::close(old);
    }
    return fd >= 0;
}

int closeDevice() {
    return driver::close(process().deviceHandle.exchange(-1));
}

void clearReplyCache() {
    SharedState& s = shared();
    // The next muxWord or infoWord call reads the block from the device again.
    store(s.infoBlock.valid, std::uint32_t{0});
    store(s.muxTable.valid, std::uint32_t{0});
}

}  // namespace kv

extern "C" {

KV_EXPORT std::uint32_t KVWriteCommand(std::uint32_t command, std::uint32_t wait) {
    return kv::writeCommand(command, wait);
}

KV_EXPORT std::uint32_t KVWriteCommand55(std::uint32_t command, std::int32_t ticks) {
    auto a = kv::listOf(kv::kListA);
    a[5].value = command & 0xFF;
    if (!kv::sendList(a)) {
        return kv::kDriverFailed;
    }
    // Ticks are 55 ms each, so 3 ticks allow 165 ms. A count of 0 or less returns 0 right after
    // sending the command.
    const std::int64_t limitMs = static_cast<std::int64_t>(ticks) * 55;
    if (limitMs <= 0) {
        return 0;
    }
    const auto start = kv::Clock::now();
    bool done = false;
    while (true) {
        // When the deadline is first seen, one more byte is read, and its nibble is returned. A
        // nibble of 0 returns at once; a driver failure reads as 5 and polling goes on.
        const bool doneBefore = done;
        if (kv::Clock::now() - start >= std::chrono::milliseconds(limitMs)) {
            done = true;
        }
        const std::uint32_t nibble = kv::readByte() & 0xF;
        if (nibble == 0 || doneBefore) {
            return nibble;
        }
    }
}

KV_EXPORT std::uint32_t ReadByte(void) {
    return kv::readByte();
}

KV_EXPORT std::uint32_t ReadBlock(void* buffer, std::uint32_t length) {
    return kv::readBlock(buffer, length);
}

KV_EXPORT std::uint32_t KVReadBlock(void* buffer, std::uint32_t length) {
    return kv::readBlock(buffer, length);
}

KV_EXPORT std::uint32_t ContReadBlock(void* buffer, std::uint32_t length) {
    return kv::contReadBlock(buffer, length);
}

KV_EXPORT std::uint32_t WriteBlock(const void* data, std::uint32_t length) {
    return kv::writeBlock(data, length);
}

KV_EXPORT std::uint32_t KVWriteBlock(const void* data, std::uint32_t length) {
    return kv::writeBlock(data, length);
}

// Always returns 0, whether or not the read succeeded.
KV_EXPORT std::uint32_t KVReadCheck(void* buffer, std::uint32_t length) {
    kv::readBlock(buffer, length);
    return 0;
}

// The address is ignored.
KV_EXPORT std::uint32_t WriteAddress(std::uint32_t) {
    return 0;
}

KV_EXPORT std::uint32_t GetWinRTHandle(void) {
    // A handle of -1 is returned as 0xFFFFFFFF.
    return static_cast<std::uint32_t>(kv::process().deviceHandle.load());
}

KV_EXPORT std::uint32_t kv_sopen(void) {
    // Returns 0 whether or not a device answered.
    kv::openDevice();
    return 0;
}

KV_EXPORT std::uint32_t kv_sclose(void) {
    return static_cast<std::uint32_t>(kv::closeDevice());
}

KV_EXPORT std::uint32_t kv_com(std::uint32_t code, std::uint32_t parameter) {
    // The low 16 bits of the parameter are read as signed, so 0xFFFF becomes -1. Only the low 16
    // bits of the result are returned, which keeps 0xFFFF and kDriverFailed unchanged.
    return kv::dispatch(code, static_cast<std::int16_t>(parameter & 0xFFFF)) & 0xFFFF;
}

}  // extern "C"
