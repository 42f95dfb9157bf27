/*
 * Holds every text of the counter that users or settings files see: setting keys, the count token,
 * captions, menu items, input-box titles and prompts, and messages. The View defaults in the
 * counter header take their title, Go and "Log Now" captions and the default math text from here.
 * Because these spellings are read back from saved settings and shown as they stand, changing one
 * changes what earlier settings files match or what the window says.
 */
#pragma once

#include <string_view>

/// The counter's own texts: setting keys, messages, captions and prompts,
/// spelled exactly as users and settings files see them.
namespace counter::text {

// The name of the settings file that load reads and exit writes.
inline constexpr std::string_view kSettingsFile = "counter.ini";
// View::title starts with this until a station name replaces it.
inline constexpr std::string_view kDefaultStation = "Counter";

// Setting keys.
inline constexpr std::string_view kReportInterval = "ReportInterval";
// Keys are matched exactly, spaces and case included, so a renamed key no longer finds the value
// an earlier file holds under the old spelling.
inline constexpr std::string_view kDebouncing = "Debouncing";
inline constexpr std::string_view kMath = "Math";
inline constexpr std::string_view kUnit = "Unit";
inline constexpr std::string_view kUseEventFlag = "UseEventFlag";
inline constexpr std::string_view kTrigger = "fTrigger";
inline constexpr std::string_view kTriggerChannel = "TriggerChannel";
// The four window keys hold twips, as View's top, left, height and width do.
inline constexpr std::string_view kWindowHeight = "Window Height";
inline constexpr std::string_view kWindowWidth = "Window Width";
inline constexpr std::string_view kWindowTop = "Window Top";
inline constexpr std::string_view kWindowLeft = "Window Left";
inline constexpr std::string_view kForeground = "Foreground Color";
inline constexpr std::string_view kBackground = "Background Color";
inline constexpr std::string_view kHideSetup = "Hide Setup";
inline constexpr std::string_view kAlwaysOnTop = "Always On Top";

// The math expression's default is this token alone. The math prompt spells it out literally, so a
// new token needs that prompt changed with it.
inline constexpr std::string_view kCountToken = "#COUNT";

// Captions.
inline constexpr std::string_view kGo = "Go";
inline constexpr std::string_view kStop = "Stop";
// View starts "Log Now" captioned kOpen and the Go button captioned kGo.
inline constexpr std::string_view kOpen = "Open";
inline constexpr std::string_view kClose = "Close";
inline constexpr std::string_view kTriggerFrame = "Trigger Condition";
inline constexpr std::string_view kRisingOption = "EVENT rising";
inline constexpr std::string_view kFallingOption = "EVENT falling";
inline constexpr std::string_view kChangingOption = "EVENT changing";
inline constexpr std::string_view kDebouncingLabel = "Debouncing:";

// Menus.
inline constexpr std::string_view kFileMenu = "&File";
inline constexpr std::string_view kLogFileMenu = "Log File (This resets the counter!)";
inline constexpr std::string_view kLogFileName = "Log File Name";
inline constexpr std::string_view kReportIntervalMenu = "Report Interval (in sec)";
// In the menu captions, "&" marks the letter after it as the access key and is not itself shown.
inline constexpr std::string_view kSetupMenu = "&Setup";
inline constexpr std::string_view kTriggerSourceMenu = "Trigger Source";
inline constexpr std::string_view kEventFlag = "Event Flag";
inline constexpr std::string_view kAnalogChannel = "Analog Channel";
inline constexpr std::string_view kTriggerConditionMenu = "Trigger Condition";
inline constexpr std::string_view kEventRising = "Event Rising";
inline constexpr std::string_view kEventFalling = "Event Falling";
inline constexpr std::string_view kEventChanging = "Event Changing";
inline constexpr std::string_view kDebouncingMenu = "Debouncing...";
inline constexpr std::string_view kMathMenu = "Math Module...";
inline constexpr std::string_view kViewMenu = "&View";
inline constexpr std::string_view kColorMenu = "Color";
inline constexpr std::string_view kForegroundMenu = "Foreground Color";
inline constexpr std::string_view kBackgroundMenu = "Background Color";
inline constexpr std::string_view kHideSetupMenu = "Hide Setup Menu On Startup";
inline constexpr std::string_view kAlwaysOnTopMenu = "Always on Top";
/// Our keyboard-wedge stand-in of the tool control: where "W" sends to.
inline constexpr std::string_view kSendToMenu = "Send Count To";
// The send target that turns sending off.
inline constexpr std::string_view kSendToNobody = "Nowhere (sending off)";

// Input boxes.
inline constexpr std::string_view kLogNamePrompt = "Please enter a name for the Event Log file";
inline constexpr std::string_view kReportIntervalTitle = "Report Interval";
inline constexpr std::string_view kReportIntervalPrompt =
    "Please specify the report interval (in seconds)";
inline constexpr std::string_view kAnalogTitle = "Analog Trigger";
// The prompt ends after "to ", so the text added to it completes the sentence.
inline constexpr std::string_view kChannelPrompt =
    "Please use zero-based index to specify a channel, valid number is from 0 to ";
inline constexpr std::string_view kLevelPrompt = "What is the trigger level?";
inline constexpr std::string_view kDebouncingTitle = "Software Debouncing";
inline constexpr std::string_view kDebouncingPrompt =
    "How many stable samples are required for debouncing purpose?";
inline constexpr std::string_view kMathTitle = "Math Module";
// The "#COUNT" here must stay the same as kCountToken.
inline constexpr std::string_view kMathPrompt =
    "Add a math equation here (use #COUNT to represent the count):";
inline constexpr std::string_view kUnitTitle = "Math Unit";
inline constexpr std::string_view kUnitPrompt = "Add unit to the result if necessary";

// Messages.
inline constexpr std::string_view kOverflow = "Counter overflew, please restart again";
inline constexpr std::string_view kOverrun =
    "We can't keep up with Lumbex, please lower its sample rate and start again";
inline constexpr std::string_view kEvaluationFailed =
    "Failed to evaluate the equation. Please fix the error and start again";
inline constexpr std::string_view kFileExists = "File exist, please select a new file name";
// This falls back to 1 second, the same as the report interval's default.
inline constexpr std::string_view kIntervalTooShort =
    "The specified report interval is too short, we will use 1 second instead";
// Both channel messages fall back to channel 0, whether the index was too low or too high.
inline constexpr std::string_view kChannelTooLow =
    "Trigger channel index is too low, 0 will be used";
inline constexpr std::string_view kChannelTooHigh =
    "Trigger channel index is too high, 0 will be used";
// Our own messages, where the tool otherwise went on with a wrong value.
inline constexpr std::string_view kChannelNotNumber =
    "The trigger channel index must be a whole number; the channel is unchanged";
inline constexpr std::string_view kLevelNotNumber =
    "The trigger level must be a number; the trigger source is unchanged";
// The Debouncing box accepts 0 to 32767. The stable-samples prompt of kDebouncingTitle gives 1 to
// 32768, one more at each end.
inline constexpr std::string_view kDebounceNotNumber =
    "The debouncing count must be a whole number from 0 to 32767";
inline constexpr std::string_view kSamplesNotNumber =
    "The number of stable samples must be a whole number from 1 to 32768";
inline constexpr std::string_view kIntervalNotNumber =
    "The report interval must be a number of seconds; it is unchanged";
// A slope of 0 is the case where levelToCounts returns nothing. levelInRange refuses such a
// channel only when its needScale is set.
inline constexpr std::string_view kNoSlope =
    "The trigger channel has no scale (its slope is 0), so the trigger level cannot be "
    "converted to counts. Please pick another channel";
/// The level as typed or stored lies outside the trigger channel's range, so
/// the channel can never cross it: followed by the range.
inline constexpr std::string_view kLevelOutOfRange =
    "The trigger level must lie within the range of channel ";
// Both log messages end in ": " so that a reason can follow them.
inline constexpr std::string_view kLogCreateFailed = "The event log file could not be created: ";
inline constexpr std::string_view kLogWriteFailed =
    "The event log file could not be written and has been closed: ";

}  // namespace counter::text
