/*
 * Simulates a data acquisition device behind the kvlink driver's control calls. control dispatches
 * by code: list processing recognises a fixed set of command lists by their exact shape, block
 * transfer reads reply bytes or writes a parameter block, and driver information returns a fixed
 * block. A command byte from list A goes to execute, which changes device state and may fill
 * reply_; reply_ and replyPos_ are shared with block reads, and busyLeft_ is shared with the
 * status lists. The expected order is command 2, a block write of parameters, the command that
 * uses them, block-read preparation, then block reads of the reply.
 */
#include "platform/portio/device.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>
#include <utility>

#include "kvlink/src/driver.h"

namespace portio {
namespace {

using kvlink::driver::getWord;
using kvlink::driver::putWord;

// One item of a driver command list as the device expects it. A variable
// value word carries data (a command byte, a wait count, a status); every
// other word must match exactly, so a list the library garbles is refused
// instead of being half understood.
struct Item {
    std::uint32_t operation;
    std::uint32_t operand;
    std::uint32_t value;
    bool variable = false;
};

constexpr std::uint32_t kMinus4 = 0xFFFFFFFCu;
constexpr std::uint32_t kMinus7 = 0xFFFFFFF9u;

// Command write: item 4 answers the status, item 6 carries the command byte.
constexpr Item kListA[] = {
    {0x10001, 0x10040001, 1},    {0x10001, 0x10040001, 0},    {0x10001, 0x10040001, 2},
    {0x10001, 0x10001, 0},       {0x10001, 0x20001, 0},       {4, 2, 0, true},
    {0x10003, 0xD0004, 0x20000}, {0x10004, 0x20005, 0x40001}, {1, 0, 0},
    {0x10003, 0xD0003, 0x34000}, {0x10003, 0xF0004, 0x40000}, {0x10002, kMinus4, 0},
};

// Counted wait: item 5 carries the wait count, item 6 the status in and out.
constexpr Item kListB[] = {
    {0x10001, 0x10040001, 1},    {0x10001, 0x10040001, 0xF},
    {0x10001, 0x10040001, 0},    {0x10001, 0x10001, 1},
    {0x10001, 0x20001, 0, true}, {0x10001, 0x10001, 0, true},
    {0x10004, 0x10008, 0x40002}, {1, 0, 0},
    {0x10003, 0xD0005, 0x54000}, {0x10003, 0x80005, 0x50001},
    {0x10000, 0x10002, 0x50003}, {0x10002, 3, 0},
    {0x10003, 0xF0004, 0x40000}, {0x10002, kMinus7, 0},
};

// Status poll: item 2 carries the last status in and the new one out.
constexpr Item kListC[] = {
    {0x10001, 0x10040001, 0xF},  {0x10001, 0x10001, 0, true}, {1, 0, 0},
    {0x10003, 0xD0001, 0x14000}, {0x10003, 0x80001, 0x10000},
};

// Byte read: item 1 answers the byte of the status register.
constexpr Item kByteRead[] = {{0x10001, 0x10001, 0}, {1, 0, 0}, {0x10003, 0xD0000, 0x4000}};

// Block-read preparation: the reply is read again from its start.
constexpr Item kBlockReadPreparation[] = {
    {0x10001, 0x20001, 0}, {2, 4, 0}, {0x10003, 0xD0000, 0x4000}};

// Each list item is three 32-bit words: operation at offset 0, operand at 4 and value at 8.
constexpr std::size_t kItemSize = 12;

// The list must hold exactly N items; operation and operand are always compared, the value word
// only when the item is not variable. kListC, with 5 items, matches only a 60-byte list.
template <std::size_t N>
bool matches(std::span<const std::uint8_t> list, const Item (&shape)[N]) {
    if (list.size() != N * kItemSize) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint8_t* p = list.data() + i * kItemSize;
        if (getWord(p) != shape[i].operation || getWord(p + 4) != shape[i].operand) {
            return false;
        }
        if (!shape[i].variable && getWord(p + 8) != shape[i].value) {
            return false;
        }
    }
    return true;
}

// Items are numbered from 1, as in the list comments: item 6 reads the word at 5 * 12 + 8 = 68.
std::uint32_t valueWord(std::span<const std::uint8_t> list, std::size_t item) {
    return getWord(list.data() + (item - 1) * kItemSize + 8);
}

void setValueWord(std::vector<std::uint8_t>& list, std::size_t item, std::uint32_t v) {
    putWord(list.data() + (item - 1) * kItemSize + 8, v);
}

// Writes a 16-bit value low byte first: 0x1234 becomes 0x34 then 0x12.
void putHalf(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Two lowercase hex digits per byte, high half first, for the command log.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s.push_back(kDigits[b >> 4]);
        s.push_back(kDigits[b & 0xF]);
    }
    return s;
}

