#pragma once

#include <string_view>

#include "common/recording/display_controls.h"
#include "common/recording/session.h"

/// The recorder's own texts: setting keys, messages, captions and tooltips,
/// spelled exactly as users and settings files see them.
namespace quorvexiii::text {

// Settings file and section.
inline constexpr std::string_view kSettingsFile = "QuorvexIII.ini";
inline constexpr std::string_view kDefaultStation = "Quorvexiii";

// Setting keys, in the order they are read at load.
inline constexpr std::string_view kMaxCalChn = "MaxCalChn";
inline constexpr std::string_view kMathExpression = "MathExpression";
inline constexpr std::string_view kMax = "Max";
inline constexpr std::string_view kMin = "Min";
inline constexpr std::string_view kUnit = "Unit";
inline constexpr std::string_view kAnnotation = "Annotation";
inline constexpr std::string_view kIncludeLbxChannel = "IncludeLbxChannel";
inline constexpr std::string_view kChannelMask = recording::kChannelMaskKey;
inline constexpr std::string_view kLogFile = "LogFile";
inline constexpr std::string_view kLogFileDir = "LogFileDir";
inline constexpr std::string_view kScopexMax = recording::kScopexMaxKey;
inline constexpr std::string_view kScopexMin = recording::kScopexMinKey;
inline constexpr std::string_view kDisplayDiv = recording::kDisplayDivKey;
inline constexpr std::string_view kScroll = recording::kScrollKey;
inline constexpr std::string_view kEraseBar = recording::kEraseBarKey;
inline constexpr std::string_view kDoubleTrace = recording::kDoubleTraceKey;
inline constexpr std::string_view kStep = recording::kStepKey;

inline constexpr std::string_view kDefaultLogFile = "DATA000000.LBX";
inline constexpr std::string_view kDataSubdirectory = "DATA";

// Messages (plain boxes unless noted).
inline constexpr std::string_view kMinMaxSame = "Min/Max value should not be the same";
inline constexpr std::string_view kNoChannel = "At least one calculated channel has to be assigned";
inline constexpr std::string_view kTooManyPrefix = "Please remove at least ";
inline constexpr std::string_view kTooManySuffix =
    " Lumbex channels so that the total channel count (Lumbex Channels + Calculated "
    "Channels) is no more than 16";
/// Error icon; followed by the 0-based slot index, ": " and the expression.
inline constexpr std::string_view kNotFoundPrefix = "Some channels are not found in equation ";
/// Error icon.
inline constexpr std::string_view kEvaluationFailed =
    "Failed to evaluate the equation. Please fix the error and start again";
inline constexpr std::string_view kTooSlow =
    "Your PC is too slow for the operation, please lower Lumbex sample rate";
inline constexpr std::string_view kFileAccessError = recording::kFileAccessError;

// Captions and labels.
inline constexpr std::string_view kConfigChannels = "Config Channels";
inline constexpr std::string_view kAllChannels = "All Channels";
inline constexpr std::string_view kActiveChannel = "Active Channel";
inline constexpr std::string_view kSlotPrefix = "Cal ";
inline constexpr std::string_view kAcquiredPrefix = "Lbx #   ";
inline constexpr std::string_view kAnnotationPrefix = "Lbx Physical Chn=";
/// The expression box of an acquired channel during a run.
inline constexpr std::string_view kPhysicalChannelPrefix = "Lumbex Physical Channel:";
inline constexpr std::string_view kMaxLabel = "Max:";
inline constexpr std::string_view kMinLabel = "Min:";
inline constexpr std::string_view kUnitLabel = "Unit:";
inline constexpr std::string_view kAnnotationLabel = "Annotation:";
inline constexpr std::string_view kLoadConfig = "Load Config";
inline constexpr std::string_view kSaveConfig = "Save Config";

// Tooltips of the editor boxes.
inline constexpr std::string_view kMaxTip = "The maximum value for the calculated channel";
inline constexpr std::string_view kMinTip = "The minimum value for the calculated channel";
inline constexpr std::string_view kExpressionTip =
    "Use 0-based Lumbex channel index in the equation";
inline constexpr std::string_view kUnitTip = "The engineering unit for the calculated channel";

// Recording.
inline constexpr std::string_view kFileLabel = recording::kFileLabel;
inline constexpr std::string_view kCommentLabel = recording::kCommentLabel;
inline constexpr std::string_view kCommentTip = "Comment will be added when resuming";
inline constexpr std::string_view kRecordTip = "Record";
inline constexpr std::string_view kCloseTip = "Save and Close";
inline constexpr std::string_view kPauseTip = recording::kPauseTip;
inline constexpr std::string_view kResumeTip = recording::kResumeTip;

// The chart and the controls around it.
inline constexpr std::string_view kDisplayFrame = "Display";
inline constexpr std::string_view kScrollCaption = "Scroll";
inline constexpr std::string_view kScrollTip = "Switch between scroll/sweep mode";
inline constexpr std::string_view kEraseBarCaption = "Erase Bar";
inline constexpr std::string_view kMarkActiveCaption = "Mark Active Channel";
inline constexpr std::string_view kMarkActiveTip = "Double the trace width of the active channel";
inline constexpr std::string_view kStepCaption = "Step";
inline constexpr std::string_view kStepTip =
    "Charting steps. 1 = default, to plot every data point";
inline constexpr std::string_view kClipboardTip = "Copy to clipboard for pasting purpose";
inline constexpr std::string_view kClipboardCaption = "Clipboard!";
inline constexpr std::string_view kSpreadTip = "Space waveforms evenly";
inline constexpr std::string_view kFullScaleCaption = "FS";
inline constexpr std::string_view kFullScaleTip = "Restore to default range";
inline constexpr std::string_view kChartItCaption = "Chart It";
inline constexpr std::string_view kReadingCaption = "Reading";
inline constexpr std::string_view kReadingTip = "Reading from the selected channel";

}  // namespace quorvexiii::text
