#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/chart/chart.h"
#include "common/recording/display_controls.h"
#include "common/recording/session.h"
#include "tools/quorvexiii/core/slots.h"
#include "tools/quorvexiii/core/texts.h"

namespace quorvexiii {

/// Everything the recorder's window shows, as plain data. The window draws
/// this and forwards the user's actions to the Recorder; it decides nothing.
struct View : recording::RecordingView, recording::DisplayView {
    std::string title{text::kDefaultStation};

    // "Config Channels" frame: caption, editor boxes and the channel box.
    std::string frameCaption{text::kConfigChannels};
    EditorBoxes editor;
    bool maxBoxEnabled = true;
    bool minBoxEnabled = true;
    bool expressionBoxEnabled = true;
    bool unitBoxEnabled = true;
    bool annotationBoxEnabled = true;
    bool channelSelectEnabled = true;
    std::vector<std::string> channelBox;
    int channelBoxIndex = 0;
    bool chartIt = true;
    bool chartItEnabled = true;

    // Run control and recording buttons.
    bool startEnabled = true;
    bool stopEnabled = false;
    bool spreadEnabled = false;
    /// "Load Config" and "Save Config".
    bool menuEnabled = true;

    // The recording controls are the base: file-name box, comment box,
    // Record, Close and Pause, and the notice about the latest Record.

    // Beside the chart.
    bool maxLabelEnabled = false;
    bool readingLabelEnabled = false;
    bool minLabelEnabled = false;
    /// The active channel's engineering value at the last scan of the latest
    /// block; nothing before the first block of a run.
    std::optional<double> reading;
    /// The labels beside the chart, as shown.
    std::string maxLabel;
    std::string readingText;
    std::string minLabel;
    /// The active-channel swatch; nothing paints it in the window's background colour.
    std::optional<chart::Colour> swatch;

    // The "Display" frame (visible only during a run) and the label mode are
    // the DisplayView base.

    /// The acquisition server has gone: the window ends at once.
    bool quit = false;
};

}  // namespace quorvexiii
