#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bitscope {

inline constexpr int kBits = 16;

/// The digital word with the low-bit fix: bits 0 and 1 replaced by the
/// inverted bits 0 and 1 of `channel0`, the count of scan-list channel 0.
constexpr std::uint16_t lowBitFix(std::uint16_t word, std::uint16_t channel0) {
    return static_cast<std::uint16_t>((word & ~3u) | (~static_cast<unsigned>(channel0) & 3u));
}

/// The enabled bits of `word` packed towards bit 0: each enabled bit, from
/// bit 0 upwards, takes the next free position.
std::uint16_t packBits(std::uint16_t word, std::uint16_t enabled);

/// A packed value as the value label shows it: upper-case hexadecimal without
/// leading zeros (0 is "0").
std::string hexText(std::uint16_t value);

/// The mode number of a mode-list text: "Scroll" 0, "Sweep" 1, "Trigger+" 2,
/// "Trigger-" 3, anything else 0.
int modeOfText(std::string_view text);

/// The band height the chart takes for `enabledBits` bands over a chart
/// `chartHeight` pixels high: whole pixels above 320, else negative
/// hundredths of a pixel.
std::int32_t bandHeight(int chartHeight, int enabledBits);

}  // namespace bitscope
