// The words the device expects for scan configuration, packed from the
// caller's records, and the rate arithmetic of the device's 16 MHz clock.
// Pure functions; scan_config.cpp sends their results.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

/// Words of one input list entry: word 0 the channel word, words 1 to 6
/// option words, word 7 the entry's second list word.
using InputEntry = std::array<std::uint16_t, 8>;
/// Words of one output list entry; word 4 is its second list word.
using OutputEntry = std::array<std::uint16_t, 5>;

/// An expansion channel has any of bits 5-7 of its channel word set.
constexpr bool isExpansionChannel(std::uint16_t channelWord) {
    return (channelWord & 0xE0) != 0;
}

/// Bits 3-5 of the mux word that bits 4-7 of an expansion channel word pick.
constexpr std::uint16_t muxBits(std::uint16_t channelWord, const std::uint16_t (&mux)[16]) {
    return (mux[(channelWord >> 4) & 0xF] >> 3) & 7;
}

/// The configuration word of an input list entry.
constexpr std::uint16_t inputConfigWord(const InputEntry& e, const std::uint16_t (&mux)[16]) {
    const unsigned w0 = e[0], w2 = e[2];
    const unsigned f = ((e[1] & 1) != 0 || w2 == 17) ? 1 : 0;
    const unsigned g = w2 > 3 ? 1 : 0;
    unsigned c;
    if (!isExpansionChannel(e[0])) {
        c = (w0 & 0xF) | (f << 4) | (((w0 >> 4) & 1) << 5) | ((w2 & 3) << 6) |
            ((e[5] & 0x1Fu) << 8) | (static_cast<unsigned>(e[4]) << 13) | ((e[6] & 1u) << 14) |
            (g << 15);
    } else {
        c = (((w0 >> 4) & 1) ^ 1) | (muxBits(e[0], mux) << 1) | (f << 4) | (1u << 5) |
            ((w2 & 3) << 6) | ((w0 & 0xF) << 8) | (((e[5] >> 4) & 1u) << 12) | (1u << 13) |
            ((e[6] & 1u) << 14) | (g << 15);
    }
    return static_cast<std::uint16_t>(c);
}

/// The configuration word of an output list entry.
constexpr std::uint16_t outputConfigWord(const OutputEntry& e) {
    return static_cast<std::uint16_t>((e[1] & 1u) | ((e[2] & 1u) << 1) | ((e[0] & 1u) << 2) |
                                      ((e[3] & 0xFFu) << 8));
}

/// The trigger condition word of a trigger mode (0 to 6), a level or bit
/// word and a slope word.
constexpr std::uint16_t triggerCondition(unsigned mode, std::uint16_t level, std::uint16_t slope) {
    unsigned c = 0;
    if (mode == 1 || mode == 3 || mode == 6) {
        c = level & 0xFFF0u;
    } else if (mode == 2 || mode == 4) {
        c = ((level & 0xFFu) << 8) | 2;
    }
    c |= slope & 1u;
    if (mode == 5) {
        c = 0x12;
    }
    if (mode == 3 || mode == 4) {
        c |= 8;
    }
    if (mode != 0) {
        c |= 4;
    }
    return static_cast<std::uint16_t>(c);
}

/// Trigger level steps, by the level step index of the mode record.
inline constexpr std::uint8_t kLevelSteps[16] = {0,  1,  2,  3,  4,  6,   9,   13,
                                                 19, 28, 40, 58, 84, 122, 176, 255};

/// The parameter word of an immediate analog input (words 0 to 3 of its
/// record). Bit 12 makes the exchange wait cooperatively.
constexpr std::uint16_t analogInputParameter(const std::uint16_t (&r)[4],
                                             const std::uint16_t (&mux)[16]) {
    const unsigned w0 = r[0], w2 = r[2];
    unsigned p;
    if (isExpansionChannel(r[0])) {
        p = (((w0 >> 4) & 1) ^ 1) | (muxBits(r[0], mux) << 1) | (1u << 5) | ((w0 & 0xF) << 8) |
            ((w2 & 3) << 13);
    } else {
        p = (w0 & 0xF) | ((r[1] & 1u) << 4) | (((w0 >> 4) & 1) << 5) | ((w2 & 3) << 6) |
            (((w2 >> 7) & 1) << 12);
    }
    return static_cast<std::uint16_t>(p);
}

