#pragma once

#include <string>
#include <string_view>

#include "common/alarms/channel_condition.h"
#include "common/settings/profile.h"

namespace alarms {

/// The setting keys of a channel-condition row; each ends in the row number.
/// The alarm monitors keep rows 0 to 7 under the same keys in "Vigil.ini",
/// so one tool started under the other's section reads and keeps them.
inline constexpr std::string_view kConditionKey = "Condition";
inline constexpr std::string_view kRowModeKey = "S";
inline constexpr std::string_view kChannelKey = "Channel";
inline constexpr std::string_view kFirstValueKey = "FirstV";
inline constexpr std::string_view kSecondValueKey = "SecondV";

/// The defaults of a row's channel and values.
inline constexpr std::string_view kDefaultChannel = "Skip";
inline constexpr std::string_view kDefaultValue = "0";

/// A channel-condition row as stored: its rule and the text of its row-mode
/// box, each kept exactly as read (a mode the tool does not offer included).
struct StoredConditionRow {
    ConditionRow& rule;
    std::string& mode;
};

/// Reads row `index` from `section` in the key order `Condition`, `S`,
/// `Channel`, `FirstV`, `SecondV`; a missing key gives its default ("Above",
/// "Set", "Skip", "0", "0").
void readConditionRow(const settings::Profile& profile, std::string_view section, int index,
                      StoredConditionRow row);

/// Adds the writes of row `index` to `batch` in the key order `S`,
/// `Condition`, `Channel`, `FirstV`, `SecondV`, each as the text of its box.
/// A key that already reads back as its text is left as it stands; a text
/// that cannot be stored (a line end in it) leaves its key alone.
void putConditionRow(settings::Batch& batch, std::string_view section, int index,
                     const ConditionRow& rule, std::string_view mode);

/// Adds a write of `value` to `key` unless the file already reads it back so
/// or the value cannot be stored; the other keys' texts stay byte for byte.
void putKept(settings::Batch& batch, std::string_view section, std::string_view key,
             std::string_view value);

}  // namespace alarms
