#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The value conventions of settings texts, in one place. None of these look
/// at the user's locale: the decimal mark of a stored number is always ".".
namespace settings {

/// A number read leniently: leading blanks are skipped and the longest
/// leading numeric prefix is taken (sign, digits, one ".", an exponent when
/// digits follow it); text without one reads as 0. "12abc" is 12, " -1.5e2x"
/// is -150, "abc" and "" are 0. Magnitudes beyond a double give ±infinity.
double toNumber(std::string_view text);

/// The number toNumber() reads, or nothing when the text has no numeric
/// prefix ("abc", "", "-", "."): for texts where a missing number is not 0.
std::optional<double> leadingNumber(std::string_view text);

/// Hexadecimal in the "&H…&" form: after leading blanks, "&H" (any case) and
/// the hex digits up to the first other character (normally the closing "&"),
/// taken as a 32-bit two's-complement value, so "&HFF&" is 255 and
/// "&H8000000F&" is -2147483633. Nothing when the text does not start with "&H".
std::optional<std::int32_t> fromHex(std::string_view text);

/// fromHex() when the text starts with "&H", else toNumber(); for the settings
/// that accept either form.
double toNumberOrHex(std::string_view text);

/// "&H" + upper-case hex digits + "&", the form of the hexadecimal defaults.
std::string hexText(std::uint32_t value);

/// A per-row or per-slot key: `key` followed by the number ("MathExpression3").
std::string numberedKey(std::string_view key, int index);

/// Whether two texts are equal when ASCII letters are compared without case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

/// A stored boolean: true exactly when the value, upper-cased, is "TRUE".
bool toBool(std::string_view text);

/// The platform's boolean conversion: "true" or "false" in any case, or a
/// number (0 false, anything else true); surrounding blanks ignored. Nothing
/// for any other text.
std::optional<bool> toBoolOrNumber(std::string_view text);

/// "True" or "False", as booleans are written.
std::string_view boolText(bool value);

/// "0" or "1", as check-box states are written.
std::string_view checkText(bool checked);

/// An integer in decimal; with `blankIfNonNegative` a non-negative number gets
/// one leading blank (" 5", "-5"), as several tools write their numbers.
std::string integerText(long long value, bool blankIfNonNegative = false);

}  // namespace settings
