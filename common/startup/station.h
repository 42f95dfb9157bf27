#pragma once

#include "common/startup/command_line.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace startup {

/// Window position keys of the tools that restore it, in twips.
inline constexpr std::string_view kWindowTopKey = "Window Top";
inline constexpr std::string_view kWindowLeftKey = "Window Left";
inline constexpr std::string_view kWindowPositionDefault = "1000";

/// Who a running tool is: the device it attaches to, its station name (the
/// window title and the section of all its settings) and its settings file.
struct Station {
    /// The device selection for the acquisition control; nothing leaves the
    /// control's own default.
    std::optional<std::string> device;
    std::string name;
    std::string settingsFile;
    /// Every token of the command line, for tools that take more.
    std::vector<std::string> tokens;

    /// A setting of this station (section = station name).
    std::string read(std::string_view key, std::string_view fallback,
                     std::size_t bufferSize = 255) const;
    /// Writes a setting of this station; false when it could not be stored.
    bool write(std::string_view key, std::string_view value) const;
};

/// The station of a tool with `defaultTitle` and `settingsFile`, started with
/// `commandLine`.
Station identify(const CommandLine& commandLine, std::string_view defaultTitle,
                 std::string_view settingsFile, Underscores underscores = Underscores::ToSpaces);

}  // namespace startup
