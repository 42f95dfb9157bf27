#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/chart/chart.h"

namespace support {

/// A chart that draws nothing and keeps everything: each call as a line of
/// text ("setStep(2)", "command(A,255,0,16384,500,16384)", "append(1x501)"),
/// each appended block, and the property values, which read back as put.
/// Tests set what the chart reports (points across, the sweep position that
/// "s" makes readable) and raise its events by hand.
class RecordingChart : public chart::Chart {
  public:
    static constexpr int kTraces = 32;

    RecordingChart();

    void setActiveTrace(std::int16_t trace) override;
    void setMarkActiveTrace(bool on) override;
    std::int32_t channelMask() const override { return mask_; }
    void setChannelMask(std::int32_t mask) override;
    void setSourceChannel(std::int32_t channel) override;
    chart::Colour traceColour(std::int16_t trace) const override;
    void setTraceColour(std::int16_t trace, chart::Colour colour) override;
    std::int32_t traceTop(std::int16_t trace) const override;
    void setTraceTop(std::int16_t trace, std::int32_t counts) override;
    std::int32_t traceBottom(std::int16_t trace) const override;
    void setTraceBottom(std::int16_t trace, std::int32_t counts) override;
    void setTraceBaseline(std::int16_t trace, std::int32_t counts) override;
    void setScrollMode(bool scroll) override;
    void setEraseBar(bool on) override;
    double step() const override { return step_; }
    void setStep(double step) override;
    std::int32_t pointsAcross() const override { return points_; }
    void setGrid(bool on) override;
    void setMarkers(std::int32_t first, std::int32_t second) override;
    void setBitMask(std::int32_t mask) override;
    void setBitBandHeight(std::int32_t height) override;
    void append(const acq::CountBlock& block) override;
    void command(std::string_view text) override;
    std::string commandResult() const override { return result_; }
    void copyToClipboard() override;

    // --- What the test sets ---
    void setPointsAcross(std::int32_t points) { points_ = points; }
    /// The sweep position that the next "s" command makes readable.
    void setSweepPosition(std::int32_t position) { sweep_ = position; }
    void click(std::int32_t point) const { raiseClick(point); }
    void changeRange() const { raiseRangeChanged(); }

    // --- What the test reads ---
    const std::vector<std::string>& calls() const { return calls_; }
    /// Calls whose text starts with `prefix`, e.g. "setTraceTop(".
    std::vector<std::string> callsStartingWith(std::string_view prefix) const;
    const std::vector<acq::CountBlock>& blocks() const { return blocks_; }
    /// The source channel in force when each block was appended.
    const std::vector<std::int32_t>& blockSources() const { return blockSources_; }
    void clearCalls();

    std::int16_t activeTrace() const { return active_; }
    bool markActiveTrace() const { return markActive_; }
    std::int32_t sourceChannel() const { return source_; }
    bool scrollMode() const { return scroll_; }
    bool eraseBar() const { return eraseBar_; }
    bool grid() const { return grid_; }
    std::int32_t bitMask() const { return bitMask_; }
    std::int32_t bitBandHeight() const { return bandHeight_; }
    std::int32_t firstMarker() const { return markers_[0]; }
    std::int32_t secondMarker() const { return markers_[1]; }
    std::int32_t traceBaseline(std::int16_t trace) const;
    bool bitPlot() const { return bitPlot_; }
    /// The text of the last command that began with "A".
    const std::string& auxLines() const { return auxLines_; }
    int clipboardCopies() const { return copies_; }

  private:
    static bool valid(std::int16_t trace) { return trace >= 0 && trace < kTraces; }
    void log(std::string_view name, std::initializer_list<double> args);

    std::vector<std::string> calls_;
    std::vector<acq::CountBlock> blocks_;
    std::vector<std::int32_t> blockSources_;
    std::array<chart::Colour, kTraces> colours_{};
    std::array<std::int32_t, kTraces> tops_{};
    std::array<std::int32_t, kTraces> bottoms_{};
    std::array<std::int32_t, kTraces> baselines_{};
    std::int16_t active_ = 0;
    bool markActive_ = false;
    std::int32_t mask_ = -1;
    std::int32_t source_ = -1;
    bool scroll_ = true;
    bool eraseBar_ = true;
    bool grid_ = true;
    double step_ = 1;
    std::int32_t points_ = 1000;
    std::int32_t sweep_ = 0;
    std::array<std::int32_t, 2> markers_{-1, -1};
    std::int32_t bitMask_ = 0xFFFF;
    std::int32_t bandHeight_ = 0;
    bool bitPlot_ = false;
    std::string auxLines_;
    std::string result_;
    int copies_ = 0;
};

}  // namespace support
