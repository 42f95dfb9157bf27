#pragma once

#include <optional>
#include <string>

#include "common/chart/chart.h"
#include "common/recording/session.h"
#include "tools/latchbox/core/texts.h"

namespace latchbox {

/// Everything the trigger recorder's window shows, as plain data. The
/// recording controls are the base; its notice is the message label beside
/// "Recorded:".
struct View : recording::RecordingView {
    std::string title{text::kDefaultStation};

    std::string triggerBox{text::kDefaultTrigger};
    std::string untilBox{text::kDefaultUntil};
    bool conditionBoxesEnabled = true;

    bool startEnabled = true;
    bool stopEnabled = false;

    /// The state indicator; nothing before the first timer tick of a run.
    std::optional<chart::Colour> indicator;
    /// The 100 ms timer runs during a run.
    bool timerRunning = false;

    /// The acquisition server has gone: the window ends at once.
    bool quit = false;
};

}  // namespace latchbox
