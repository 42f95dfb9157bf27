// The processor an opening process is pinned to: a pure function of the
// instance tag and the process's affinity mask, so that copies of the library
// under different tags spread over the processors the process may use.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv {

/// Number of set bits of a mask.
constexpr int setBits(std::uint32_t mask) {
    int k = 0;
    for (; mask != 0; mask &= mask - 1) {
        ++k;
    }
    return k;
}

/// The single-processor mask chosen for `tag` (three characters) among the
/// processors of `affinity`: with k processors, n = (10 x c2 + c3 - 528)
/// modulo k, c2 and c3 the character codes of the tag's second and third
/// characters (for digits simply their two-digit number modulo k), and the
/// n-th set bit of `affinity` counting from 0. One processor or none gives
/// n = 0; a negative n (a tag of characters below '0') gives mask 1, and so
/// does an affinity without the n-th bit (an empty one).
constexpr std::uint32_t chooseProcessor(std::string_view tag, std::uint32_t affinity) {
    const int k = setBits(affinity);
    int n = 0;
    if (k > 1) {
        const int c2 = tag.size() > 1 ? static_cast<unsigned char>(tag[1]) : '0';
        const int c3 = tag.size() > 2 ? static_cast<unsigned char>(tag[2]) : '0';
        n = (10 * c2 + c3 - 528) % k;  // the remainder keeps the sign of the dividend
    }
    if (n < 0) {
        return 1;
    }
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((affinity & bit) != 0 && n-- == 0) {
            return bit;
        }
    }
    return 1;
}

}  // namespace kv
