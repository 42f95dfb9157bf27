#pragma once

#include <string_view>

#include "common/alarms/condition_row.h"

/// The first-generation alarm monitor's own texts, spelled exactly as users
/// and settings files see them. The row keys are common/alarms/condition_settings.h.
namespace vigil::text {

// Settings file (shared with the other alarm tools) and default section.
inline constexpr std::string_view kSettingsFile = alarms::kAlarmSettingsFile;
inline constexpr std::string_view kDefaultStation = "Vigil";
/// The title of every message box, whatever the station is called.
inline constexpr std::string_view kMessageTitle = "Vigil";

// Messages.
inline constexpr std::string_view kNoDigitalOutputs = "This device doesn't have Digital outputs";
/// The message line on devices whose D0 and D1 are inputs.
inline constexpr std::string_view kInputsD0D1 =
    "D0 and D1 are configured by Lumbex as inputs only. Please use Tarvo Hardware Manager to "
    "config the remaining DIOs to outputs first";

// Captions and labels. Row 0's label ends in two blanks, the others in one.
inline constexpr std::string_view kRowLabel0 = "D0 when Channel  ";
inline constexpr std::string_view kRowLabelTail = " when Channel ";
inline constexpr std::string_view kStart = "Start";
inline constexpr std::string_view kStop = "Stop";

}  // namespace vigil::text
