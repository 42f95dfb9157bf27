#pragma once

#include <string_view>

#include "common/recording/session.h"

/// The trigger recorder's own texts: setting keys, messages and captions,
/// spelled exactly as users and settings files see them.
namespace latchbox::text {

inline constexpr std::string_view kSettingsFile = "Latchbox.ini";
inline constexpr std::string_view kDefaultStation = "Latchbox";

inline constexpr std::string_view kMathExpression = "MathExpression";
inline constexpr std::string_view kMathExpression2 = "MathExpression2";
inline constexpr std::string_view kLogFile = "LogFile";
inline constexpr std::string_view kLogFileDir = "LogFileDir";

inline constexpr std::string_view kDefaultTrigger = "#0>1";
inline constexpr std::string_view kDefaultUntil = "#0<-1";
inline constexpr std::string_view kDefaultLogFile = "TRIG000000.LBX";

// Messages.
inline constexpr std::string_view kEnterExpression = "Please enter a valid expression";
/// Error icon; followed by ": " and the condition.
inline constexpr std::string_view kNotFoundPrefix = "Some channels are not found in equation ";
/// Error icon.
inline constexpr std::string_view kEvaluationFailed =
    "Failed to evaluate the equation. Please fix the error and start again";
/// Error icon.
inline constexpr std::string_view kReserveFailed =
    "Failed to allocate the memory to store the trigger, please lower the pre- and/or post- "
    "trigger length and try again";
inline constexpr std::string_view kTooSlow =
    "Your PC is too slow for the operation, please lower Lumbex sample rate";

// Captions and tooltips.
inline constexpr std::string_view kTriggerFrame = "Trigger Condition";
inline constexpr std::string_view kUntilLabel = "Until";
inline constexpr std::string_view kConditionTip =
    "Use 0-based Lumbex channel index in the equation";
inline constexpr std::string_view kRecordedLabel = "Recorded:";
inline constexpr std::string_view kFileLabel = recording::kFileLabel;
inline constexpr std::string_view kRecordTip = "Record";
inline constexpr std::string_view kCloseTip = "Save and Close";

}  // namespace latchbox::text
