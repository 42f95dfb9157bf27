#pragma once

#include <string_view>

/// The serial link's own texts: setting keys and defaults, messages and the
/// status label, spelled exactly as users and settings files see them.
namespace dynamometer::text {

inline constexpr std::string_view kCom = "COM";
inline constexpr std::string_view kBaud = "Baud";
inline constexpr std::string_view kDynoInit = "DynoInit";
inline constexpr std::string_view kDynoRead = "DynoRead";
inline constexpr std::string_view kDynoInterval = "DynoInterval";
inline constexpr std::string_view kLprm = "LPRM";

inline constexpr std::string_view kDefaultCom = "1";
inline constexpr std::string_view kDefaultBaud = "9600";
inline constexpr std::string_view kDefaultInit = "H<cr>";
inline constexpr std::string_view kDefaultRead = "OD<cr>";
inline constexpr std::string_view kDefaultInterval = "40";
inline constexpr std::string_view kDefaultLprm = "1";

/// A line break of DynoInit and DynoRead in the settings file; CR LF in memory.
inline constexpr std::string_view kFileLineBreak = "<p>";
inline constexpr std::string_view kCrEscape = "<cr>";
inline constexpr std::string_view kLfEscape = "<lf>";
/// Framing after the baud rate in the port's settings string.
inline constexpr std::string_view kFraming = ",n,8,1";

inline constexpr std::string_view kInvalidPort =
    "Invalid COM port for dynamometer. Please check again!";
inline constexpr std::string_view kTimerError = "Error in timer routine!";
inline constexpr std::string_view kDynoError = "Dyno error!";

}  // namespace dynamometer::text
