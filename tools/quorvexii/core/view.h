#pragma once

#include <optional>
#include <string>

#include "common/recording/recorder_shell.h"
#include "common/recording/session.h"
#include "tools/quorvexii/core/texts.h"

namespace quorvexii {

/// Everything the recorder's window shows, as plain data. The window draws
/// this and forwards the user's actions to the Recorder; it decides nothing.
/// The bases hold the title, Start and Stop, and the recording controls
/// (file-name box, comment box, Record, Close and Pause).
struct View : recording::RunView, recording::RecordingView {
    // The calculated channel's boxes, as the user typed them.
    std::string expression;
    std::string max;
    std::string min;
    std::string unit{text::kDefaultUnit};
    /// The expression, Max, Min and unit boxes (locked during a run).
    bool editorEnabled = true;

    /// "Plot Calculated Channel Only".
    bool calculatedOnly = false;
    bool calculatedOnlyEnabled = true;

    // Beside the chart.
    bool labelsEnabled = false;
    /// The calculated trace's top and bottom, two places and the unit.
    std::string maxLabel;
    std::string minLabel;
    /// The calculated value of the latest evaluation; nothing before the
    /// first block of a run.
    std::optional<double> reading;
    std::string readingText;
};

}  // namespace quorvexii
