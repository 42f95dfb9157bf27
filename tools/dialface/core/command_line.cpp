/*
 * Reads a meter's channel option from its third command-line token, and builds the argument lists
 * for starting the further meters of a group, one per channel after channel 0, each carrying the
 * same device and name token.
 */
#include "tools/dialface/core/command_line.h"

#include <cmath>

#include "common/settings/values.h"

namespace dialface {

namespace {

bool isOption(const std::string& token, char lower) {
    // Subtracting 32 gives the upper-case ASCII letter, so both "-i" and "-I" match. A token
    // shorter than two characters never matches.
    return token.size() >= 2 && token[0] == '-' &&
           (token[1] == lower || token[1] == static_cast<char>(lower - 32));
}

}  // namespace

ChannelOption channelOption(const std::vector<std::string>& tokens) {
    ChannelOption option;
    if (tokens.size() < 3 || !isOption(tokens[2], 'i')) {
        return option;
    }
    // "-i3" reads the text "3", giving 3.
    const double v = settings::toNumber(std::string_view(tokens[2]).substr(2));
    if (v == -1.0) {
        option.group = true;
        return option;
    }
    // Any value other than −1 counts as given, even one that leaves the channel at 0.
    option.given = true;
    const double r = std::nearbyint(v);
    if (std::isnan(r)) {
        return option;
    }
    // "-i2.5" gives 2 with halves to even, and "-i40000" is held at 32767.
    option.channel = static_cast<int>(std::fmin(std::fmax(r, -32768.0), 32767.0));
    return option;
}

std::vector<std::vector<std::string>> groupCommandLines(const std::string& program,
                                                        const std::string& device,
                                                        const std::vector<std::string>& tokens,
                                                        int channels) {
    std::vector<std::vector<std::string>> lines;
    std::string name;
    if (tokens.size() >= 2) {
        // "-Nlab" becomes "-nlab"; with fewer than two tokens the name argument is empty.
        name = isOption(tokens[1], 'n') ? "-n" + tokens[1].substr(2) : tokens[1];
    }
    // Starting at j = 1 leaves channel 0 to this meter; one channel or fewer gives no lines.
    for (int j = 1; j < channels; ++j) {
        lines.push_back({program, "-d" + device, name, "-i" + std::to_string(j)});
    }
    return lines;
}

}  // namespace dialface
