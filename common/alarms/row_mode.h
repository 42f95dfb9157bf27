#pragma once

#include <array>
#include <string_view>

namespace alarms {

/// What a row of the output and alarm tools does with its rule.
enum class RowMode {
    Set,         ///< on while the rule holds
    Reset,       ///< on while it does not
    ForceSet,    ///< on, whatever the rule says
    ForceReset,  ///< off, whatever the rule says
};

inline constexpr std::string_view kSet = "Set";
inline constexpr std::string_view kReset = "Reset";
inline constexpr std::string_view kForceSet = "Force Set";
inline constexpr std::string_view kForceReset = "Force Reset";
/// The entries of the row-mode list, in order.
inline constexpr std::array<std::string_view, 4> kRowModes{kSet, kReset, kForceSet, kForceReset};

/// The mode of a row-mode text, compared exactly; any other text acts as "Reset".
constexpr RowMode parseRowMode(std::string_view text) {
    if (text == kSet) {
        return RowMode::Set;
    }
    if (text == kForceSet) {
        return RowMode::ForceSet;
    }
    if (text == kForceReset) {
        return RowMode::ForceReset;
    }
    return RowMode::Reset;
}

/// The entries of the first-generation tools' row-mode list, in order.
inline constexpr std::array<std::string_view, 2> kSetResetModes{kSet, kReset};

/// The mode of a row-mode text where only "Set" and "Reset" are offered:
/// "Set" compared exactly, any other text (a "Force Set" included) acts as
/// "Reset".
constexpr RowMode parseSetOrReset(std::string_view text) {
    return text == kSet ? RowMode::Set : RowMode::Reset;
}

/// The request a rule result gives in a mode: on or off.
constexpr bool requestFor(RowMode mode, bool ruleTrue) {
    switch (mode) {
        case RowMode::Set:
            return ruleTrue;
        case RowMode::Reset:
            return !ruleTrue;
        case RowMode::ForceSet:
            return true;
        case RowMode::ForceReset:
            return false;
    }
    return false;
}

}  // namespace alarms