std::string decimal(std::uint64_t v) {
    // 24 characters hold the 20 digits of the largest 64-bit value.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof(buf), v);
    return std::string(buf, r.ptr);
}

}  // namespace

Device::Device(DeviceSettings settings, DeviceSinks sinks)
    : settings_(std::move(settings)), sinks_(sinks) {}

void Device::emitLog(const std::string& line) {
    if (sinks_.log != nullptr) {
        sinks_.log(sinks_.context, line);
    }
}

void Device::emitTrace(const std::string& line) {
    if (sinks_.trace != nullptr) {
        sinks_.trace(sinks_.context, line);
    }
}

// A clock sink, when given, replaces the steady clock, so elapsed time can be driven from outside.
std::uint64_t Device::nowNs() const {
    if (sinks_.now != nullptr) {
        return sinks_.now(sinks_.context);
    }
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void Device::scanData(std::uint16_t most) {
    // Scan list 1 as loaded: the count word, then one configuration word per entry.
    const std::vector<std::uint8_t>& list = scanLists_[0];
    std::size_t length = 0;
    // The count word is capped by the entries actually present: a count of 5 over 3 entries gives
    // length 3.
    if (list.size() >= 2) {
        length = std::min<std::size_t>(static_cast<std::size_t>(list[0] | (list[1] << 8)),
                                       (list.size() - 2) / 2);
    }
    std::uint64_t available = 0;
    const std::uint64_t allowed =
        sinks_.allowance != nullptr ? sinks_.allowance(sinks_.context) : UINT64_MAX;
    if (scanning_ && length > 0) {
        // Without a scan rate the device can deliver as much as the allowance leaves, capped by
        // most.
        if (settings_.scanRate <= 0.0) {
            available =
                std::min<std::uint64_t>(most, allowed > delivered_ ? allowed - delivered_ : 0);
        } else {
            // Produced samples are whole scans times entries, capped by the allowance: at 100
            // scans per second, 0.5 s with 3 entries gives 150; with 100 delivered, 50 are
            // available.
            const double seconds = static_cast<double>(nowNs() - scanStartNs_) / 1e9;
            const auto scans = static_cast<std::uint64_t>(seconds * settings_.scanRate);
            const std::uint64_t produced = std::min(scans * length, allowed);
            available = produced > delivered_ ? produced - delivered_ : 0;
            // A paced device waits for its allowance instead of running on,
            // so nothing it holds is ever dropped.
            if (sinks_.allowance == nullptr && available > settings_.fifoSamples) {
                lost_ += available - settings_.fifoSamples;
                delivered_ += available - settings_.fifoSamples;
                available = settings_.fifoSamples;
            }
        }
    }
    // most is 16 bits, so the count always fits the reply's count word.
    const auto n = static_cast<std::uint16_t>(std::min<std::uint64_t>(available, most));
    reply_.assign(2 + 2 * std::size_t{n}, 0);
    putHalf(reply_, 0, n);
    // Sample numbering continues from delivered_, so the entry is the sample modulo the length and
    // the scan its quotient: with 3 entries, sample 7 is entry 1 of scan 2. The value is the
    // channel's reading plus scan times its ramp, truncated to 16 bits.
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t sample = delivered_ + i;
        const std::uint64_t scan = sample / length;
        const std::size_t at = 2 + 2 * static_cast<std::size_t>(sample % length);
        // The channel is the low 4 bits of the entry's first byte, which keeps the index within
        // 16.
        const unsigned channel = list[at] & 0xF;
        const auto v = static_cast<std::uint16_t>(settings_.analogReadings[channel] +
                                                  scan * settings_.ramps[channel]);
        putHalf(reply_, 2 + 2 * i, v);
    }
    delivered_ += n;
}

ControlResult Device::control(std::uint32_t code, std::span<const std::uint8_t> in,
                              std::uint32_t outLen) {
    // Any code not handled is refused with nullopt.
    switch (code) {
        case kvlink::driver::kListProcessing:
            return processList(in, outLen);
        case kvlink::driver::kBlockTransfer:
            return blockTransfer(in, outLen);
        case kvlink::driver::kDriverInformation: {
            emitTrace("INFO");
            // The information block is zeroed except the port address at offset 16, and is refused
            // when the caller's output is smaller.
            std::vector<std::uint8_t> out(kvlink::driver::kDriverInformationSize, 0);
            putWord(out.data() + 16, settings_.portAddress);
            if (outLen < out.size()) {
                emitTrace("REFUSED information output too small");
                return std::nullopt;
            }
            return out;
        }
        default:
            emitTrace("REFUSED control code " + decimal(code));
            return std::nullopt;
    }
}

