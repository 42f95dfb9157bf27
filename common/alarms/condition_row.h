#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/acquisition/output_image.h"
#include "common/alarms/channel_condition.h"
#include "common/alarms/indicator.h"
#include "common/alarms/row_mode.h"

namespace alarms {

/// The settings file of the alarm monitors and the output controller, each
/// tool under its own section.
inline constexpr std::string_view kAlarmSettingsFile = "Vigil.ini";

/// The words of a row's sentence: channel "is" condition first "and" second.
inline constexpr std::string_view kIsWord = "is";
inline constexpr std::string_view kAndWord = "and";

/// What a channel-condition row shows, as plain data: the texts of its boxes
/// (which the monitoring cycle reads live), its unit label and indicator,
/// and its layout. The tools' rows add their own parts.
struct ConditionRowView {
    ConditionRow rule;
    /// The row-mode text as typed or read; one the tool does not offer acts
    /// as "Reset" and is kept.
    std::string mode{kSet};
    std::string unit;
    Indicator indicator;

    /// False for the rows whose controls the device model hides.
    bool visible = true;
    /// "and" with the second value.
    bool secondVisible = false;
    /// The unit stands right of the second value ("Between", "Outside"),
    /// else in the place of "and".
    bool unitAfterSecond = false;

    /// The layout follows the condition: "and", the second value and the
    /// unit after it for "Between" and "Outside".
    void followCondition() {
        unitAfterSecond = usesSecondValue(rule.condition);
        secondVisible = unitAfterSecond;
    }
};

/// One channel-condition row in one cycle, against the newest scan: "Force
/// Set" and "Force Reset" request on and off whatever the rule says, with
/// the indicator red and green; "Set" and "Reset" apply the row's rule
/// (conditionRule), which paints the indicator with the condition when it
/// has a result. Returns the request for the row's output, if any.
std::optional<bool> runConditionRow(const ConditionRow& rule, RowMode mode, bool soundRow,
                                    std::span<const double> scan, Indicator& indicator);

/// A row at Start of channel conditions: "Between" and "Outside" values in
/// order, the indicator neutral, the channel text normalised ("Any", "All",
/// "None" or the channel number).
void prepareConditionRow(ConditionRow& rule, Indicator& indicator);

/// A row after any channel box changed: unless its channel text is "ANY" or
/// "ALL", its indicator is painted neutral and its unit label is shown; true
/// for such a row.
bool refreshAfterChannelEdit(const ConditionRow& rule, Indicator& indicator);

/// The message line while the last write of the outputs failed.
inline constexpr std::string_view kWriteFailed =
    "Writing the digital outputs to the device failed; they are written again at their next "
    "change";

/// The message line of the output tools: a text the device adaptation gave
/// at load, replaced by the write failure while the last write of the
/// outputs failed. A failed write is not repeated by itself (OutputPort).
class OutputMessageLine {
  public:
    void setDeviceMessage(std::string text) { device_ = std::move(text); }
    /// Notes what a write did; one that was not needed changes nothing.
    void note(acq::WriteOutcome outcome);
    /// Notes a write made straight to the device.
    void noteWrite(bool written) {
        note(written ? acq::WriteOutcome::Written : acq::WriteOutcome::Failed);
    }
    const std::string& text() const { return failed_ ? failure_ : device_; }
    bool visible() const { return !text().empty(); }
    bool writeFailed() const { return failed_; }

  private:
    std::string device_;
    std::string failure_{kWriteFailed};
    bool failed_ = false;
};

}  // namespace alarms
