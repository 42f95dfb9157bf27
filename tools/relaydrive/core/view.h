#pragma once

#include <array>
#include <string>

#include "common/alarms/indicator.h"
#include "common/alarms/row_mode.h"
#include "tools/relaydrive/core/texts.h"

namespace relaydrive {

/// Rows 0 to 7 drive outputs D0 to D7; row 8 is the sound row, row 9 the
/// e-mail row.
inline constexpr int kRowCount = 10;
inline constexpr int kOutputRows = 8;
inline constexpr int kSoundRow = 8;
inline constexpr int kEmailRow = 9;

/// The three positions of a row's mode switch.
inline constexpr int kSwitchTrue = 1;   ///< top: "Force Set"
inline constexpr int kSwitchProg = 2;   ///< middle: "Set"
inline constexpr int kSwitchFalse = 3;  ///< bottom: "Force Reset"

/// One output row as plain data.
struct RowView {
    std::string equation;
    /// The row mode as text; the cycle compares it exactly.
    std::string mode{alarms::kSet};
    int switchPosition = kSwitchProg;
    bool switchEnabled = true;
    alarms::Indicator indicator;
    bool indicatorVisible = true;
    /// The equation can be changed (its text shown enabled).
    bool equationEnabled = true;
    bool buttonEnabled = true;
};

/// Everything the controller's window shows. The window draws this and
/// hands the user's actions to the Controller; it decides nothing.
struct View {
    std::string title{text::kDefaultStation};
    std::array<RowView, kRowCount> rows;

    std::string dataWindow{text::kDefaultDataWindow};
    bool dataWindowEnabled = true;
    bool quickReferenceEnabled = true;
    /// The "Global Key" box: unchecked at start, not saved.
    bool globalKey = false;
    bool emailConfigEnabled = true;
    std::string startCaption{text::kStart};

    /// Window height and position in twips.
    int heightTwips = 3450;
    int windowTop = 1000;
    int windowLeft = 1000;

    /// The status line: shown only when it has something to say (a start of
    /// the e-mail agent that failed, a refused output write).
    std::string statusLine;
    /// Whether the controller watches the acquisition: empty while it does
    /// or was stopped by hand, else why not (a line of its own).
    std::string watchLine;
    /// The word last written to the device's outputs (read-only label).
    std::string outputWord{"Outputs written: none yet"};

    /// The acquisition server has gone: the settings are written, the
    /// window ends at once.
    bool quit = false;
};

}  // namespace relaydrive
