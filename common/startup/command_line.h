#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace startup {

/// Whether "_" in the name option becomes a space (most tools) or stays.
enum class Underscores { ToSpaces, Keep };

/// A tool's command line. Only two positions carry the common options: a
/// first token "-d…"/"-D…" selects the device, a second token "-n…"/"-N…"
/// names the station; a name option anywhere else is not one. Tools that
/// take further tokens read them from `tokens`.
struct CommandLine {
    /// The line split at single spaces: two blanks in a row give an empty
    /// token, an empty line gives none.
    std::vector<std::string> tokens;
    /// The rest of token 1 after "-d", when token 1 is a device option.
    std::optional<std::string> device;
    /// The rest of token 2 after "-n", unchanged, when token 2 is a name option.
    std::optional<std::string> name;

    /// The station name: the name option (with "_" made spaces unless the
    /// tool keeps them) or, without one, the tool's default title.
    std::string stationName(std::string_view defaultTitle,
                            Underscores underscores = Underscores::ToSpaces) const;
};

/// Parses a command line as the platform hands it over, one string.
CommandLine parseCommandLine(std::string_view line);

/// The command line that argv stands for: the arguments after the program
/// name joined with single blanks.
std::string joinArguments(int argc, const char* const* argv);

/// parseCommandLine(joinArguments(argc, argv)).
CommandLine parseArguments(int argc, const char* const* argv);

}  // namespace startup
