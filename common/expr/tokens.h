#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/expr/suffix_table.h"

namespace expr {

/// Channel numbers run from 0 to this inclusive in every table and check.
inline constexpr int kMaxChannel = 256;
/// History references reach back at most this many scans ("#Z").
inline constexpr int kMaxDepth = 26;

/// What validation learns from a tool's expressions: the statistics flag and
/// the history depth D. Reset when the tool starts; each analysed expression
/// may set the flag and raise the depth, never lower them.
struct ExpressionState {
    bool statistics = false;
    int depth = 0;

    void reset() { *this = ExpressionState{}; }
};

/// What one expression uses.
struct Analysis {
    bool statistics = false;  ///< "#" directly followed by an entry of the suffix table
    int depth = 0;            ///< largest s with "#" + char(64 + s) in it ("#@" is 0, "#Z" 26)
};

Analysis analyse(std::string_view expression, const SuffixTable& table);

/// Analyses `expression` into the tool-wide `state`.
void analyse(std::string_view expression, const SuffixTable& table, ExpressionState& state);

/// The reference check of one expression against `channelCount` channels:
/// true when every "#" belongs to a token that names an existing channel.
/// Runs on a copy: references to channels from `channelCount` up to 256 (in
/// every token form) and numbers written with a leading zero become "####"
/// first, so that the removal of existing references, from the highest
/// channel down, can never half remove them; then the existing references,
/// history references up to `state.depth` ("#@" + c included), "#@" and,
/// with the statistics flag, the statistics and digital-input tokens are
/// removed; any "#" left fails. Digital-input bit numbers above 7 are reported.
bool referenceCheck(std::string_view expression, const ExpressionState& state, int channelCount,
                    const SuffixTable& table);

/// Sets `out` to "#" + `form` + `number`, reusing its storage.
void tokenText(std::string& out, std::string_view form, int number);

/// Replaces every occurrence of `pattern` (not empty) by `replacement`,
/// scanning left to right past each replacement; returns the count.
std::size_t replaceAll(std::string& text, std::string_view pattern, std::string_view replacement);

/// Replaces every "#@" that no digit follows (the sample-rate token) by
/// `replacement`; "#@" followed by a channel number is a channel reference.
std::size_t replaceRateToken(std::string& text, std::string_view replacement);

inline constexpr std::string_view kChannelsNotFoundPrefix = "Channel(s) not found in Lumbex (";
inline constexpr std::string_view kTrialFailedMessage =
    "Failed to evaluate the equation. Please fix the error and start again";

/// "Channel(s) not found in Lumbex (" + expression as typed + ")".
std::string channelsNotFoundMessage(std::string_view expression);

}  // namespace expr
