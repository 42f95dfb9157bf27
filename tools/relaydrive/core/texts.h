#pragma once

#include <array>
#include <string_view>

#include "common/keyboard/key_state.h"

/// The output controller's own texts and fixed values: setting keys,
/// defaults, messages, captions and tooltips, spelled exactly as users,
/// settings files and the e-mail agent see them.
namespace relaydrive::text {

// Settings file and section.
inline constexpr std::string_view kSettingsFile = "Vigil.ini";
inline constexpr std::string_view kDefaultStation = "Relaydrive";
/// The title of every message box, whatever the station is called.
inline constexpr std::string_view kMessageTitle = "Relaydrive";

// Setting keys; the per-row keys end in the row number.
inline constexpr std::string_view kMathExpression = "MathExpression";
inline constexpr std::string_view kRowMode = "S";
inline constexpr std::string_view kUseMathExpression = "UseMathExpression";
inline constexpr std::string_view kTrueKey = "DoutTrueKey";
inline constexpr std::string_view kFalseKey = "DoutFalseKey";
inline constexpr std::string_view kModifierKey = "HKey";
inline constexpr std::string_view kDataWindow = "DataWindow";
inline constexpr std::string_view kSoundFile = "SoundFile";
inline constexpr std::string_view kAlarmInterval = "AlarmInterval";
inline constexpr std::string_view kEmailAlarmInterval = "EmailAlarmInterval";
inline constexpr std::string_view kEmailRealAlarmInterval = "EmailRealAlarmInterval";

// Defaults when read.
inline constexpr std::string_view kDefaultEquation = "#0>3.3";
inline constexpr std::string_view kDefaultDataWindow = "100";
inline constexpr std::string_view kDefaultAlarmInterval = "1";
inline constexpr std::string_view kDefaultKeepAlive = "20";
inline constexpr std::string_view kDefaultHoldOff = "0";
inline constexpr std::array<keys::KeyCode, 8> kDefaultTrueKeys{81, 87, 69, 82, 84, 89, 85, 73};
inline constexpr std::array<keys::KeyCode, 8> kDefaultFalseKeys{65, 83, 68, 70, 71, 72, 74, 75};
inline constexpr std::array<keys::KeyCode, 2> kDefaultModifiers{keys::kControl, keys::kAlt};

/// The sample equations the rows hold before the settings are read.
inline constexpr std::array<std::string_view, 8> kSampleEquations{
    "#2^2>=(#4+#5)",     "#0>3.3",    "20*log10(#10)>23", "avg(#0,#2,#5,#5)<8", "min(#0,#9)<2",
    "max(#1,#2,#4)>3.3", "(#4+#5)>3", "(#1<3)&(#5<5)",
};

// The shared settings the e-mail row depends on.
inline constexpr std::string_view kEmailServiceKey = "EmailService";
inline constexpr std::string_view kEmailServiceOff = "FALSE";
inline constexpr std::string_view kEmailSettingsFile = "lbxemail.ini";
inline constexpr std::string_view kEmailGlobalSection = "Global";
inline constexpr std::string_view kSenderIdKey = "SenderID";
/// Both are read through a buffer of 20 characters.
inline constexpr std::size_t kShortBuffer = 20;

// The status line.
inline constexpr std::string_view kAgentNotStarted = "The e-mail agent could not be started: ";
inline constexpr std::string_view kWriteFailed =
    "Writing the digital outputs to the device failed; they are written again at their next "
    "change";

// Captions, labels and tooltips.
inline constexpr std::string_view kStart = "Start";
inline constexpr std::string_view kStop = "Stop";
inline constexpr std::string_view kGlobalKey = "Global Key";
inline constexpr std::string_view kGlobalKeyTip =
    "When checked, you can use Alt+Ctrl+Keys to set/reset DOs";
inline constexpr std::string_view kDataWindowTip =
    "Number of data points for advanced math functions like #rms, #ave, #min, #max and #acrms";
inline constexpr std::string_view kSoundConfigTip = "Alarm sound file configuration";
inline constexpr std::string_view kEmailConfigTip = "Email interval configuration";
inline constexpr std::string_view kSwitchTrue = "TRUE";
inline constexpr std::string_view kSwitchProg = "PROG";
inline constexpr std::string_view kSwitchFalse = "FALSE";

// Equation buttons and their input box.
inline constexpr std::string_view kOutputTipPrefix = "Logical Equation for Digital Output ";
inline constexpr std::string_view kProgModeSuffix = " (PROG Mode)";
inline constexpr std::string_view kSoundTip = "Logical Equation for Audio Alarm (PROG Mode)";
inline constexpr std::string_view kEmailTip = "Logical Equation for Email Alarm (PROG Mode)";
inline constexpr std::string_view kOutputBoxPrefix = "Logical Equation for DOUT ";
inline constexpr std::string_view kSoundBoxTitle = "Logical Equation for Audio Alarm";
inline constexpr std::string_view kEmailBoxTitle = "Logical Equation for Email Alarm";
inline constexpr std::string_view kEquationPrompt =
    "Please note that the channel number used in the math expression is a 0-based index to "
    "Lumbex's scanlist.\r\rThe current data window for advanced math functions is ";

// The third quick-reference box.
inline constexpr std::string_view kLogicalFunctionsTitle = "Logical Functions";
inline constexpr std::string_view kSoundLine = "Sound=";

// The e-mail configuration dialog.
inline constexpr std::string_view kEmailConfigurationTitle = "Email Configuration";
inline constexpr std::string_view kKeepAlivePrompt =
    "Email configuration can be found in Lumbex's add-on menu\r\n\r\nPlease specify the interval "
    "(in minutes) between keep alive emails (0 to disable keep alive) ";
inline constexpr std::string_view kHoldOffPrompt =
    "Please specify the time (in seconds) to hold off testing once an alarm is triggered (0 to "
    "disable the holdoff) ";

}  // namespace relaydrive::text
