/*
 * Holds the chart's display settings: channel mask, each trace's top and bottom, scroll, erase
 * bar, active-trace marking and step. read() loads the settings into the members and the view, and
 * apply() then pushes them to the chart and derives the erase-bar visibility and the step text.
 * write() takes the mask, trace ranges and step from the chart itself, so changes made on the
 * chart (spreading, full scale) are the ones saved. The setters update the view and the chart
 * together, keeping both in step.
 */
#include "common/recording/display_controls.h"

#include <cmath>
#include <limits>

#include "common/recording/display.h"
#include "common/settings/values.h"

namespace recording {

namespace {

// The key followed by the trace index, such as key + "3".
std::string numbered(std::string_view key, int index) {
    std::string k(key);
    k += std::to_string(index);
    return k;
}

// A 32-bit setting read leniently; a number outside the type's range keeps the fallback.
std::int32_t toInt32(std::string_view text, std::int32_t fallback) {
    // Truncates toward zero, so "12.9" reads as 12; a NaN or out-of-range result keeps the
    // fallback rather than overflowing the conversion.
    const double v = std::trunc(settings::toNumber(text));
    if (!(v >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          v <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
        return fallback;
    }
    return static_cast<std::int32_t>(v);
}

// The chart's step as the step box and the settings show it: an integer.
std::string stepText(double step) {
    // The bound keeps the conversion to long long in range; NaN or larger magnitudes are written
    // as "1".
    const double v = std::round(step);
    if (!(v >= -9.0e15 && v <= 9.0e15)) {
        return "1";
    }
    return settings::integerText(static_cast<long long>(v));
}

bool checked(std::string_view text) {
    // Any nonzero number counts as checked, so "1" and "-1" both turn a flag on.
    return settings::toNumber(text) != 0;
}

}  // namespace

void DisplayControls::read(const SettingGet& get) {
    // The default "-1" sets every bit of the mask; trace ranges default to full scale.
    mask_ = toInt32(get(std::string(kChannelMaskKey), "-1"), -1);
    for (int i = 0; i < kChartTraces; ++i) {
        tops_[static_cast<std::size_t>(i)] =
            toInt32(get(numbered(kScopexMaxKey, i), "32768"), chart::kFullTop);
        bottoms_[static_cast<std::size_t>(i)] =
            toInt32(get(numbered(kScopexMinKey, i), "-32768"), chart::kFullBottom);
    }
    // The per-division flag is stored as boolean text, the other flags as numbers, matching
    // boolText and checkText in write().
    view_.perDivision = settings::toBool(get(std::string(kDisplayDivKey), "False"));
    view_.scroll = checked(get(std::string(kScrollKey), "1"));
    view_.eraseBar = checked(get(std::string(kEraseBarKey), "1"));
    view_.markActiveChannel = checked(get(std::string(kDoubleTraceKey), "1"));
    step_ = settings::toNumber(get(std::string(kStepKey), "1"));
}

void DisplayControls::apply() {
    chart_.setChannelMask(mask_);
    for (int i = 0; i < kChartTraces; ++i) {
        chart_.setTraceTop(static_cast<std::int16_t>(i), tops_[static_cast<std::size_t>(i)]);
        chart_.setTraceBottom(static_cast<std::int16_t>(i), bottoms_[static_cast<std::size_t>(i)]);
    }
    chart_.setScrollMode(view_.scroll);
    chart_.setEraseBar(view_.eraseBar);
    chart_.setMarkActiveTrace(view_.markActiveChannel);
    chart_.setStep(step_);
    // Traces 5 and 15 are recoloured on every apply, whatever colour they had before.
    chart_.setTraceColour(5, kTraceBlue);
    chart_.setTraceColour(15, kTraceBlue);
    // The erase bar only shows while not scrolling; setScroll() keeps the same rule.
    view_.eraseBarVisible = !view_.scroll;
    // The text comes from the chart's step, not from step_, so it shows the value the chart
    // accepted.
    view_.stepText = stepText(chart_.step());
}

void DisplayControls::write(const SettingPut& put) const {
    put(std::string(kChannelMaskKey), settings::integerText(chart_.channelMask()));
    for (int i = 0; i < kChartTraces; ++i) {
        put(numbered(kScopexMaxKey, i),
            settings::integerText(chart_.traceTop(static_cast<std::int16_t>(i))));
        put(numbered(kScopexMinKey, i),
            settings::integerText(chart_.traceBottom(static_cast<std::int16_t>(i))));
    }
    put(std::string(kDisplayDivKey), settings::boolText(view_.perDivision));
    put(std::string(kScrollKey), settings::checkText(view_.scroll));
    put(std::string(kEraseBarKey), settings::checkText(view_.eraseBar));
    put(std::string(kDoubleTraceKey), settings::checkText(view_.markActiveChannel));
    put(std::string(kStepKey), stepText(chart_.step()));
}

void DisplayControls::setScroll(bool on) {
    view_.scroll = on;
    view_.eraseBarVisible = !on;
    chart_.setScrollMode(on);
}

void DisplayControls::setEraseBar(bool on) {
    view_.eraseBar = on;
    chart_.setEraseBar(on);
}

void DisplayControls::setMarkActiveChannel(bool on) {
    view_.markActiveChannel = on;
    chart_.setMarkActiveTrace(on);
}

void DisplayControls::setStepText(std::string text) {
    // The box keeps the text as typed while the chart gets its numeric value.
    chart_.setStep(settings::toNumber(text));
    view_.stepText = std::move(text);
}

void DisplayControls::copyToClipboard() {
    chart_.copyToClipboard();
}

void DisplayControls::spread(int traces) {
    const auto ranges = spreadRanges(traces);
    // Only traces 0 ... traces-1 change; the others keep their ranges.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        chart_.setTraceTop(static_cast<std::int16_t>(i), ranges[i].first);
        chart_.setTraceBottom(static_cast<std::int16_t>(i), ranges[i].second);
    }
}

void DisplayControls::fullScale(int trace) {
    // Back to the same full range that read() gives by default.
    chart_.setTraceTop(static_cast<std::int16_t>(trace), chart::kFullTop);
    chart_.setTraceBottom(static_cast<std::int16_t>(trace), chart::kFullBottom);
}

}  // namespace recording
