/*
 * Small bit helpers for the plotter: packing a word's enabled bits down towards bit 0, writing a
 * value as upper-case hexadecimal, mapping a mode-list text to its mode number, and working out
 * the per-band height the chart takes.
 */
#include "tools/bitscope/core/bits.h"

#include <charconv>
#include <cmath>

#include "tools/bitscope/core/texts.h"

namespace bitscope {

std::uint16_t packBits(std::uint16_t word, std::uint16_t enabled) {
    unsigned packed = 0;
    int next = 0;
    for (int i = 0; i < kBits; ++i) {
        if ((enabled >> i) & 1u) {
            if ((word >> i) & 1u) {
                // Example: word 0b1010 with enabled 0b1100 packs to 0b10, because bit 2 (a 0)
                // takes position 0 and bit 3 (a 1) takes position 1.
                packed |= 1u << next;
            }
            ++next;
        }
    }
    return static_cast<std::uint16_t>(packed);
}

std::string hexText(std::uint16_t value) {
    char buffer[8];
    // Eight characters are more than the four hex digits a 16-bit value can need, so to_chars
    // never runs out of room; it writes no leading zeros.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned>(value), 16);
    std::string text(buffer, r.ptr);
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

int modeOfText(std::string_view text) {
    for (std::size_t i = 0; i < text::kModes.size(); ++i) {
        if (text == text::kModes[i]) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

std::int32_t bandHeight(int chartHeight, int enabledBits) {
    if (enabledBits <= 0) {
        return 0;
    }
    const double h = static_cast<double>(chartHeight) / enabledBits;
    if (h > 320) {
        return static_cast<std::int32_t>(std::floor(h));
    }
    // Example: 1000 pixels over 4 bands gives 250, which is not above 320, so the result is -25000
    // hundredths.
    return -static_cast<std::int32_t>(std::floor(100 * h));
}

}  // namespace bitscope
