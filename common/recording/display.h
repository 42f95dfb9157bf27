#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The recorder's display arithmetic: how values beside the chart are
/// written, the per-division texts, the spreading of traces into bands and the
/// window layout. Plain functions of their inputs.
namespace recording {

/// Places after the point of an output channel's display pattern, from the
/// larger in magnitude of its Max and Min with e = floor(log10 |m|): e from 0
/// to 3 gives 5 - e places, e >= 4 none, e < 0 gives |e| + 7 (never more than
/// kMaxDisplayPlaces).
inline constexpr int kMaxDisplayPlaces = 40;
int displayPlaces(double max, double min);

/// A value written with the display pattern: fixed decimal with `places`
/// places, the point always written (also with none after it), then one
/// space. A value that rounds to zero is written without a sign.
std::string patternText(double value, int places);

/// The label texts beside the chart for the active channel.
struct RangeLabels {
    std::string max;
    std::string min;
};
/// The range mode: the engineering values at the trace's top and bottom
/// counts, each with the pattern and the unit.
RangeLabels rangeLabels(double max, double min, std::int32_t top, std::int32_t bottom, int places,
                        std::string_view unit);
/// The per-division mode: time per division from the sample rate `rate`
/// ("ms/DIV: " above 200 scans per second, else "sec/DIV: "), value per
/// division from the visible range over `chartHeight` pixels. A rate that is
/// not positive gives "sec/DIV: NA" in both.
RangeLabels perDivisionLabels(double max, double min, std::int32_t top, std::int32_t bottom,
                              int places, std::string_view unit, double rate, int chartHeight);

/// The top and bottom of each of `traces` traces that give each its own band
/// of the chart, trace 0 at the top.
std::vector<std::pair<std::int32_t, std::int32_t>> spreadRanges(int traces);

/// Where the window puts the chart and the labels beside it, in twips.
struct Layout {
    static constexpr int kMinWidth = 3945;
    static constexpr int kMinHeight = 4445;
    int width = 0;  ///< the window, after the minimum size
    int height = 0;
    int chartWidth = 0;
    int chartHeight = 0;
    int labelLeft = 0;  ///< left edge of the Max, Reading and Min labels
};
Layout layoutFor(int width, int height);

}  // namespace recording
