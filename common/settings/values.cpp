/*
 * Implements the settings value conversions on plain ASCII rules. Local helpers skip blanks, read
 * hex digits and parse an unsigned numeric prefix with std::from_chars. The public readers add
 * sign handling, fallbacks and whole-text checks on top of those helpers. leadingNumber and
 * toBoolOrNumber share unsignedPrefix, and toNumber and toNumberOrHex build on leadingNumber and
 * fromHex. The writers produce the same forms that the readers take back.
 */
#include "common/settings/values.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace settings {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view skipBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view trim(std::string_view s) {
    s = skipBlanks(s);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

int hexDigit(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads the unsigned numeric part at the start of `s` (digits, one ".", an
// exponent when digits follow it); `used` tells how many characters it took,
// 0 when there is no number.
double unsignedPrefix(std::string_view s, std::size_t& used) {
    used = 0;
    // A number must begin with a digit, or with "." followed by a digit. This turns away "inf",
    // "nan", a lone "." and a second sign (such as the "-5" left over from "--5") before
    // from_chars could take them.
    bool leadingDigit = !s.empty() && isDigit(s.front());
    bool pointDigit = s.size() >= 2 && s[0] == '.' && isDigit(s[1]);
    if (!leadingDigit && !pointDigit) {
        return 0.0;
    }
    double value = 0.0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars takes the longest match and stops before an exponent that has no digits, so
    // "12abc" uses 2 characters and "1e" uses 1.
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // This is set before the error checks because, on result_out_of_range, ptr still marks the end
    // of the matched text, and the exponent test below reads that text.
    used = static_cast<std::size_t>(ptr - first);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: decide by the exponent's sign.
        std::string_view digits = s.substr(0, used);
        std::size_t e = digits.find_first_of("eE");
        bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        // So "1e999" gives infinity and "1e-999" gives 0.
        return tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc{}) {
        used = 0;
        return 0.0;
    }
    return value;
}

}  // namespace

std::string numberedKey(std::string_view key, int index) {
    std::string k(key);
    k += std::to_string(index);
    return k;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'a' && x <= 'z') {
            x = static_cast<char>(x - 'a' + 'A');
        }
        char y = b[i];
        if (y >= 'a' && y <= 'z') {
            y = static_cast<char>(y - 'a' + 'A');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

std::optional<double> leadingNumber(std::string_view text) {
    std::string_view s = skipBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::size_t used = 0;
    double value = unsignedPrefix(s, used);
    // A sign alone, as in "-" or "+x", is no number.
    if (used == 0) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

double toNumber(std::string_view text) {
    return leadingNumber(text).value_or(0.0);
}

std::optional<std::int32_t> fromHex(std::string_view text) {
    std::string_view s = skipBlanks(text);
    if (s.size() < 2 || s[0] != '&' || (s[1] != 'H' && s[1] != 'h')) {
        return std::nullopt;
    }
    s.remove_prefix(2);
    std::uint32_t value = 0;
    // Digits go into 32 unsigned bits, so past eight digits only the last eight remain:
    // "&H123456789&" reads as 0x23456789, and "&H&" with no digits reads as 0.
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0) {
            break;
        }
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return static_cast<std::int32_t>(value);
}

double toNumberOrHex(std::string_view text) {
    // A text starting with "&H" never falls back to toNumber, so "&Hxyz" is 0.
    if (auto hex = fromHex(text)) {
        return *hex;
    }
    return toNumber(text);
}

std::string hexText(std::uint32_t value) {
    char digits[16];
    // to_chars writes lower-case digits without leading zeros; after the loop below, 0 gives
    // "&H0&" and 255 gives "&HFF&".
    auto [ptr, ec] = std::to_chars(digits, digits + sizeof digits, value, 16);
    (void)ec;  // eight hex digits always fit
    std::string out = "&H";
    for (const char* p = digits; p != ptr; ++p) {
        char c = *p;
        out += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    out += '&';
    return out;
}

bool toBool(std::string_view text) {
    // No blanks are trimmed here, so " True" is false, while toBoolOrNumber reads it as true.
    return equalsIgnoringCase(text, "TRUE");
}

std::optional<bool> toBoolOrNumber(std::string_view text) {
    std::string_view s = trim(text);
    if (equalsIgnoringCase(s, "TRUE")) {
        return true;
    }
    if (equalsIgnoringCase(s, "FALSE")) {
        return false;
    }
    std::string_view digits = s;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    std::size_t used = 0;
    double value = unsignedPrefix(digits, used);
    // The number must fill the whole trimmed text: " 2 " is true and "0.0" is false, while
    // "12abc", "1e" and "-" give nothing.
    if (used == 0 || used != digits.size()) {
        return std::nullopt;
    }
    return value != 0.0;
}

std::string_view boolText(bool value) {
    return value ? "True" : "False";
}

std::string_view checkText(bool checked) {
    return checked ? "1" : "0";
}

std::string integerText(long long value, bool blankIfNonNegative) {
    char buf[32];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;  // a long long always fits
    std::string out;
    if (blankIfNonNegative && value >= 0) {
        out += ' ';
    }
    out.append(buf, ptr);
    return out;
}

}  // namespace settings
