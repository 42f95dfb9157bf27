/*
 * Splits a command line at single spaces and takes the device and name options only from the first
 * two tokens. parseArguments first joins argv back into one line, so an argument that contained
 * spaces is split again.
 */
#include "common/startup/command_line.h"

#include <algorithm>

namespace startup {
namespace {

// "-x…" with x either letter of `option`: the rest of the token.
std::optional<std::string> optionValue(const std::string& token, char lowerOption) {
    // A lone "-", or a token not starting with "-", is no option; "-d" alone gives an empty value,
    // not nothing.
    if (token.size() < 2 || token[0] != '-') {
        return std::nullopt;
    }
    const char c = token[1];
    // lowerOption - 'a' + 'A' is its upper-case letter, so 'd' accepts both "-d" and "-D".
    if (c != lowerOption && c != lowerOption - 'a' + 'A') {
        return std::nullopt;
    }
    return token.substr(2);
}

}  // namespace

CommandLine parseCommandLine(std::string_view line) {
    CommandLine cl;
    if (!line.empty()) {
        std::size_t start = 0;
        for (;;) {
            // Each space ends a token, so "a  b" gives "a", "", "b", and a trailing space adds an
            // empty last token.
            std::size_t blank = line.find(' ', start);
            if (blank == std::string_view::npos) {
                cl.tokens.emplace_back(line.substr(start));
                break;
            }
            cl.tokens.emplace_back(line.substr(start, blank - start));
            start = blank + 1;
        }
    }
    if (!cl.tokens.empty()) {
        cl.device = optionValue(cl.tokens[0], 'd');
    }
    if (cl.tokens.size() >= 2) {
        cl.name = optionValue(cl.tokens[1], 'n');
    }
    return cl;
}

std::string CommandLine::stationName(std::string_view defaultTitle, Underscores underscores) const {
    if (!name) {
        return std::string(defaultTitle);
    }
    std::string result = *name;
    if (underscores == Underscores::ToSpaces) {
        // Only the returned copy changes; `name` keeps its underscores.
        std::replace(result.begin(), result.end(), '_', ' ');
    }
    return result;
}

std::string joinArguments(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

CommandLine parseArguments(int argc, const char* const* argv) {
    return parseCommandLine(joinArguments(argc, argv));
}

}  // namespace startup
