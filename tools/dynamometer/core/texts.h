#pragma once

#include <string_view>

/// The recorder's own texts: identity, setting keys and messages, spelled
/// exactly as users and settings files see them. The serial link's are in
/// link_texts.h.
namespace dynamometer::text {

inline constexpr std::string_view kSettingsFile = "LumbexDyno.ini";
/// The window title and so the station name (the "-n" option replaces it).
inline constexpr std::string_view kDefaultStation = "Lumbex Dynamometer";
/// The title of every message box.
inline constexpr std::string_view kMessageTitle = "Dynamometer";
/// The caption of the channel frame when the window opens.
inline constexpr std::string_view kFrameCaption = "Dynamometer";
inline constexpr std::string_view kConfigDyno = "Config Dyno";
inline constexpr std::string_view kLeftPositiveBox = "L+ R-";

inline constexpr std::string_view kMaxCalChn = "MaxCalChn";
inline constexpr std::string_view kDefaultMaxCalChn = "2";
inline constexpr std::string_view kMathExpression = "MathExpression";
inline constexpr std::string_view kMax = "Max";
inline constexpr std::string_view kMin = "Min";
inline constexpr std::string_view kUnit = "Unit";
inline constexpr std::string_view kAnnotation = "Annotation";

inline constexpr std::string_view kLinkTerminated = "Lumbex Link terminated!";
inline constexpr std::string_view kMinMaxSame = "Min/Max value should not be the same";
inline constexpr std::string_view kTooManyPrefix = "Please remove at least ";
inline constexpr std::string_view kTooManySuffix =
    " Lumbex channels so that the total channel count (Lumbex Channels + Calculated "
    "Channels) is no more than 16";
inline constexpr std::string_view kTooSlow =
    "Your PC is too slow for the operation, please lower Lumbex sample rate";

// The channel frame and the run.
inline constexpr std::string_view kConfigChannels = "Config Channels";
inline constexpr std::string_view kAllChannels = "All Channels";
inline constexpr std::string_view kActiveChannel = "Active Channel";
inline constexpr std::string_view kChannelPrefix = "Cal ";
inline constexpr std::string_view kAcquiredPrefix = "Lbx #   ";
inline constexpr std::string_view kAnnotationPrefix = "Lbx Physical Chn=";
inline constexpr std::string_view kPhysicalChannelPrefix = "Lumbex Physical Channel:";
inline constexpr std::string_view kIncludeLbxChannel = "IncludeLbxChannel";
inline constexpr std::string_view kLogFile = "LogFile";
inline constexpr std::string_view kLogFileDir = "LogFileDir";
inline constexpr std::string_view kDefaultLogFile = "DATA000000.LBX";

}  // namespace dynamometer::text
