#pragma once

#include <string_view>

/// The trigger recorder's own texts: setting keys, messages and captions,
/// spelled exactly as users and settings files see them.
namespace latchbox::text {

inline constexpr std::string_view kSettingsFile = "Latchbox.ini";
inline constexpr std::string_view kDefaultStation = "Latchbox";

inline constexpr std::string_view kMathExpression2 = "MathExpression2";

inline constexpr std::string_view kDefaultTrigger = "#0>1";
inline constexpr std::string_view kDefaultUntil = "#0<-1";
inline constexpr std::string_view kDefaultLogFile = "TRIG000000.LBX";

// Messages.
inline constexpr std::string_view kEnterExpression = "Please enter a valid expression";
/// Error icon.
inline constexpr std::string_view kReserveFailed =
    "Failed to allocate the memory to store the trigger, please lower the pre- and/or post- "
    "trigger length and try again";

// Captions and tooltips.
inline constexpr std::string_view kTriggerFrame = "Trigger Condition";
inline constexpr std::string_view kUntilLabel = "Until";
inline constexpr std::string_view kRecordedLabel = "Recorded:";
/// Beside "Recorded:": the count, this, then the file name.
inline constexpr std::string_view kTriggerIn = " trigger in ";
inline constexpr std::string_view kTriggersIn = " triggers in ";

}  // namespace latchbox::text