// Each poll uses up one busy count: with busyPolls of 2 the answers after a command are 1, 1, then
// 0.
std::uint32_t Device::poll() {
    if (busyLeft_ > 0) {
        --busyLeft_;
        return 1;
    }
    return 0;
}

ControlResult Device::processList(std::span<const std::uint8_t> in, std::uint32_t outLen) {
    // The driver writes the read values into the caller's list, same length.
    if (outLen < in.size()) {
        emitTrace("REFUSED list output too small");
        return std::nullopt;
    }
    // The output starts as a copy of the input, so only the value words set below change.
    std::vector<std::uint8_t> out(in.begin(), in.end());
    if (matches(in, kListA)) {
        const std::uint32_t command = valueWord(in, 6);
        // The status is written before execute resets busyLeft_, so it answers the state before
        // the new command.
        if (command > 0xFF) {
            emitTrace("REFUSED command byte " + decimal(command));
            return std::nullopt;
        }
        setValueWord(out, 4, status());
        emitTrace("LIST-A " + decimal(command));
        execute(static_cast<std::uint8_t>(command));
        return out;
    }
    if (matches(in, kListB)) {
        // The driver polls up to the wait count times until the device is ready.
        const std::uint32_t count = valueWord(in, 5);
        std::uint32_t s;
        // A busy count below the wait count ends within the wait: ready, status 0. A count of 0
        // only reads the status. Otherwise the wait is used up still busy: busyLeft_ 5 with count
        // 3 leaves 2 and answers 1.
        if (busyLeft_ < count) {
            busyLeft_ = 0;
            s = 0;
        } else if (count == 0) {
            s = status();
        } else {
            busyLeft_ -= count;
            s = 1;
        }
        setValueWord(out, 6, s);
        emitTrace("LIST-B " + decimal(count) + " " + decimal(s));
        return out;
    }
    if (matches(in, kListC)) {
        // Each status poll and byte read uses up one busy count through poll.
        const std::uint32_t s = poll();
        setValueWord(out, 2, s);
        emitTrace("LIST-C " + decimal(s));
        return out;
    }
    if (matches(in, kByteRead)) {
        const std::uint32_t s = poll();
        setValueWord(out, 1, s);
        emitTrace("BYTE " + decimal(s));
        return out;
    }
    if (matches(in, kBlockReadPreparation)) {
        // Rewinds the reply so the next block reads start from its first byte.
        replyPos_ = 0;
        emitTrace("PREP");
        return out;
    }
    emitTrace("REFUSED list of " + decimal(in.size()) + " bytes");
    return std::nullopt;
}

ControlResult Device::blockTransfer(std::span<const std::uint8_t> in, std::uint32_t outLen) {
    if (in.size() == 12 && getWord(in.data()) == 2 && getWord(in.data() + 4) == 4 &&
        getWord(in.data() + 8) == 0) {
        // A read past the end of the reply is refused without moving the position: 2 bytes left
        // and a read of 4 is refused.
        if (replyPos_ + outLen > reply_.size()) {
            emitTrace("REFUSED READ " + decimal(outLen) + " with " +
                      decimal(reply_.size() - replyPos_) + " reply bytes left");
            return std::nullopt;
        }
        std::vector<std::uint8_t> out(
            reply_.begin() + static_cast<std::ptrdiff_t>(replyPos_),
            reply_.begin() + static_cast<std::ptrdiff_t>(replyPos_ + outLen));
        replyPos_ += outLen;
        emitTrace("READ " + decimal(outLen));
        return out;
    }
    if (in.size() >= 8 && getWord(in.data()) == 5 && getWord(in.data() + 4) == 4) {
        // The data follows the 8-byte header. An announced parameter block is stored for the next
        // command and the announcement cleared, so only one block is taken; after command 21 the
        // data counts as 16-bit FIFO words; otherwise it is dropped.
        std::vector<std::uint8_t> data(in.begin() + 8, in.end());
        emitTrace("WRITE " + decimal(data.size()));
        if (parameterAnnounced_) {
            parameters_ = std::move(data);
            parameterAnnounced_ = false;
        } else if (fifoAnnounced_) {
            fifoWordsWritten_ += static_cast<std::uint32_t>(data.size() / 2);
        }
        return std::vector<std::uint8_t>{};
    }
    emitTrace("REFUSED block transfer of " + decimal(in.size()) + " bytes");
    return std::nullopt;
}

