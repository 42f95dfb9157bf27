#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/recording/display_controls.h"

/// The single-channel recorder's set-up: its settings, the throughput it
/// accepts, where its calculated channel goes in the chart, and the texts
/// around the chart.
namespace quorvexii {

/// The settings of one station in "QuorvexII.ini": the expression and the
/// range, as the editor boxes show them (the range in general decimal form).
struct Settings {
    std::string expression;
    std::string max;
    std::string min;

    bool operator==(const Settings&) const = default;
};
/// Reads the settings through `get` (the station's section); missing keys
/// give "#0", "10" and "-10".
Settings readSettings(const recording::SettingGet& get);
/// Writes them through `put`; Max and Min go through the lenient number
/// conversion and are written in general decimal form.
void writeSettings(const Settings& values, const recording::SettingPut& put);

/// Scans per second times channels from which the recorder does not run.
inline constexpr double kThroughputLimit = 50000;
/// Whether `rate` scans per second over `channels` channels is more than the
/// recorder keeps up with: it ends at load then.
bool throughputTooHigh(double rate, int channels);

/// From this many acquired channels on only the calculated channel is drawn.
inline constexpr int kPlotOnlyFrom = 17;

/// How the chart shows a run over `channels` acquired channels: the
/// calculated channel is block channel `channels`.
struct ChartPlan {
    /// The chart draws this block channel alone as trace 0, or -1 for every
    /// channel as its own trace.
    std::int32_t sourceChannel = -1;
    /// The trace that shows the calculated channel (the active trace).
    std::int16_t calculatedTrace = 0;
    /// "Plot Calculated Channel Only" is ticked and cannot be unticked.
    bool plotOnlyLocked = false;
};
ChartPlan chartPlan(int channels);

/// The chart's channel mask for "Plot Calculated Channel Only": only the
/// calculated trace `trace` when ticked (all when it lies beyond the mask's
/// 32 bits), every trace otherwise.
std::int32_t plotMask(bool calculatedOnly, int trace);

/// A Max or Min label: the engineering value of `count` on the range
/// `max` ... `min`, with two places, then the unit right after it
/// ("10.00Volt").
std::string rangeLabel(double max, double min, std::int32_t count, std::string_view unit);

}  // namespace quorvexii
