#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/block.h"
#include "common/chart/chart.h"
#include "platform/chart/core/columns.h"
#include "platform/chart/core/command.h"

namespace scope {

struct PointF {
    double x = 0;
    double y = 0;
};

/// One polyline of a frame, in pixels from the chart's top-left corner.
struct Stroke {
    chart::Colour colour = 0;
    int width = 1;
    bool dotted = false;
    std::vector<PointF> points;
};

/// Everything one frame draws, back to front, over the background. Strokes
/// keep their storage between frames; only the first `count` are in use.
struct Scene {
    std::vector<Stroke> strokes;
    std::size_t count = 0;

    Stroke& add(chart::Colour colour, int width, bool dotted = false);
    void clear() { count = 0; }
};

inline constexpr chart::Colour kBackground = 0xFFFFFF;
/// The colour trace `trace` starts with: sixteen that stay apart on white, repeated.
chart::Colour defaultTraceColour(int trace);
inline constexpr chart::Colour kGridColour = 0xE6E6E6;
inline constexpr chart::Colour kMarkerColour = 0x0000FF;
/// Pixels between grid lines: one division.
inline constexpr int kDivision = 20;

/// The state of a scope chart and what a frame of it shows, without any
/// drawing library: one point per pixel column, a trace's point drawn as a
/// vertical stroke from its smallest to its largest count, so a frame holds
/// at most two vertices per point and trace, whatever the sample rate.
class ScopeModel {
  public:
    ScopeModel();

    /// Chart size in pixels; the points across are its width.
    void setSize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    std::int32_t pointsAcross() const { return width_; }

    // Settings, as the chart interface puts and gets them.
    void setActiveTrace(int trace) { active_ = trace; }
    int activeTrace() const { return active_; }
    void setMarkActiveTrace(bool on) { markActive_ = on; }
    std::int32_t channelMask() const { return mask_; }
    void setChannelMask(std::int32_t mask) { mask_ = mask; }
    void setSourceChannel(std::int32_t channel) { source_ = channel < 0 ? -1 : channel; }
    chart::Colour traceColour(int trace) const;
    void setTraceColour(int trace, chart::Colour colour);
    std::int32_t traceTop(int trace) const;
    void setTraceTop(int trace, std::int32_t counts);
    std::int32_t traceBottom(int trace) const;
    void setTraceBottom(int trace, std::int32_t counts);
    void setTraceBaseline(int trace, std::int32_t counts);
    void setScrollMode(bool scroll) { scroll_ = scroll; }
    bool scrollMode() const { return scroll_; }
    void setEraseBar(bool on) { eraseBar_ = on; }
    double step() const { return store_.step(); }
    void setStep(double step) { store_.setStep(step); }
    void setGrid(bool on) { grid_ = on; }
    void setMarkers(std::int32_t first, std::int32_t second) { markers_ = {first, second}; }
    void setBitMask(std::int32_t mask) { bitMask_ = static_cast<std::uint16_t>(mask & 0xFFFF); }
    void setBitBandHeight(std::int32_t height) { bandHeight_ = height; }
    bool bitPlot() const { return bitPlot_; }
    const std::vector<AuxLine>& auxLines() const { return aux_; }

    void append(const acq::CountBlock& block);
    void command(std::string_view text);
    const std::string& commandResult() const { return result_; }

    /// The point the newest sample went to: where a sweep writes.
    std::int32_t sweepPosition() const { return position_; }
    /// Points ahead of the sweep position that the erase bar blanks.
    int eraseWidth() const;
    /// Height of one bit band in pixels.
    double bandHeight() const;

    /// The point under a pixel position, -1 when it is off the chart.
    std::int32_t pointAt(double x, double y) const;

    /// Mouse wheel over the chart at height y: `notches` > 0 narrows the
    /// active trace's range around the count under the mouse, < 0 widens it.
    /// Returns whether the range changed.
    bool zoom(double y, int notches);
    /// A drag of the active trace starts; then each move reports how far the
    /// mouse has gone down (pixels) since the start. Returns whether the
    /// range changed.
    void beginDrag();
    bool drag(double dy);

    /// Builds what the next frame draws.
    void buildScene(Scene& scene) const;

    /// Pixel row of a count on trace `trace`'s scale, limited to a band
    /// around the chart so extreme zooms stay drawable.
    double yOf(int trace, double counts) const;

  private:
    double rawY(int trace, double counts) const;
    struct Run {
        int x = 0;     // first pixel column
        int back = 0;  // its point, counted back from the newest
        int count = 0;
    };
    int runs(std::array<Run, 2>& out) const;
    void addTrace(Scene& scene, int trace, const std::array<Run, 2>& r, int n) const;
    void addBits(Scene& scene, const std::array<Run, 2>& r, int n) const;
    void addOverlays(Scene& scene) const;
    bool validTrace(int trace) const { return trace >= 0 && trace < kMaxTraces; }
    bool setActiveRange(double top, double bottom);

    ColumnStore store_;
    int width_ = 1;
    int height_ = 1;
    std::int32_t position_ = 0;
    std::int64_t seenGeneration_ = -1;
    std::int64_t seenOpened_ = 0;

    int active_ = 0;
    bool markActive_ = false;
    std::int32_t mask_ = -1;
    std::int32_t source_ = -1;
    std::array<chart::Colour, kMaxTraces> colours_{};
    std::array<std::int32_t, kMaxTraces> tops_{};
    std::array<std::int32_t, kMaxTraces> bottoms_{};
    std::array<std::int32_t, kMaxTraces> baselines_{};
    std::array<bool, kMaxTraces> hasBaseline_{};
    bool scroll_ = true;
    bool eraseBar_ = true;
    bool grid_ = true;
    std::array<std::int32_t, 2> markers_{-1, -1};
    std::uint16_t bitMask_ = 0xFFFF;
    std::int32_t bandHeight_ = 0;
    bool bitPlot_ = false;
    std::vector<AuxLine> aux_;
    std::string result_;
    double dragTop_ = 0;
    double dragBottom_ = 0;
};

/// Clips the segment a-b to the rectangle [x0, x1] x [y0, y1]; false when
/// nothing of it is inside.
bool clipSegment(PointF& a, PointF& b, double x0, double y0, double x1, double y1);

}  // namespace scope
