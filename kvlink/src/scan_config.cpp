// Scan configuration: list lengths, the input and output lists, the trigger
// mode, the conversion divisor and rates; and the immediate analog and
// digital input and output. Everything goes through kv_com.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kvlink/src/command_channel.h"
#include "kvlink/src/device.h"
#include "kvlink/src/export.h"
#include "kvlink/src/scan_words.h"
#include "kvlink/src/state.h"

namespace kv {
namespace {

// Configures the scan through kv_com: the list lengths kept in the shared device fields, the input
// and output lists loaded entry by entry, the trigger mode, the conversion divisor and rates, and
// immediate analog and digital input and output. The lowercase kv_ functions take packed records.
// The capitalized ones take separate arguments, narrow them to 16 bits or interleave arrays into
// process-local tables, and forward to the lowercase ones. The lengths must be set before the
// lists are loaded, because the list loaders read their length from shared state and
// KvInList/KvOutList read the lengths that KvListLength remembered.
constexpr std::int32_t kCommunicationError = 2;
constexpr std::int32_t kInlistError = 11;
constexpr std::int32_t kOutlistError = 12;
constexpr std::int32_t kBurstRateError = 13;
constexpr std::int32_t kListLengthError = 14;
constexpr std::int32_t kNotOpened = 19;

constexpr std::uint32_t kMaxInputEntries = 256;
constexpr std::uint32_t kMaxOutputEntries = 16;

// A list load: -(n + 2) as kv_com's 16-bit parameter.
std::uint32_t loadParameter(std::uint32_t n) {
    // Stays clear of kReset, since -(n + 2) is at most -2 while kReset is -1; for example n = 3
    // gives -5, which is 0xFFFB in the low 16 bits, and n = 0 gives -2.
    return static_cast<std::uint32_t>(-static_cast<std::int32_t>(n + 2));
}

constexpr std::uint32_t kReset = 0xFFFFFFFFu;

std::int32_t statusResult(std::uint32_t status) {
    return status != 0 ? kCommunicationError : 0;
}

std::uint16_t word(std::uint32_t v) {
    return static_cast<std::uint16_t>(v & 0xFFFF);
}

// Low 16 bits of a 32-bit argument, sign-extended.
std::uint32_t narrow(std::int32_t v) {
    // Example: 0x18000 keeps 0x8000, which becomes -32768 and so 0xFFFF8000, so a negative or
    // oversized length fails kv_list_length's upper bound instead of wrapping into range.
    return static_cast<std::uint32_t>(
        static_cast<std::int32_t>(static_cast<std::int16_t>(word(static_cast<std::uint32_t>(v)))));
}

std::int32_t inputList(const std::uint16_t* entries) {
    SharedState& s = shared();
    DeviceFields& d = s.device;
    // List 1 is reset before the length check, so even a refused or empty list leaves it cleared.
    kv_com(25, kReset);
    const std::uint32_t n = d.inputListLength;
    if (n == 0 || entries == nullptr) {
        // Without entries for a nonzero length there is nothing to pack:
        // refused like an empty list, nothing loaded.
        return kInlistError;
    }
    auto entry = [entries](std::uint32_t i) {
        InputEntry e;
        std::memcpy(e.data(), entries + 8 * i, sizeof(e));
        return e;
    };
    std::uint32_t enabled = 0;
    // Every entry counts as enabled at first; the loop over word 7 below zeroes the count as soon
    // as one entry differs from the first.
    for (std::uint32_t i = 0; i < n; ++i) {
        ++enabled;
        kv_com(29, inputConfigWord(entry(i), d.muxWords));
    }
    kv_com(25, loadParameter(n));
    kv_com(49, kReset);
    // Word 7 of the first entry is the reference; n is at least 1 here, so entry 0 exists.
    const std::uint16_t first = entry(0)[7];
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint16_t second = entry(i)[7];
        if (second != first) {
            enabled = 0;
        }
        kv_com(53, second);
    }
    // Enabled when every entry shares one second word. The count is a byte,
    // as the scan companion reads it.
    d.channelEnableCount = static_cast<std::uint8_t>(enabled);
    kv_com(49, loadParameter(n));
    return 0;
}

std::int32_t outputList(const std::uint16_t* entries) {
    DeviceFields& d = shared().device;
    const std::uint32_t n = d.outputListLength;
    // List 3 is reset up front; with no entries for a nonzero length, list 4 (codes 57/61) is
    // reset as well and nothing is loaded.
    kv_com(33, kReset);
    if (n != 0 && entries == nullptr) {
        kv_com(57, kReset);
        return kOutlistError;
    }
    auto entry = [entries](std::uint32_t i) {
        OutputEntry e;
        std::memcpy(e.data(), entries + 5 * i, sizeof(e));
        return e;
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        // Each entry is sent as its index on code 33 followed by its configuration word on code
        // 37; word 4 of each entry then goes separately into the list driven by codes 57 and 61.
        kv_com(33, i);
        kv_com(37, outputConfigWord(entry(i)));
    }
    kv_com(33, loadParameter(n));
    kv_com(57, kReset);
    for (std::uint32_t i = 0; i < n; ++i) {
        kv_com(61, entry(i)[4]);
    }
    kv_com(57, loadParameter(n));
    return 0;
}

// The lengths KvListLength was given in this process, and the entry tables
// KvInList and KvOutList build. Plain arrays: see ProcessState.
std::int32_t gInputLength = 0;
std::int32_t gOutputLength = 0;
// Sized for the largest lists: 8 words per input entry and 5 per output entry, filled row by row
// by interleave.
std::uint16_t gInputEntries[kMaxInputEntries * 8];
std::uint16_t gOutputEntries[kMaxOutputEntries * 5];

// Interleaves per-word arrays into entries of `words` words; a missing array
// gives zero words.
void interleave(std::uint16_t* table, std::size_t words, const std::int16_t* const* arrays,
                std::int32_t remembered, std::uint32_t capacity) {
    // Only the first n rows are written: a remembered length of -5 writes none and 300 writes 256,
    // so the table is never overrun.
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::clamp<std::int32_t>(remembered, 0, capacity));
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::size_t w = 0; w < words; ++w) {
            table[words * i + w] =
                arrays[w] != nullptr ? static_cast<std::uint16_t>(arrays[w][i]) : 0;
        }
    }
}

}  // namespace
}  // namespace kv

