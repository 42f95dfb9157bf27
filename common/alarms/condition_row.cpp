/*
 * Drives one channel-condition row's indicator and output request each cycle, readies the row at
 * Start and after channel edits, and tracks whether the last output write failed for the message
 * line.
 */
#include "common/alarms/condition_row.h"

namespace alarms {

std::optional<bool> runConditionRow(const ConditionRow& rule, RowMode mode, bool soundRow,
                                    std::span<const double> scan, Indicator& indicator) {
    if (mode == RowMode::ForceSet || mode == RowMode::ForceReset) {
        const bool on = mode == RowMode::ForceSet;
        indicator.paint(on);
        return on;
    }
    // Any mode that is neither forced nor Set reaches the rule as not Set.
    const RuleOutcome outcome = conditionRule(rule, mode == RowMode::Set, soundRow, scan);
    // An outcome without a colour leaves the indicator as it was.
    if (outcome.lit) {
        indicator.paint(*outcome.lit);
    }
    return outcome.request;
}

void prepareConditionRow(ConditionRow& rule, Indicator& indicator) {
    orderValues(rule);
    indicator.paint(kNeutral);
    rule.channel = normaliseChannel(rule.channel);
}

bool refreshAfterChannelEdit(const ConditionRow& rule, Indicator& indicator) {
    const auto kind = parseChannel(rule.channel).kind;
    // Any and All rows keep their current colour and report false.
    if (kind == ChannelChoice::Kind::Any || kind == ChannelChoice::Kind::All) {
        return false;
    }
    indicator.paint(kNeutral);
    return true;
}

void OutputMessageLine::note(acq::WriteOutcome outcome) {
    // NotNeeded keeps the earlier failure state, so a skipped write neither clears nor raises it.
    if (outcome == acq::WriteOutcome::NotNeeded) {
        return;
    }
    failed_ = outcome == acq::WriteOutcome::Failed;
}

}  // namespace alarms
