/*
 * Fixed window captions and tooltips of the calculated-channel recorders, held as inline constexpr
 * string_view constants. Every translation unit shares one definition and none of them allocates.
 * The four Label constants end in a colon. Scroll, Mark Active, Step, Clipboard, FS and Reading
 * each come as a caption constant paired with a tip constant.
 */
#pragma once

#include <string_view>

/// The captions and tooltips of the calculated-channel recorders' windows,
/// spelled exactly as users see them.
namespace recording::captions {

inline constexpr std::string_view kMaxLabel = "Max:";
inline constexpr std::string_view kMinLabel = "Min:";
inline constexpr std::string_view kUnitLabel = "Unit:";
inline constexpr std::string_view kAnnotationLabel = "Annotation:";
inline constexpr std::string_view kLoadConfig = "Load Config";
inline constexpr std::string_view kSaveConfig = "Save Config";
inline constexpr std::string_view kMaxTip = "The maximum value for the calculated channel";
inline constexpr std::string_view kMinTip = "The minimum value for the calculated channel";
inline constexpr std::string_view kUnitTip = "The engineering unit for the calculated channel";
inline constexpr std::string_view kCommentTip = "Comment will be added when resuming";
// Record and Save and Close appear only as tips, with no caption constant.
inline constexpr std::string_view kRecordTip = "Record";
inline constexpr std::string_view kCloseTip = "Save and Close";
inline constexpr std::string_view kDisplayFrame = "Display";
inline constexpr std::string_view kScrollCaption = "Scroll";
inline constexpr std::string_view kScrollTip = "Switch between scroll/sweep mode";
// Unlike Scroll or Step, this caption has no tip constant in this namespace.
inline constexpr std::string_view kEraseBarCaption = "Erase Bar";
inline constexpr std::string_view kMarkActiveCaption = "Mark Active Channel";
inline constexpr std::string_view kMarkActiveTip = "Double the trace width of the active channel";
inline constexpr std::string_view kStepCaption = "Step";
// The text is split over two source lines only; the value is one string with no line break.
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

}  // namespace recording::captions
