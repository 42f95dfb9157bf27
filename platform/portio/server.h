#pragma once

// The simulated device's program: its options and the socket loop that serves
// the driver's requests to every process that opens the device.

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/portio/device.h"

namespace portio {

/// What the command line asks for.
struct Options {
    std::uint32_t deviceNumber = 0;
    std::string logPath;    ///< empty: no log
    std::string tracePath;  ///< empty: no trace
    /// Empty: no pacing. Else files each holding a number of samples; the
    /// device hands out no more samples in all than the smallest of them
    /// (read at every scan-data command; a missing or unreadable file holds
    /// everything back). One file per reader keeps the device within reach
    /// of the slowest.
    std::vector<std::string> pacePaths;
    DeviceSettings settings;
};

/// Parses `kvdevsim [options] <device-number>` (arguments after the program
/// name). On failure returns nullopt and puts the reason in `error`.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);

/// The usage text printed for a wrong command line.
std::string usage();

/// Serves the device at its socket until SIGTERM, SIGINT or SIGHUP. Prints one
/// line "kvdevsim: device <n> at <path>" on standard output once the socket
/// accepts connections. Returns the program's exit code.
int serve(const Options& options);

}  // namespace portio
