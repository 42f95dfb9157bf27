#pragma once

#include <array>
#include <string_view>

#include "common/alarms/condition_row.h"

/// The alarm monitor's own texts: setting keys, defaults, messages, captions
/// and tooltips, spelled exactly as users and settings files see them.
namespace vigilii::text {

// Settings file and section.
inline constexpr std::string_view kSettingsFile = alarms::kAlarmSettingsFile;
inline constexpr std::string_view kDefaultStation = "Vigilii";
/// The title of every message box, whatever the station is called.
inline constexpr std::string_view kMessageTitle = "Vigilii";

// Setting keys; the per-row keys end in the row number.
inline constexpr std::string_view kMathExpression = "MathExpression";
inline constexpr std::string_view kSoundFile = "SoundFile";
inline constexpr std::string_view kAlarmInterval = "AlarmInterval";
inline constexpr std::string_view kUseMathExpression = "UseMathExpression";
// The keys of the channel-condition rows are common/alarms/condition_settings.h.

// Defaults.
inline constexpr std::array<std::string_view, 9> kDefaultExpressions{
    "#0>3.3",       "(#1<3)&(#5<5)",       "(#4+#5)>3",        "max(#1,#2,#4)>3.3",
    "min(#0,#9)<2", "avg(#0,#2,#5,#5)<8 ", "20*log10(#10)>23", "#2^2>=(#4+#5)",
    "#dig0==1",
};
inline constexpr std::string_view kDefaultAlarmInterval = "1";
inline constexpr std::string_view kDefaultUseMathExpression = "1";
inline constexpr std::string_view kDefaultDataWindow = "100";

// Messages (error icon).
/// The message line on devices whose D0 and D1 are inputs.
inline constexpr std::string_view kInputsD0D1 =
    "D0 and D1 are configured by Lumbex as inputs only. You may need to use Tarvo Hardware "
    "Manager to config the remaining DIOs to outputs first";

// Captions, labels and tooltips.
inline constexpr std::string_view kStart = "Start";
inline constexpr std::string_view kStop = "Stop";
inline constexpr std::string_view kMathExpressionBox = "Math Expression";
inline constexpr std::string_view kAlarmButton = "Alarm";
inline constexpr std::string_view kAlarmWord = " if";
inline constexpr std::string_view kWhen = " when";
inline constexpr std::string_view kWhenChannel = " when chn";
inline constexpr std::string_view kOutputModeTip = "Set =TRUE, Reset=FALSE";
inline constexpr std::string_view kSoundModeTip = "Set =Turn on, Reset=Turn off";
inline constexpr std::string_view kDataWindowTip =
    "Number of data points for #rms, #ave, #min, #max and #acrms";

}  // namespace vigilii::text
