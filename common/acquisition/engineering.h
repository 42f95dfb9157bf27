#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "common/acquisition/block.h"

namespace acq {

/// How a channel's counts map to engineering units: value = count * slope / 4
/// + intercept, with slope and intercept as the acquisition reports them.
struct Scale {
    double slope = 4.0;
    double intercept = 0.0;

    bool operator==(const Scale&) const = default;
};

/// The count one above the largest (the top of a channel's range) and the
/// smallest count (its bottom).
inline constexpr double kRangeTopCount = 32768.0;
inline constexpr double kRangeBottomCount = -32768.0;

/// Engineering value of a count. Kept in exactly this order of operations so
/// every tool gets the same bits for the same count.
constexpr double engineeringValue(double count, double slope, double intercept) {
    return count * slope / 4.0 + intercept;
}
constexpr double engineeringValue(double count, const Scale& scale) {
    return engineeringValue(count, scale.slope, scale.intercept);
}

/// Upper end of the channel's range: the engineering value of +32768.
constexpr double rangeHigh(double slope, double intercept) {
    return slope / 4.0 * kRangeTopCount + intercept;
}
/// Lower end of the channel's range: the engineering value of -32768.
constexpr double rangeLow(double slope, double intercept) {
    return slope / 4.0 * kRangeBottomCount + intercept;
}
constexpr double rangeHigh(const Scale& s) {
    return rangeHigh(s.slope, s.intercept);
}
constexpr double rangeLow(const Scale& s) {
    return rangeLow(s.slope, s.intercept);
}

/// The count nearest to an engineering value, limited to the 16-bit range.
/// A zero slope or a value that is not a number gives 0.
inline std::int16_t countOf(double value, const Scale& scale) {
    if (scale.slope == 0.0 || std::isnan(value)) {
        return 0;
    }
    const double c = std::nearbyint((value - scale.intercept) * 4.0 / scale.slope);
    if (!(c > -32768.0)) {
        return -32768;
    }
    if (!(c < 32767.0)) {
        return 32767;
    }
    return static_cast<std::int16_t>(c);
}

/// Converts a block of counts to engineering values, channel c with scales[c].
/// Channels without a scale keep slope 4 and intercept 0 (value = count).
inline ValueBlock toValues(const CountBlock& counts, std::span<const Scale> scales) {
    ValueBlock values(counts.channels(), counts.scans());
    const int n = counts.channels();
    for (int s = 0; s < counts.scans(); ++s) {
        auto in = counts.scan(s);
        auto out = values.scan(s);
        for (int c = 0; c < n; ++c) {
            const Scale scale = static_cast<std::size_t>(c) < scales.size() ? scales[c] : Scale{};
            out[c] = engineeringValue(in[c], scale);
        }
    }
    return values;
}

/// Converts engineering values to the nearest counts (see countOf).
inline CountBlock toCounts(const ValueBlock& values, std::span<const Scale> scales) {
    CountBlock counts(values.channels(), values.scans());
    const int n = values.channels();
    for (int s = 0; s < values.scans(); ++s) {
        auto in = values.scan(s);
        auto out = counts.scan(s);
        for (int c = 0; c < n; ++c) {
            const Scale scale = static_cast<std::size_t>(c) < scales.size() ? scales[c] : Scale{};
            out[c] = countOf(in[c], scale);
        }
    }
    return counts;
}

}  // namespace acq