void Device::execute(std::uint8_t command) {
    // Every command restarts the busy count and empties the reply, so an earlier reply cannot be
    // read after a new command.
    busyLeft_ = settings_.busyPolls;
    reply_.clear();
    replyPos_ = 0;
    if (command == 2) {
        // Parameter transfer: the next block write belongs to the next command.
        parameterAnnounced_ = true;
        parameters_.reset();
        fifoAnnounced_ = false;
        return;
    }
    // The stored parameters are copied and then cleared, so each block serves only one command; a
    // command with no block sees empty parameters and every word reads 0.
    const std::vector<std::uint8_t> params = parameters_.value_or(std::vector<std::uint8_t>{});
    emitLog("CMD " + decimal(command) + " " + (parameters_ ? hex(*parameters_) : "-"));
    parameters_.reset();
    parameterAnnounced_ = false;
    // Only command 21 lets later block writes count as FIFO words, until the next command.
    fifoAnnounced_ = command == 21;

    // Reads 16-bit word i low byte first; a block too short for it gives 0, so a 3-byte block
    // reads word 1 as 0.
    auto word = [&params](std::size_t i) -> std::uint16_t {
        if (params.size() < 2 * i + 2) {
            return 0;
        }
        return static_cast<std::uint16_t>(params[2 * i] | (params[2 * i + 1] << 8));
    };

    switch (command) {
        case 3:
            analogOutput_ = word(0);
            break;
        case 4:
            reply_.assign(2, 0);
            putHalf(reply_, 0, settings_.digitalInput);
            break;
        case 5:
        case 36:
            digitalOutput_ = word(0);
            break;
        case 6:
            reply_.assign(2, 0);
            // The channel is the low 4 bits of the first parameter word.
            putHalf(reply_, 0, settings_.analogReadings[word(0) & 0xF]);
            break;
        case 7:
            // Commands 7, 16, 8 and 17 store the parameters as scan lists 0 to 3; only list 0
            // feeds scanData.
            scanLists_[0] = params;
            break;
        case 16:
            scanLists_[1] = params;
            break;
        case 8:
            scanLists_[2] = params;
            break;
        case 17:
            scanLists_[3] = params;
            break;
        case 18:
            reply_.assign(10, 0);
            reply_[8] = settings_.triggerState;
            break;
        case 28:
            // The device grants the buffer mode as asked: the reply is the block.
            for (std::size_t i = 0; i < bufferMode_.size(); ++i) {
                bufferMode_[i] = i < params.size() ? params[i] : 0;
            }
            reply_.assign(bufferMode_.begin(), bufferMode_.end());
            break;
        case 31:
            reply_.assign(settings_.muxTable.begin(), settings_.muxTable.end());
            break;
        case 32:
            fifoWordsWritten_ = 0;
            break;
        case 33:
            reply_.assign(12, 0);
            for (std::size_t i = 0; i < settings_.outputBlock.size(); ++i) {
                putHalf(reply_, 2 * i, settings_.outputBlock[i]);
            }
            break;
        case 93:
            divisor_ = word(0);
            break;
        case kScanDataCommand:
            // The first parameter word is the most samples to return.
            scanData(word(0));
            break;
        case 101:
            // Starting a scan restarts both the clock and the delivered count.
            scanning_ = true;
            scanStartNs_ = nowNs();
            delivered_ = 0;
            break;
        case 105:
            scanning_ = false;
            break;
        case 109:
            // The 16-byte reply holds model code, two revision bytes, DSP and revision words, then
            // the serial number and calibration time as 32-bit words.
            reply_.assign(16, 0);
            putHalf(reply_, 0, settings_.modelCode);
            reply_[2] = settings_.revisionByte2;
            reply_[3] = settings_.revisionByte3;
            putHalf(reply_, 4, settings_.dspWord);
            putHalf(reply_, 6, settings_.revisionWord);
            putWord(reply_.data() + 8, settings_.serialNumber);
            putWord(reply_.data() + 12, settings_.calibrationTime);
            break;
        case 113:
            for (std::size_t i = 0; i < modeBlock_.size(); ++i) {
                modeBlock_[i] = i < params.size() ? params[i] : 0;
            }
            break;
        default:
            break;
    }
}

// Takes an optional minus sign, then "0x" or "0X" only when a digit follows, and needs the rest to
// be digits of that base up to 0xFFFFFFFF: "-0x10" gives -16, while "0x" alone and "4294967296"
// give nullopt.
std::optional<std::int64_t> parseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || v > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    const auto s = static_cast<std::int64_t>(v);
    return negative ? -s : s;
}

}  // namespace portio
