/*
 * Validates calculated-channel expressions written with '#' tokens, and rewrites tokens in them.
 * analyse() notes whether statistics suffixes occur and how deep the history letters reach, and
 * its second overload folds that into an ExpressionState. referenceCheck() then uses that state
 * and the channel count on a copy of the expression: it guards out-of-range references, erases
 * valid ones, and fails on any '#' left. tokenText() and replaceAll() are the shared building
 * blocks.
 */
#include "common/expr/tokens.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace expr {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char letter(int s) {
    return static_cast<char>(64 + s);
}

// Allows 0 to kMaxChannel + 1, so a count of 257 or more still makes channel 256 the last valid
// one.
int clampCount(int channelCount) {
    return std::clamp(channelCount, 0, kMaxChannel + 1);
}

// Replaces every "#" + form + number by `replacement`.
void replaceToken(std::string& text, std::string_view form, int number,
                  std::string_view replacement) {
    std::string token;
    tokenText(token, form, number);
    replaceAll(text, token, replacement);
}

// Length of the token form after the "#" at `pos` (a suffix, a letter or "@",
// or nothing) when a digit follows it.
std::size_t formLength(std::string_view text, std::size_t pos, const SuffixTable& table) {
    // The longest suffix followed by a digit wins; for "#digx3", "dig" is rejected because 'x'
    // follows it, so the result is 4. A letter is tried only when no suffix matched, and 0 means
    // the number follows "#" directly.
    const std::string_view after = text.substr(pos + 1);
    std::size_t best = 0;
    for (const Suffix& s : table.entries()) {
        if (s.text.size() > best && after.size() > s.text.size() &&
            after.substr(0, s.text.size()) == s.text && isDigit(after[s.text.size()])) {
            best = s.text.size();
        }
    }
    if (best == 0 && after.size() > 1 && after[0] >= '@' && after[0] <= 'Z' && isDigit(after[1])) {
        best = 1;
    }
    return best;
}

// A channel or bit number written with a leading zero ("#01", "#A007") would
// be read as channel 0 followed by more digits; such a token becomes "####".
void guardLeadingZeros(std::string& text, const SuffixTable& table) {
    for (std::size_t pos = text.find('#'); pos != std::string::npos;
         pos = text.find('#', pos + 1)) {
        // digits indexes the first digit of the number. For "#A07", "#A0" becomes "####" and the
        // "7" is left, so no valid channel can match.
        const std::size_t digits = pos + 1 + formLength(text, pos, table);
        if (digits + 1 < text.size() && text[digits] == '0' && isDigit(text[digits + 1])) {
            text.replace(pos, digits + 1 - pos, "####");
            pos += 3;
        }
    }
}

// Whether "#" + form followed by a digit occurs.
bool hasForm(std::string_view text, std::string_view form) {
    // With an empty form this is true for any '#' directly followed by a digit.
    for (std::size_t pos = text.find('#'); pos != std::string_view::npos;
         pos = text.find('#', pos + 1)) {
        const std::string_view after = text.substr(pos + 1);
        if (after.size() > form.size() && after.substr(0, form.size()) == form &&
            isDigit(after[form.size()])) {
            return true;
        }
    }
    return false;
}

}  // namespace

Analysis analyse(std::string_view expression, const SuffixTable& table) {
    Analysis a;
    for (std::size_t pos = expression.find('#'); pos != std::string_view::npos;
         pos = expression.find('#', pos + 1)) {
        const std::string_view after = expression.substr(pos + 1);
        for (const Suffix& s : table.entries()) {
            // Only the prefix is compared and no digit needs to follow, so "#max" alone already
            // sets the flag.
            if (!s.text.empty() && after.substr(0, s.text.size()) == s.text) {
                a.statistics = true;
            }
        }
        if (!after.empty() && after[0] >= '@' && after[0] <= 'Z') {
            a.depth = std::max(a.depth, after[0] - 64);
        }
    }
    return a;
}

