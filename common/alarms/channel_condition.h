#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace alarms {

/// The entries of the condition list, in order.
inline constexpr std::string_view kAbove = "Above";
inline constexpr std::string_view kBelow = "Below";
inline constexpr std::string_view kBetween = "Between";
inline constexpr std::string_view kOutside = "Outside";
inline constexpr std::array<std::string_view, 4> kConditions{kAbove, kBelow, kBetween, kOutside};

/// The channel texts Start writes for "ANY", "ALL" and none.
inline constexpr std::string_view kAny = "Any";
inline constexpr std::string_view kAll = "All";
inline constexpr std::string_view kNone = "None";

/// One channel-condition rule as the user edits it: every field is the text
/// of its box, read at each use. Shared by the alarm monitors.
struct ConditionRow {
    std::string channel;
    std::string condition{kAbove};
    std::string first{"0"};
    std::string second{"0"};
};

/// Whether the second value (and its "and") belongs to the condition:
/// "Between" and "Outside".
bool usesSecondValue(std::string_view condition);

/// The condition of a value x with strict comparisons: "Above" x > first,
/// "Below" x < first, "Between" first < x < second, "Outside" x < first or
/// x > second. Nothing for any other condition text.
std::optional<bool> conditionOf(std::string_view condition, double x, double first, double second);

/// What a channel text stands for.
struct ChannelChoice {
    enum class Kind { Any, All, None, Channel };
    Kind kind = Kind::Channel;
    double number = 0;  ///< Channel: the numeric value of the text
};

/// "ANY" and "ALL" in any letter case; a text whose first letter is "N" or
/// "n" is none; any other text is the numeric value of its leading number
/// (0 when it has none).
ChannelChoice parseChannel(std::string_view text);

/// The channel text as Start writes it: "Any", "All", "None" for a text
/// starting with "N" or with a negative value, otherwise the numeric value
/// as a plain decimal number ("03" is "3", "2x" is "2", "Skip" is "0").
std::string normaliseChannel(std::string_view text);

/// The unit label of a channel text: empty for "ANY", "ALL", none and
/// negative values; the unit of the channel when its number lies below
/// `channelCount`; empty otherwise. `unitOf` is asked only for such a channel.
std::string unitLabel(std::string_view channelText, int channelCount,
                      const std::function<std::string(int channel)>& unitOf);

/// The unit of the channel a number names: the entry it rounds to when
/// that lies from 0 to below `channelCount`, else empty. `unitOf` is asked
/// only for such a channel.
std::string unitOfNumber(double number, int channelCount,
                         const std::function<std::string(int channel)>& unitOf);

/// Exchanges the value texts of a "Between" or "Outside" row whose first
/// value is greater than its second; true when it did.
bool orderValues(ConditionRow& row);

/// A rule's outcome in one cycle: the request for its output (on or off;
/// nothing for no request) and the indicator (red for true, green for
/// false; nothing leaves it).
struct RuleOutcome {
    std::optional<bool> request;
    std::optional<bool> lit;
};

/// The channel-condition rule of one row in mode "Set" (`setMode`) or
/// "Reset" against the newest scan (one value per scan-list entry):
/// - none: output on in "Set", off in "Reset"; a sound row does nothing;
///   the indicator is left.
/// - "ANY" / "ALL": the condition over every entry (any true; all true),
///   an unknown condition counting as false; no entries give false / true.
/// - a channel number that is negative or not below the channel count: the
///   mode's fixed state (on in "Set", off in "Reset"), the indicator left.
/// - a channel: its condition; an unknown condition does nothing.
/// A result r lights the indicator red when true, green when false, and
/// requests r in "Set" and its opposite in "Reset".
RuleOutcome conditionRule(const ConditionRow& row, bool setMode, bool soundRow,
                          std::span<const double> scan);

}  // namespace alarms
