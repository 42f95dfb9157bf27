#pragma once

#include "common/recording/channel_recorder.h"
#include "tools/quorvexiii/core/slots.h"

namespace quorvexiii {

/// Everything the recorder's window shows, as plain data. The window draws
/// this and forwards the user's actions to the Recorder; it decides nothing.
/// The channel frame, run control, recording controls, the labels beside the
/// chart and the "Display" frame are the shared ChannelView; the recorder
/// adds its five editor boxes.
struct View : recording::ChannelView {
    EditorBoxes editor;
    bool maxBoxEnabled = true;
    bool minBoxEnabled = true;
    bool expressionBoxEnabled = true;
    bool unitBoxEnabled = true;
};

}  // namespace quorvexiii
