#pragma once

#include <array>
#include <string_view>

/// The texts bitscope shows and the names it stores, in one place.
namespace bitscope::text {

inline constexpr std::string_view kDefaultStation = "Bitscope";
inline constexpr std::string_view kSettingsFile = "bitscope.ini";

inline constexpr std::string_view kWindowHeight = "Window Height";
inline constexpr std::string_view kWindowWidth = "Window Width";
inline constexpr std::string_view kWindowTop = "Window Top";
inline constexpr std::string_view kWindowLeft = "Window Left";
inline constexpr std::string_view kHiRes = "HiRes";
inline constexpr std::string_view kTrigPre = "TrigPre";
inline constexpr std::string_view kChartMode = "ChartMode";
inline constexpr std::string_view kBitMask = "BitMask";
inline constexpr std::string_view kTrigMask = "TrigMask";

/// The mode list, in the order of the mode numbers.
inline constexpr std::array<std::string_view, 4> kModes = {"Scroll", "Sweep", "Trigger+",
                                                           "Trigger-"};

inline constexpr std::string_view kNoDigitalChannel = "No digital channel is enabled in Lumbex";
inline constexpr std::string_view kErrorTitle = "Error";

inline constexpr std::string_view kFillingPreTrigger = "Filling PreTrigger";
inline constexpr std::string_view kWaitingForTrigger = "Waiting for Trigger";
inline constexpr std::string_view kFillingPostTrigger = "Filling PostTrigger";

/// A trigger mode without a chosen bit never triggers: the status says so.
inline constexpr std::string_view kNoTriggerBit =
    "No trigger bit is chosen: pick one of the Trigger on Bit options";

inline constexpr std::string_view kHiResTip =
    "Check this if running Lumbex/HiRes, or bit 0 and 1 may be in the inversed state";
inline constexpr std::string_view kStartTip = "Start";
inline constexpr std::string_view kStopTip = "Stop";

}  // namespace bitscope::text
