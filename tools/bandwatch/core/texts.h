#pragma once

#include <string_view>

/// The texts bandwatch shows and the names it stores, in one place.
namespace bandwatch::text {

inline constexpr std::string_view kDefaultStation = "Bandwatch";
inline constexpr std::string_view kSettingsFile = "AuxSweep.ini";
inline constexpr std::string_view kAuxLineFile = "auxline.txt";

inline constexpr std::string_view kMathExpression = "MathExpression";
inline constexpr std::string_view kMax = "Max";
inline constexpr std::string_view kMin = "Min";
inline constexpr std::string_view kUnit = "Unit";
inline constexpr std::string_view kWindowHeight = "Window Height";
inline constexpr std::string_view kWindowWidth = "Window Width";
inline constexpr std::string_view kWindowTop = "Window Top";
inline constexpr std::string_view kWindowLeft = "Window Left";
inline constexpr std::string_view kChartMin = "ChartMin";
inline constexpr std::string_view kChartMax = "ChartMax";
/// The stored text that keeps the designed size or the platform's position.
inline constexpr std::string_view kKeep = "X";

inline constexpr std::string_view kChannelNotFound = "Channel #";
inline constexpr std::string_view kNotFoundInLumbex = " not found in Lumbex (";
inline constexpr std::string_view kEvaluationFailed =
    "Failed to evaluate the equation. Please fix the error and start again";
inline constexpr std::string_view kConfigFile = "Config File: ";
inline constexpr std::string_view kMaxTime = "max time";
inline constexpr std::string_view kSec = " sec";
inline constexpr std::string_view kErrorInConfigFile = "Error in config file";
/// The "Reading" label after a scan whose evaluation failed.
inline constexpr std::string_view kEvaluationError = "Evaluation error";
inline constexpr std::string_view kCannotCreate = "The config file could not be created: ";
/// What a new "auxline.txt" in the settings folder starts with: the header
/// and two lines around the simulated 5 V sine of channel 0.
inline constexpr std::string_view kAuxExample =
    "BGR Color,xBegin,yBegin,xEnd,yEnd\r\n255,0,5.5,3,5.5\r\n255,0,-5.5,3,-5.5\r\n";
inline constexpr std::string_view kCannotOpen = "The config file could not be opened for editing: ";

inline constexpr std::string_view kDialogTitle = "Auxiliar Lines";
inline constexpr std::string_view kColumns[5] = {"BGR Color", "xBegin", "yBegin", "xEnd", "yEnd"};

inline constexpr std::string_view kExpressionTip = "Math expression for the calculated waveform";
inline constexpr std::string_view kCeilingTip = "Ceiling of the chart";
inline constexpr std::string_view kBottomTip = "Bottom of the chart";
inline constexpr std::string_view kClipboardTip = "Copy to clipboard";
inline constexpr std::string_view kLockTip = "Lock/Unlock the charting area";
inline constexpr std::string_view kMaxTimeTip = "The length of the chart in time";

}  // namespace bandwatch::text
