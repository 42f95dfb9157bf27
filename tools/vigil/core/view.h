#pragma once

#include <array>
#include <string>

#include "common/alarms/condition_row.h"
#include "tools/vigil/core/texts.h"

namespace vigil {

/// Rows 0 to 7 drive outputs D0 to D7.
inline constexpr int kRowCount = 8;

/// One row of the window: the shared row with its fixed label. Rows 0 and 1
/// are hidden on the devices whose D0 and D1 are inputs. Every box stays
/// editable, during monitoring too; the modes offered are "Set" and "Reset".
struct RowView : alarms::ConditionRowView {
    /// "D0 when Channel  ", "D1 when Channel " ... (fixed).
    std::string label;
};

/// Everything the monitor's window shows. The window draws this and hands
/// the user's actions to the Monitor; it decides nothing.
struct View {
    std::string title{text::kDefaultStation};
    std::array<RowView, kRowCount> rows;
    std::string startCaption{text::kStart};

    /// The message line over rows 0 and 1: shown only when it has something to say.
    std::string messageLine;
    bool messageLineVisible = false;

    /// Whether the monitor watches the acquisition: empty while it does or
    /// was stopped by hand, else why not (a line of its own).
    std::string watchLine;
    /// The word last written to the device's outputs (read-only label).
    std::string outputWord{"Outputs written: none yet"};

    /// The program ends at once: a device without digital outputs (nothing
    /// written), or the acquisition server has gone (settings written).
    bool quit = false;
};

}  // namespace vigil