extern "C" {

std::int32_t kv_list_length(std::uint32_t inputLength, std::uint32_t outputLength) {
    using namespace kv;
    if (!deviceOpen()) {
        return kNotOpened;
    }
    if (inputLength > kMaxInputEntries || outputLength > kMaxOutputEntries) {
        return kListLengthError;
    }
    DeviceFields& d = shared().device;
    // The length is stored before the zero case is handled, so inputList sees n = 0 and takes its
    // empty-list path.
    d.inputListLength = static_cast<std::uint16_t>(inputLength);
    if (inputLength == 0) {
        inputList(nullptr);  // resets list 1; its "empty list" answer is expected
    }
    d.outputListLength = static_cast<std::uint16_t>(outputLength);
    if (outputLength == 0) {
        outputList(nullptr);  // loads lists 3 and 4 with no entries
    }
    return 0;
}

std::int32_t KvListLength(std::int32_t inputLength, std::int32_t outputLength) {
    kv::gInputLength = inputLength;
    kv::gOutputLength = outputLength;
    return kv_list_length(kv::narrow(inputLength), kv::narrow(outputLength));
}

std::int32_t kv_inlist(const std::uint16_t* entries) {
    if (!kv::deviceOpen()) {
        return kv::kNotOpened;
    }
    return kv::inputList(entries);
}

std::int32_t KvInList(const std::int16_t* w0, const std::int16_t* w1, const std::int16_t* w2,
                      const std::int16_t* w3, const std::int16_t* w4, const std::int16_t* w5,
                      const std::int16_t* w6, const std::int16_t* w7) {
    const std::int16_t* arrays[8] = {w0, w1, w2, w3, w4, w5, w6, w7};
    // The row count comes from the raw length last passed to KvListLength in this process, not
    // from the shared length, so another process's setting does not resize this table.
    kv::interleave(kv::gInputEntries, 8, arrays, kv::gInputLength, kv::kMaxInputEntries);
    return kv_inlist(kv::gInputEntries);
}

std::int32_t kv_outlist(const std::uint16_t* entries) {
    if (!kv::deviceOpen()) {
        return kv::kNotOpened;
    }
    return kv::outputList(entries);
}

std::int32_t KvOutList(const std::int16_t* w0, const std::int16_t* w1, const std::int16_t* w2,
                       const std::int16_t* w3, const std::int16_t* w4) {
    const std::int16_t* arrays[5] = {w0, w1, w2, w3, w4};
    kv::interleave(kv::gOutputEntries, 5, arrays, kv::gOutputLength, kv::kMaxOutputEntries);
    return kv_outlist(kv::gOutputEntries);
}

std::int32_t kv_mode(const std::uint8_t* record) {
    using namespace kv;
    if (!deviceOpen()) {
        return kNotOpened;
    }
    if (record == nullptr) {
        return 8;  // "Value in mode structure out of range error"
    }
    auto at = [record](std::size_t offset) {
        // Little-endian 16-bit read: record[2] = 0x34 and record[3] = 0x12 give 0x1234.
        return static_cast<std::uint16_t>(record[offset] | (record[offset + 1] << 8));
    };
    SharedState& s = shared();
    // The low nibble of byte 0 is the mode and the high nibble (0 to 15) indexes kLevelSteps; mode
    // 6 stores zero trigger lengths.
    const unsigned mode = record[0] & 0xF;
    const std::uint16_t condition = triggerCondition(mode, at(2), at(4));
    s.modeBlock.triggerLength1 = mode == 6 ? 0 : at(6);
    s.modeBlock.triggerLength2 = mode == 6 ? 0 : at(8);
    s.modeBlock.triggerChannel = record[1];
    s.modeBlock.levelStep = kLevelSteps[record[0] >> 4];
    // Only the trigger condition goes to the device (code 113); the other fields stay in the
    // shared mode block, and any nonzero status becomes kCommunicationError.
    return statusResult(kv_com(113, condition));
}

std::int32_t KvMode(std::int32_t mode, std::int32_t levelStep, std::int32_t triggerChannel,
                    std::int32_t level, std::int32_t slope, std::int32_t length1,
                    std::int32_t length2) {
    std::uint8_t record[10];
    // Packs the arguments into the same layout kv_mode reads: mode 3 with level step 2 gives 0x23,
    // and level, slope and the two lengths follow as little-endian words at offsets 2, 4, 6 and 8.
    record[0] = static_cast<std::uint8_t>((mode & 0xF) | ((levelStep & 0xF) << 4));
    record[1] = static_cast<std::uint8_t>(triggerChannel & 0xFF);
    const std::int32_t words[4] = {level, slope, length1, length2};
    for (int i = 0; i < 4; ++i) {
        record[2 + 2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
        record[3 + 2 * i] = static_cast<std::uint8_t>((words[i] >> 8) & 0xFF);
    }
    return kv_mode(record);
}

std::int32_t kv_burst_rate(std::uint32_t divisor) {
    using namespace kv;
    if (!deviceOpen()) {
        return kNotOpened;
    }
    // The lower bound depends on the second character of the model string.
    if (divisor < minimumDivisor(shared().device.modelString[1])) {
        return kBurstRateError;
    }
    return statusResult(kv_com(93, divisor));
}

std::int32_t KvBurstRate(std::int32_t divisor) {
    return kv_burst_rate(kv::narrow(divisor));
}

double kv_maximum_rate(double rate) {
    using namespace kv;
    if (!deviceOpen()) {
        return 0.0;
    }
    DeviceFields& d = shared().device;
    // The aggregate divisor stored here is the bound that kv_sample_rate later chooses within, so
    // this call determines the rates kv_sample_rate can reach.
    d.aggregateDivisor = aggregateDivisorFor(rate, kClockHz);
    d.maximumRate = kClockHz / d.aggregateDivisor;
    return d.maximumRate;
}

double kv_sample_rate(double rate, std::uint32_t* intervalCount, std::uint32_t* divisor) {
    using namespace kv;
    DeviceFields& d = shared().device;
    // The shared fields and the returned rate are set from the choice whatever kv_burst_rate
    // answers; the rate is the clock divided by divisor × interval count.
    const RateChoice c = chooseSampleRate(rate, d.aggregateDivisor, kClockHz);
    d.conversionDivisor = c.divisor;
    d.intervalCount = c.count;
    kv_burst_rate(c.divisor);
    d.sampleRate = kClockHz / (static_cast<double>(c.divisor) * c.count);
    if (intervalCount != nullptr) {
        *intervalCount = c.count;
    }
    if (divisor != nullptr) {
        *divisor = c.divisor;
    }
    return d.sampleRate;
}

std::uint32_t kv_anin(const std::uint16_t* record) {
    using namespace kv;
    if (!deviceOpen()) {
        return kNotOpened;
    }
    // A null record is treated as four zero words.
    std::uint16_t r[4] = {};
    if (record != nullptr) {
        std::memcpy(r, record, sizeof r);
    }
    // Returns kv_com's answer unchanged, so the reading and kNotOpened (19) share one return
    // value.
    return kv_com(6, analogInputParameter(r, shared().device.muxWords));
}

std::uint32_t KvAnIn(std::int32_t w0, std::int32_t w1, std::int32_t w2, std::int32_t w3) {
    const std::uint16_t record[4] = {
        kv::word(static_cast<std::uint32_t>(w0)), kv::word(static_cast<std::uint32_t>(w1)),
        kv::word(static_cast<std::uint32_t>(w2)), kv::word(static_cast<std::uint32_t>(w3))};
    return kv_anin(record);
}

std::int32_t kv_anout(std::uint32_t value, std::uint32_t channel) {
    using namespace kv;
    if (!deviceOpen()) {
        return kNotOpened;
    }
    // Bits 0 and 1 of the value are cleared and bit 0 carries the channel: value 0x1237 on channel
    // 1 is sent as 0x1235.
    return statusResult(kv_com(3, (value & 0xFFFC) | (channel & 1)));
}

std::int32_t KvAnOut(std::uint32_t value, std::int32_t channel) {
    return kv_anout(value, kv::narrow(channel));
}

std::uint32_t kv_digin(void) {
    if (!kv::deviceOpen()) {
        return kv::kNotOpened;
    }
    return kv_com(4, 0);
}

std::uint32_t KvDigIn(void) {
    return kv_digin();
}

std::int32_t kv_digout(std::uint32_t value) {
    using namespace kv;
    if (!deviceOpen()) {
        return kNotOpened;
    }
    // The shared selector picks the command: any nonzero value uses code 5, zero uses code 36.
    const std::uint32_t code = load(shared().digitalOutputSelector) != 0 ? 5 : 36;
    return statusResult(kv_com(code, value));
}

std::int32_t KvDigOut(std::int32_t value) {
    return kv_digout(kv::narrow(value));
}

std::int32_t kv_trigger_status(void) {
    // Unlike the other commands here, this one does not check that a device is open first.
    return static_cast<std::int32_t>(kv_com(153, 0));
}

std::int32_t KvTriggerStatus(void) {
    return kv_trigger_status();
}

std::uint32_t getwTriggerCondition(void) {
    return kv::shared().modeBlock.triggerCondition;
}

std::uint32_t getTriggerLengths(void) {
    const kv::ModeBlock& m = kv::shared().modeBlock;
    // Trigger length 1 is in the low 16 bits and length 2 in the high 16 bits.
    return static_cast<std::uint32_t>(m.triggerLength1) |
           (static_cast<std::uint32_t>(m.triggerLength2) << 16);
}

std::uint32_t getchnenb(void) {
    return kv::shared().device.channelEnableCount;
}

std::uint32_t kvgetinplen(void) {
    return kv::shared().list1.count;
}

}  // extern "C"
