#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/acquisition/block.h"

namespace chart {

/// A platform colour value, 0x00BBGGRR.
using Colour = std::uint32_t;

/// Counts that show the full range of a trace: top and bottom.
inline constexpr std::int32_t kFullTop = 32768;
inline constexpr std::int32_t kFullBottom = -32768;

/// The chart as the tools use it: it draws blocks of 16-bit counts as traces,
/// trace i being channel index i of the appended blocks.
///
/// Every member runs on the window's thread. Setters never fail; a trace index
/// outside the chart's traces is ignored on put and reads as 0 on get.
///
/// Events: the range-changed event, raised when the user changes the visible
/// range of the active trace (so the tool can refresh its range labels), and
/// the click event with the point index under the mouse (negative when the
/// click was not on a point).
class Chart {
  public:
    using RangeChangedHandler = std::function<void()>;
    using ClickHandler = std::function<void(std::int32_t point)>;

    virtual ~Chart() = default;

    // --- Traces ---------------------------------------------------------

    /// The active trace: drawn at double width while marking is on, and the
    /// trace whose range the user changes with the mouse.
    virtual void setActiveTrace(std::int16_t trace) = 0;
    /// Draws the active trace at double width.
    virtual void setMarkActiveTrace(bool on) = 0;
    /// Trace i is drawn while bit i is set; -1 draws all.
    virtual std::int32_t channelMask() const = 0;
    virtual void setChannelMask(std::int32_t mask) = 0;
    /// The channel of the blocks that follow to draw alone, as trace 0 (and
    /// as bits in bit-plot mode), whatever the channel mask; -1 draws every
    /// channel as its own trace.
    virtual void setSourceChannel(std::int32_t channel) = 0;
    /// Trace colour.
    virtual Colour traceColour(std::int16_t trace) const = 0;
    virtual void setTraceColour(std::int16_t trace, Colour colour) = 0;
    /// Top and bottom of the trace's visible range in counts; kFullTop and
    /// kFullBottom show the full range. Top below bottom draws upside down.
    virtual std::int32_t traceTop(std::int16_t trace) const = 0;
    virtual void setTraceTop(std::int16_t trace, std::int32_t counts) = 0;
    virtual std::int32_t traceBottom(std::int16_t trace) const = 0;
    virtual void setTraceBottom(std::int16_t trace, std::int32_t counts) = 0;
    /// A dotted reference line across the trace at this count.
    virtual void setTraceBaseline(std::int16_t trace, std::int32_t counts) = 0;

    // --- Time axis ------------------------------------------------------

    /// true: the newest point is at the right edge and older points scroll
    /// left; false: sweep, new points overwrite the oldest from left to right.
    virtual void setScrollMode(bool scroll) = 0;
    /// In sweep mode, a blank bar ahead of the newest point.
    virtual void setEraseBar(bool on) = 0;
    /// Charting step: one point for every `step` samples (1 = every sample).
    virtual double step() const = 0;
    virtual void setStep(double step) = 0;
    /// Number of points across the chart.
    virtual std::int32_t pointsAcross() const = 0;
    /// Division grid behind the traces.
    virtual void setGrid(bool on) = 0;
    /// Vertical markers at two point indices; -1 removes one.
    virtual void setMarkers(std::int32_t first, std::int32_t second) = 0;

    // --- Bit-plot mode --------------------------------------------------

    /// The bits of the source channel that are drawn, one band each, the
    /// lowest enabled bit at the top.
    virtual void setBitMask(std::int32_t mask) = 0;
    /// Height of one bit's band: positive in pixels, negative in hundredths
    /// of a pixel, 0 to share the chart's height among the enabled bits.
    virtual void setBitBandHeight(std::int32_t height) = 0;

    // --- Data, commands, output -----------------------------------------

    /// Appends a block of counts to the display.
    virtual void append(const acq::CountBlock& block) = 0;
    /// A command text: "t" switches to bit-plot mode, "s" makes
    /// commandResult() give the sweep position, "A" followed by groups of
    /// colour, begin point, begin count, end point, end count sets the
    /// auxiliary lines drawn over the traces. Anything else is ignored.
    virtual void command(std::string_view text) = 0;
    /// The text the last query command produced.
    virtual std::string commandResult() const = 0;
    /// Copies the chart to the clipboard as an image.
    virtual void copyToClipboard() = 0;

    // --- Events ---------------------------------------------------------

    void onRangeChanged(RangeChangedHandler handler) { rangeChanged_ = std::move(handler); }
    void onClick(ClickHandler handler) { click_ = std::move(handler); }

  protected:
    void raiseRangeChanged() const;
    void raiseClick(std::int32_t point) const;

  private:
    RangeChangedHandler rangeChanged_;
    ClickHandler click_;
};

}  // namespace chart
