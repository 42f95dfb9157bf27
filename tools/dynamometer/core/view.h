#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/chart/chart.h"
#include "common/recording/display_controls.h"
#include "common/recording/session.h"
#include "tools/dynamometer/core/texts.h"

namespace dynamometer {

/// The editor boxes of the channel frame. The label box shows the selected
/// channel's fixed label and is never evaluated.
struct EditorBoxes {
    std::string max;
    std::string min;
    std::string label;
    std::string unit;
    std::string annotation;
    bool operator==(const EditorBoxes&) const = default;
};

/// Everything the recorder's window shows, as plain data. The window draws
/// this and forwards the user's actions to the Recorder; it decides nothing.
struct View : recording::RecordingView, recording::DisplayView {
    std::string title{text::kDefaultStation};

    // The channel frame.
    std::string frameCaption{text::kFrameCaption};
    EditorBoxes editor;
    /// Max, Min and Unit; the annotation box has a flag of its own (Record
    /// disables it).
    bool editorEnabled = true;
    bool annotationBoxEnabled = true;
    bool channelSelectEnabled = true;
    std::vector<std::string> channelBox;
    int channelBoxIndex = 0;
    bool chartIt = true;
    bool chartItEnabled = true;

    // The dynamometer's own controls.
    bool configDynoVisible = true;
    /// "L+ R-".
    bool leftPositive = true;
    bool leftPositiveVisible = true;
    /// The port and baud lists show the values read at load until the first
    /// Start hides them; choosing in them does nothing.
    bool portListsVisible = true;
    std::string portList;
    std::string baudList;
    /// "Dyno error!" or empty; shown during a run.
    std::string status;
    bool statusVisible = false;

    // Run control.
    bool startEnabled = true;
    bool stopEnabled = false;
    bool spreadEnabled = false;
    bool menuEnabled = true;

    // Beside the chart.
    bool maxLabelEnabled = false;
    bool readingLabelEnabled = false;
    bool minLabelEnabled = false;
    std::optional<double> reading;
    std::string maxLabel;
    std::string readingText;
    std::string minLabel;
    std::optional<chart::Colour> swatch;

    /// The acquisition server has gone: the window ends at once.
    bool quit = false;
};

}  // namespace dynamometer
