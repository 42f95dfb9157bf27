// Error texts of the library's result codes.
#include <array>
#include <cstring>
#include <string_view>

#include "kvlink/src/export.h"

namespace {

// Each message fits a 46-byte slot with its terminating zero.
constexpr std::array<std::string_view, 22> kMessages = {
    "No error",
    "Device driver not found",
    "Communication error",
    "Reset error",
    "Close error",
    "Information error",
    "Digital output error",
    "Analog output error",
    "Value in mode structure out of range error",
    "Start scan error",
    "Stop scan error",
    "Value in inlist structure out of range error",
    "Value in outlist structure out of range error",
    "Burst rate error",
    "List length error",
    "Counter timer start error",
    "Counter timer stop error",
    "Counter timer one shot error",
    "Counter timer waveform error",
    "Device not opened",
    "Error code invalid",
    "Device already open",
};
constexpr std::size_t kSlotBytes = 46;
constexpr std::size_t kInvalidCode = 20;

constexpr bool fitsSlots() {
    for (auto m : kMessages) {
        if (m.size() + 1 > kSlotBytes) {
            return false;
        }
    }
    return true;
}
static_assert(fitsSlots());

std::string_view message(std::int32_t code) {
    // Negative codes, taken as unsigned, are beyond the table too.
    auto index = static_cast<std::uint32_t>(code);
    return kMessages[index < kMessages.size() ? index : kInvalidCode];
}

// The messages that only the mixed-case export knows.
std::string_view extraMessage(std::int16_t code) {
    switch (code) {
        case 64:
            return "Failed to allocate input memory";
        case 65:
            return "Failed to allocate output memory";
        case 66:
            return "32-bit kv_open should be used here";
        default:
            return {};
    }
}

thread_local char tText[kSlotBytes];  // written per call; see KvStrErr

}  // namespace

extern "C" {

std::int32_t kv_strerr(std::int32_t code, char* text) {
    auto m = message(code);
    if (text != nullptr) {
        std::memcpy(text, m.data(), m.size());
        text[m.size()] = '\0';
    }
    return static_cast<std::int32_t>(m.size());
}

const char* KvStrErr(std::int32_t code) {
    // Only the low 16 bits count, as a signed number.
    auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(code & 0xFFFF));
    auto extra = extraMessage(low);
    if (!extra.empty()) {
        std::memcpy(tText, extra.data(), extra.size());
        tText[extra.size()] = '\0';
    } else {
        kv_strerr(low, tText);
    }
    return tText;
}

}  // extern "C"
