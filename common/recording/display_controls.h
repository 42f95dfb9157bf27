#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/chart/chart.h"

/// The chart settings and the "Display" frame of the recorders that chart
/// their output channels with per-trace ranges: scroll or sweep, erase bar,
/// marking of the active trace, charting step, clipboard, spreading of the
/// traces into bands and the full range of one trace.
namespace recording {

// Setting keys.
inline constexpr std::string_view kChannelMaskKey = "ChannelMask";
inline constexpr std::string_view kScopexMaxKey = "ScopexMax";
inline constexpr std::string_view kScopexMinKey = "ScopexMin";
inline constexpr std::string_view kDisplayDivKey = "DisplayDiv";
inline constexpr std::string_view kScrollKey = "Scroll";
inline constexpr std::string_view kEraseBarKey = "EraseBar";
inline constexpr std::string_view kDoubleTraceKey = "DoubleTrace";
inline constexpr std::string_view kStepKey = "Step";

/// Traces whose ranges the settings keep.
inline constexpr int kChartTraces = 16;
/// Traces 5 and 15 are drawn in this blue (0x00BBGGRR).
inline constexpr chart::Colour kTraceBlue = 0xE00000;

/// What the "Display" frame and the label mode show.
struct DisplayView {
    bool displayFrameVisible = false;
    bool scroll = true;
    bool eraseBar = true;
    bool eraseBarVisible = false;
    bool markActiveChannel = true;
    std::string stepText = "1";
    /// The Max and Min labels show time and value per division.
    bool perDivision = false;
};

/// A setting read: key and the value when the file has none.
using SettingGet = std::function<std::string(const std::string& key, std::string_view fallback)>;
/// A setting written.
using SettingPut = std::function<void(const std::string& key, std::string_view value)>;

class DisplayControls {
  public:
    /// Both must outlive the controls.
    DisplayControls(chart::Chart& chart, DisplayView& view) : chart_(chart), view_(view) {}

    /// Reads the chart settings (mask, the 16 tops and bottoms, label mode,
    /// scroll, erase bar, double trace, step); apply() gives them to the chart.
    void read(const SettingGet& get);
    void apply();
    /// Writes the chart's current settings.
    void write(const SettingPut& put) const;

    void setScroll(bool on);
    void setEraseBar(bool on);
    void setMarkActiveChannel(bool on);
    /// On every change of the "Step" box: the chart's step is its lenient number.
    void setStepText(std::string text);
    void copyToClipboard();
    /// Gives each of `traces` traces its own band of the chart, trace 0 at the top.
    void spread(int traces);
    /// "FS": the trace shows its full range.
    void fullScale(int trace);
    void toggleLabelMode() { view_.perDivision = !view_.perDivision; }

  private:
    chart::Chart& chart_;
    DisplayView& view_;
    std::int32_t mask_ = -1;
    std::array<std::int32_t, kChartTraces> tops_{};
    std::array<std::int32_t, kChartTraces> bottoms_{};
    double step_ = 1;
};

}  // namespace recording
