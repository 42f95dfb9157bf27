#pragma once

#include <string>
#include <vector>

namespace dialface {

/// What the meter's third command-line token asks for.
struct ChannelOption {
    /// The scan-list index the meter shows.
    int channel = 0;
    /// "-i-1": this meter shows channel 0 and starts one more meter for every
    /// further channel.
    bool group = false;
    /// The line carried a channel option other than −1 (a meter of a group
    /// or one started for a given channel).
    bool given = false;
};

/// Reads token 3 of `tokens` (the command line split at single spaces):
/// when there are at least three tokens and the third begins with "-" and
/// "i" or "I", the rest of it is read leniently as a number v; v = −1 is the
/// group start, any other v gives the channel index v rounded to an integer
/// (halves to even, held within the 16-bit range). Otherwise channel 0.
ChannelOption channelOption(const std::vector<std::string>& tokens);

/// The command lines (argv) of the further meters of a group started with
/// `tokens` on an acquisition of `channels` channels: for j from 1 to
/// channels − 1, { program, "-d" + device, name option, "-i" + j }. The name
/// option is "-n" + token 2 from its third character on, as typed
/// (underscores kept), when token 2 is a name option; any other token 2 is
/// passed as it stands, so that every meter of the group has the station
/// name of the first.
std::vector<std::vector<std::string>> groupCommandLines(const std::string& program,
                                                        const std::string& device,
                                                        const std::vector<std::string>& tokens,
                                                        int channels);

}  // namespace dialface
