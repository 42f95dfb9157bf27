#pragma once

#include <string>

#include "common/recording/channel_recorder.h"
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
/// The channel frame, run control, recording controls, the labels beside the
/// chart and the "Display" frame are the shared ChannelView.
struct View : recording::ChannelView {
    EditorBoxes editor;
    /// Max, Min and Unit; the annotation box has a flag of its own (Record
    /// disables it).
    bool editorEnabled = true;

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
};

}  // namespace dynamometer