/// The smallest conversion divisor of a model, by the second character of
/// its model string.
constexpr std::uint32_t minimumDivisor(char modelDigit2) {
    switch (modelDigit2) {
        case '3':
            return 15;
        case '4':
            return 32;
        case '5':
        case '7':
            return 64;
        case '2':
            return 193;
        default:
            return 0;
    }
}

/// Divisor floor of the maximum rate: the slowest aggregate rate is clock / 32000.
inline constexpr double kDivisorFloor = 32000.0;

/// The aggregate divisor for a requested maximum rate, clamped to 500 Hz ..
/// 500 kHz of the 16 MHz clock (a rate that is not a number counts as the lowest).
inline std::uint32_t aggregateDivisorFor(double rate, double clock) {
    const double lower = clock / kDivisorFloor;
    const double upper = clock * 0.03125;
    if (rate > upper) {
        rate = upper;
    }
    if (!(rate >= lower)) {
        rate = lower;
    }
    return static_cast<std::uint32_t>(clock / rate + 0.5);
}

/// A conversion divisor and interval count, and the rate they give.
struct RateChoice {
    std::uint32_t divisor = 1;
    std::uint32_t count = 1;
};

/// One search for a divisor j (from `start` on) and a count q of at most
/// 32767 with j x q as near as possible to `ticks`: an exact product ends
/// it; otherwise the smallest remainder (rounded to the nearer multiple)
/// wins, the range doubling while its counts are all too big.
inline RateChoice searchDivisor(std::uint64_t ticks, std::uint32_t start) {
    RateChoice best;
    std::uint64_t s = start;
    while (true) {
        const std::uint64_t e = s * 2 < 65536 ? s * 2 : 65536;
        std::uint64_t bestRemainder = e;
        std::uint64_t q = 0;
        for (std::uint64_t j = s; j < e; ++j) {
            q = ticks / j;
            std::uint64_t r = ticks % j;
            if (r == 0 && q <= 32767) {
                return {static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(q)};
            }
            if (2 * r > j) {
                r = j - r;
                q = q + 1;
            }
            if (r < bestRemainder && q <= 32767) {
                bestRemainder = r;
                best = {static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(q)};
            }
        }
        if (q > 32767 && 2 * s < 32768) {
            s = 2 * s;
            continue;
        }
        return best;
    }
}

/// The divisor and count for a requested sample rate `x` with the aggregate
/// divisor `d`: x limited to clock / d at most and to the slowest rate the
/// counts reach at least, then the better of the searches for the clock
/// ticks t and t + 1 (the first on a tie).
inline RateChoice chooseSampleRate(double x, std::uint32_t d, double clock) {
    if (d < 1) {
        d = 1;
    }
    if (x > clock / d) {
        x = clock / d;
    }
    double slowest = clock / (static_cast<double>((2ull * d - 1) & 0xFFFF) * 32767.0);
    if (slowest > 1.0) {
        slowest = 1.0;
    }
    if (!(x >= slowest)) {
        x = slowest;
    }
    const auto t = static_cast<std::uint64_t>(clock / x);
    const RateChoice c0 = searchDivisor(t, d);
    const RateChoice c1 = searchDivisor(t + 1, d);
    const double r0 = clock / (static_cast<double>(c0.divisor) * c0.count);
    const double r1 = clock / (static_cast<double>(c1.divisor) * c1.count);
    const double off0 = r0 > x ? r0 - x : x - r0;
    const double off1 = r1 > x ? r1 - x : x - r1;
    return off1 < off0 ? c1 : c0;
}

}  // namespace kv
