#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/clock/clock.h"

/// The messages the e-mail row hands to the e-mail agent: their command
/// lines and bodies, built as plain text. "<br>" marks a line break for the
/// agent.
namespace relaydrive::mail {

/// The agent's program name. The command lines begin with it; the launcher
/// looks it up in the suite's program directory, then on PATH.
#ifdef _WIN32
inline constexpr std::string_view kAgentProgram = "LumbexAddonEmailAgent.exe";
#else
inline constexpr std::string_view kAgentProgram = "LumbexAddonEmailAgent";
#endif

/// The words after the program name: the section of "lbxemail.ini" the agent
/// takes its server from, the product word and the message kind.
inline constexpr std::string_view kSection = "Global";
inline constexpr std::string_view kProduct = "Mirevan";
inline constexpr std::string_view kAlarmKind = "Alarm";
inline constexpr std::string_view kMonitorKind = "Monitor";
inline constexpr std::string_view kExitKind = "Lumbex_Exits";

inline constexpr std::string_view kBreak = "<br>";

/// A moment on the local calendar and clock.
struct LocalTime {
    int year = 0;
    int month = 0;  ///< 1 to 12
    int day = 0;
    int hour = 0;  ///< 0 to 23
    int minute = 0;
    int second = 0;
};

/// `when` in the system's time zone.
LocalTime localTime(clk::Clock::WallTime when);

/// "hh:mm:ss", 24-hour clock.
std::string timeText(const LocalTime& t);
/// "mm-dd-yyyy".
std::string dateText(const LocalTime& t);

/// " " for an empty sender id; otherwise " " + the id with every space made
/// "_" + "@".
std::string senderPart(std::string_view senderId);

/// A channel's value as a channel line writes it, with `decimalMark`: its
/// general text when that has at most 5 characters, otherwise a fixed number
/// of decimals chosen by the magnitude of the channel's range. A range whose
/// ends are both 0 (or not finite) is taken as a range of magnitude 1.
std::string valueText(double value, double upper, double lower, char decimalMark);

/// One scan-list entry of a message.
struct ChannelReading {
    double value = 0;
    double upper = 0;
    double lower = 0;
    std::string unit;
};

/// "#" + c + "=" + value + "_" + unit + "<br>" for every entry, in order.
std::string channelLines(std::span<const ChannelReading> channels, char decimalMark);

/// The alarm body; every space in it becomes "_".
std::string alarmBody(const LocalTime& t, std::int32_t model, std::string_view station,
                      std::string_view equation, std::string_view lines);
/// The keep-alive body; spaces stay.
std::string keepAliveBody(const LocalTime& t, std::int32_t model, std::string_view station,
                          std::string_view lines);
/// The exit body; every space in it becomes "_".
std::string exitBody(const LocalTime& t, std::string_view station, std::int32_t model);

/// The agent's command line for a message of `kind`:
/// program + " Global Mirevan " + kind + sender part + body.
std::string commandLine(std::string_view kind, std::string_view senderPart, std::string_view body);

}  // namespace relaydrive::mail