void analyse(std::string_view expression, const SuffixTable& table, ExpressionState& state) {
    const Analysis a = analyse(expression, table);
    state.statistics = state.statistics || a.statistics;
    state.depth = std::max(state.depth, a.depth);
}

bool referenceCheck(std::string_view expression, const ExpressionState& state, int channelCount,
                    const SuffixTable& table) {
    const int n = clampCount(channelCount);
    const int depth = std::clamp(state.depth, 0, kMaxDepth);
    std::string copy(expression);
    constexpr std::string_view kGuard = "####";

    // Turning a reference into "####" fails the check whatever else happens,
    // so each form's guard pass runs only when the form occurs at all.
    const auto guard = [&](std::string_view form, int from) {
        if (!hasForm(copy, form)) {
            return;
        }
        // Descending, so a longer number such as "#120" is guarded whole before "#12" could match
        // its start.
        for (int c = kMaxChannel; c >= from; --c) {
            replaceToken(copy, form, c, kGuard);
        }
    };
    guardLeadingZeros(copy, table);
    guard("", n);
    for (int s = depth; s >= 0; --s) {
        const char l = letter(s);
        guard(std::string_view(&l, 1), n);
    }
    if (state.statistics) {
        for (const Suffix& s : table.entries()) {
            // Bit numbers of the digital-input tokens run from 0 to 7.
            guard(s.text, s.perChannel() ? n : 8);
        }
    }

    // Descending again: with n = 13, "#12" is erased whole before "#1" runs, so "#1" cannot strip
    // its start and leave a stray "2".
    for (int c = n - 1; c >= 0; --c) {
        replaceToken(copy, "", c, "");
    }
    for (int c = n - 1; c >= 0; --c) {
        for (int s = depth; s >= 0; --s) {
            const char l = letter(s);
            replaceToken(copy, std::string_view(&l, 1), c, "");
        }
    }
    // This runs after the history loop, which has already removed "#@3" as a reference; a bare
    // "#@" left here is the sample-rate token.
    replaceAll(copy, "#@", "");
    if (state.statistics) {
        for (int c = n - 1; c >= 0; --c) {
            for (const Suffix& s : table.entries()) {
                if (s.perChannel()) {
                    replaceToken(copy, s.text, c, "");
                }
            }
        }
        for (const Suffix& s : table.entries()) {
            if (!s.perChannel() && !s.text.empty()) {
                // Digital-input tokens are erased by prefix only; their bit number, limited to 0
                // to 7 by the guard, stays behind as plain digits.
                replaceAll(copy, "#" + s.text, "");
            }
        }
    }
    return copy.find('#') == std::string::npos;
}

void tokenText(std::string& out, std::string_view form, int number) {
    std::array<char, 16> digits;
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    out.assign(1, '#');
    out.append(form);
    out.append(digits.data(), end);
}

std::size_t replaceAll(std::string& text, std::string_view pattern, std::string_view replacement) {
    // An empty pattern would match at every position, so nothing is replaced.
    if (pattern.empty()) {
        return 0;
    }
    std::size_t count = 0;
    for (std::size_t pos = text.find(pattern); pos != std::string::npos;
         pos = text.find(pattern, pos)) {
        text.replace(pos, pattern.size(), replacement);
        // Searching resumes after the inserted text, so a replacement that contains the pattern is
        // never rescanned.
        pos += replacement.size();
        ++count;
    }
    return count;
}

std::size_t replaceRateToken(std::string& text, std::string_view replacement) {
    std::size_t count = 0;
    for (std::size_t pos = text.find("#@"); pos != std::string::npos; pos = text.find("#@", pos)) {
        // For "#@+#@3" only the first "#@" is replaced and the count is 1.
        if (pos + 2 < text.size() && isDigit(text[pos + 2])) {
            pos += 2;
            continue;
        }
        text.replace(pos, 2, replacement);
        pos += replacement.size();
        ++count;
    }
    return count;
}

std::string channelsNotFoundMessage(std::string_view expression) {
    std::string m(kChannelsNotFoundPrefix);
    m.append(expression);
    m.push_back(')');
    return m;
}

}  // namespace expr
