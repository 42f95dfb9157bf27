/*
 * Turns an output channel's range and trace counts into the texts beside the chart, splits the
 * chart into bands and sizes the window. displayPlaces() gives the place count that patternText()
 * writes with. rangeLabels() and perDivisionLabels() map a trace's top and bottom counts back to
 * engineering values as count * (max - min) / 65536 + (max + min) / 2. spreadRanges() gives the
 * per-trace ranges the display controls apply.
 */
#include "common/recording/display.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "common/expr/number_text.h"

namespace recording {

// Worked: Max 250, Min -10 gives m = 250, e = 2, so 3 places; Max 0.05, Min 0 gives e = -2, so 9
// places. A zero or NaN magnitude gives kMaxDisplayPlaces, an infinite one gives 0.
int displayPlaces(double max, double min) {
    const double m = std::fabs(min) > std::fabs(max) ? min : max;
    const double magnitude = std::fabs(m);
    if (!(magnitude > 0) || !std::isfinite(magnitude)) {
        return magnitude > 0 ? 0 : kMaxDisplayPlaces;
    }
    const double e = std::floor(std::log10(magnitude));
    if (e >= 4) {
        return 0;
    }
    if (e >= 0) {
        return 5 - static_cast<int>(e);
    }
    return static_cast<int>(std::min(-e + 7, static_cast<double>(kMaxDisplayPlaces)));
}

std::string patternText(double value, int places) {
    places = std::clamp(places, 0, kMaxDisplayPlaces);
    // Non-finite values skip the fixed format and get the general text, still followed by the
    // space.
    if (!std::isfinite(value)) {
        return expr::generalText(value) + " ";
    }
    // Room for every digit of the largest double before the point.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, places);
    std::string text(buffer.data(), result.ptr);
    if (places == 0) {
        text += '.';
    }
    // A value that rounds to zero loses its sign: -0.0004 with 3 places turns "-0.000" into
    // "0.000", and with no places "-0." turns into "0.".
    if (!text.empty() && text.front() == '-' &&
        text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    text += ' ';
    return text;
}

RangeLabels rangeLabels(double max, double min, std::int32_t top, std::int32_t bottom, int places,
                        std::string_view unit) {
    // `half` is the value of one count, so the count 32768 maps to Max and -32768 to Min.
    const double half = (max - min) / 65536.0;
    const double mid = (max + min) / 2.0;
    RangeLabels labels;
    labels.max = patternText(half * top + mid, places);
    labels.max += unit;
    labels.min = patternText(half * bottom + mid, places);
    labels.min += unit;
    return labels;
}

RangeLabels perDivisionLabels(double max, double min, std::int32_t top, std::int32_t bottom,
                              int places, std::string_view unit, double rate, int chartHeight) {
    RangeLabels labels;
    if (!(rate > 0)) {
        labels.max = "sec/DIV: NA";
        labels.min = "sec/DIV: NA";
        return labels;
    }
    // 20 scans per division: a rate of 500 gives "ms/DIV: 40", a rate of 50 gives "sec/DIV: 0.4".
    labels.max = rate > 200 ? "ms/DIV: " + expr::generalText(20000.0 / rate)
                            : "sec/DIV: " + expr::generalText(20.0 / rate);
    labels.min = std::string(unit) + "/DIV: ";
    if (chartHeight <= 0) {
        labels.min += "NA";
        return labels;
    }
    // Visible value span times 20 over the height: Max 100, Min -100 at full scale (32768 ...
    // -32768) on 400 pixels gives 200 * 20 / 400 = 10.
    const double perDivision = (max - min) / 65536.0 *
                               (static_cast<double>(top) - static_cast<double>(bottom)) * 20.0 /
                               chartHeight;
    labels.min += patternText(perDivision, places);
    return labels;
}

std::vector<std::pair<std::int32_t, std::int32_t>> spreadRanges(int traces) {
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges(
        static_cast<std::size_t>(std::max(traces, 0)));
    if (traces <= 0) {
        return ranges;
    }
    // With 2 traces, band = 32768; i = 0 covers -32768 ... 0 and gets top 98304, bottom -32768, so
    // its full range lands in the lower half. The values exceed 16 bits, which is why the pairs
    // are 32-bit.
    const double band = 65536.0 / traces;
    for (int i = 0; i < traces; ++i) {
        const double lo = i * band - 32768.0;
        const double hi = lo + band;
        const double r = (lo + hi) / 2.0;
        const auto top = static_cast<std::int32_t>(std::lround((32768.0 - r) / (hi - r) * 32768.0));
        const auto bottom =
            static_cast<std::int32_t>(std::lround((r + 32768.0) / (hi - r) * -32768.0));
        // The reversed index puts trace 0 in the highest band.
        ranges[static_cast<std::size_t>(traces - 1 - i)] = {top, bottom};
    }
    return ranges;
}

Layout layoutFor(int width, int height) {
    Layout layout;
    layout.width = std::max(width, Layout::kMinWidth);
    layout.height = std::max(height, Layout::kMinHeight);
    // The fixed margins leave room for the frames and the label column; at the minimum size the
    // chart is 2430 by 1775 twips.
    layout.chartWidth = layout.width - 1515;
    layout.chartHeight = layout.height - 2670;
    layout.labelLeft = layout.width - 1290;
    return layout;
}

}  // namespace recording
