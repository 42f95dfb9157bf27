#pragma once

#include <optional>
#include <string>

#include "common/chart/chart.h"
#include "common/recording/recorder_shell.h"
#include "common/recording/session.h"
#include "tools/latchbox/core/texts.h"

namespace latchbox {

/// Everything the trigger recorder's window shows, as plain data. The
/// run control and the recording controls are the shared bases; the
/// recording notice is the message label beside "Recorded:".
struct View : recording::RunView, recording::RecordingView {
    std::string triggerBox{text::kDefaultTrigger};
    std::string untilBox{text::kDefaultUntil};
    bool conditionBoxesEnabled = true;

    /// The state indicator; nothing before the first timer tick of a run.
    std::optional<chart::Colour> indicator;
    /// Beside "Recorded:": the triggers stored in the current (or last) file
    /// and its name ("12 triggers in TRIG000003.lbx"), or the notice of the
    /// latest Record (a name in use moved on from, a file-access error).
    std::string recorded;

    /// The 100 ms timer runs during a run.
    bool timerRunning = false;
};

}  // namespace latchbox
