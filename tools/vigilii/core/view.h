#pragma once

#include <array>
#include <string>

#include "common/alarms/condition_row.h"
#include "tools/vigilii/core/texts.h"

namespace vigilii {

/// Rows 0 to 7 drive outputs D0 to D7; row 8 is the sound row.
inline constexpr int kRowCount = 9;
inline constexpr int kSoundRow = 8;

/// One row of the window as plain data: the texts of its boxes (which the
/// monitoring cycle reads live), what is shown and what can be edited.
struct RowView : alarms::ConditionRowView {
    /// "D<i> when chn" / "D<i> when"; the sound row's word after its button.
    std::string label;
    std::string expression;

    bool expressionVisible = true;
    /// The channel box, "is", the condition list and the first value.
    bool conditionVisible = false;
    bool unitVisible = false;
    bool indicatorVisible = true;

    bool labelEnabled = true;
    bool expressionEnabled = true;
    /// The channel, condition and value boxes.
    bool conditionEnabled = true;
    bool modeEnabled = true;
};

/// Everything the monitor's window shows. The window draws this and hands
/// the user's actions to the Monitor; it decides nothing.
struct View {
    std::string title{text::kDefaultStation};
    std::array<RowView, kRowCount> rows;

    bool mathExpression = true;
    bool mathExpressionEnabled = true;
    std::string dataWindow{text::kDefaultDataWindow};
    bool dataWindowVisible = true;
    bool dataWindowEnabled = true;
    bool quickReferenceVisible = true;
    bool quickReferenceEnabled = true;
    std::string startCaption{text::kStart};

    /// The message line: shown only when it has something to say.
    std::string messageLine;
    bool messageLineVisible = false;

    /// Whether the monitor watches the acquisition: empty while it does or
    /// was stopped by hand, else why not (a line of its own).
    std::string watchLine;
    /// The word last written to the device's outputs (read-only label).
    std::string outputWord{"Outputs written: none yet"};

    /// The acquisition server has gone: the window ends at once (the
    /// settings are written already).
    bool quit = false;
};

}  // namespace vigilii
