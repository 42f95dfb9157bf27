#pragma once

#include <string_view>

#include "common/expr/tokens.h"
#include "common/recording/recorder_shell.h"
#include "common/recording/session.h"

/// The single-channel recorder's own texts: setting keys, messages and
/// captions, spelled exactly as users and settings files see them.
namespace quorvexii::text {

// Settings file and section.
inline constexpr std::string_view kSettingsFile = "QuorvexII.ini";
inline constexpr std::string_view kDefaultStation = "Quorvexii";

// Setting keys and their defaults.
inline constexpr std::string_view kMathExpression = recording::kMathExpressionKey;
inline constexpr std::string_view kMax = "Max";
inline constexpr std::string_view kMin = "Min";
inline constexpr std::string_view kDefaultExpression = "#0";
inline constexpr std::string_view kDefaultMax = "10";
inline constexpr std::string_view kDefaultMin = "-10";
/// The unit box's text at load; the unit is not kept in the settings.
inline constexpr std::string_view kDefaultUnit = "Volt";

/// The file-name box at load: the data directory, then this file.
inline constexpr std::string_view kDefaultFile = "Data00000.LBX";

// Messages.
/// Information icon; the program ends after it.
inline constexpr std::string_view kThroughput =
    "Please limit Lumbex's throughput rate to no more than 50K and try again";
/// Error icon: prefix + channel number + infix + expression + ")".
inline constexpr std::string_view kNotFoundPrefix = "Channel #";
inline constexpr std::string_view kNotFoundInfix = " not found in Lumbex (";
/// Error icon: the token as written + infix + expression + suffix.
inline constexpr std::string_view kZeroPaddedInfix = " is no channel in Lumbex (";
inline constexpr std::string_view kZeroPaddedSuffix =
    "): write channel numbers without leading zeros";
/// Error icon.
inline constexpr std::string_view kEvaluationFailed = expr::kTrialFailedMessage;
inline constexpr std::string_view kFileAccessError = recording::kFileAccessError;

// Captions and labels.
inline constexpr std::string_view kExpressionLabel = "Calculated Channel =";
inline constexpr std::string_view kMaxLabel = "Max";
inline constexpr std::string_view kMinLabel = "Min";
inline constexpr std::string_view kUnitLabel = "Unit";
inline constexpr std::string_view kReadingCaption = "Reading";
inline constexpr std::string_view kPlotCalculatedOnly = "Plot Calculated Channel Only";
inline constexpr std::string_view kStartCaption = "Start";
inline constexpr std::string_view kStopCaption = "Stop";
inline constexpr std::string_view kRecordCaption = "Record";
inline constexpr std::string_view kCloseCaption = "Close";
inline constexpr std::string_view kPauseCaption = "Pause";
inline constexpr std::string_view kResumeCaption = "Resume";
/// The comment box's text at load, spelled as the system has always spelled it.
inline constexpr std::string_view kCommentInitial = "Plesae Add Comment Here";
inline constexpr std::string_view kFileLabel = recording::kFileLabel;
inline constexpr std::string_view kCommentLabel = recording::kCommentLabel;
inline constexpr std::string_view kClipboardCaption = "Clipboard!";

}  // namespace quorvexii::text
