#pragma once

#include <string_view>

#include "common/recording/channel_recorder.h"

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

inline constexpr std::string_view kDefaultMaxCalChn = "2";

inline constexpr std::string_view kLinkTerminated = "Lumbex Link terminated!";

// The channel frame and the run.
inline constexpr std::string_view kChannelPrefix = "Cal ";

}  // namespace dynamometer::text
