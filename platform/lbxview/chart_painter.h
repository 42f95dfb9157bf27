#pragma once

#include <QRect>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/lbxview/core/recording.h"
#include "platform/lbxview/core/viewport.h"

class QPainter;

namespace lbxview {

/// What the chart shows besides the recording itself.
struct ChartState {
    /// Bands drawn at most; with more channels the user pages through them.
    static constexpr int kMaxBands = 16;

    Viewport view;
    bool overlaid = false;
    int firstChannel = 0;  ///< the first channel drawn
    std::optional<std::uint64_t> cursorA;
    std::optional<std::uint64_t> cursorB;
    std::vector<std::int16_t> countsA;  ///< every channel at cursor A
    std::vector<std::int16_t> countsB;
};

/// The parts of the chart's area: labels on the left, the traces, the time
/// axis below, room for comment labels above.
struct ChartLayout {
    static constexpr int kLabelWidth = 190;
    static constexpr int kAxisHeight = 26;
    static constexpr int kMarkHeight = 18;

    explicit ChartLayout(const QRect& area);
    QRect labels;
    QRect plot;
};

/// Paints the chart: every drawn channel as a band of its own or all in
/// one, each pixel column from the min/max of its scans, comments as
/// labelled marks, gaps as breaks and dashed marks, cursors with their
/// values. Used by the window, the PNG export and the benchmark.
class ChartPainter {
  public:
    void paint(QPainter& p, const QRect& area, const Recording& recording, const ChartState& state);

  private:
    Columns columns_;
    std::vector<int> channels_;
};

/// The channels drawn: up to kMaxBands from state.firstChannel.
std::vector<int> drawnChannels(const ChartState& state, int channelCount);

}  // namespace lbxview
