#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace expr {

/// Places after the point of the number patterns: "#.#################",
/// "#.################" and "#.###############".
inline constexpr int kValuePlaces = 17;
inline constexpr int kRecorderPlaces = 16;
inline constexpr int kStatisticPlaces = 15;

/// Room that writeNumberText and writeGeneralText need at most.
inline constexpr std::size_t kNumberTextCapacity = 352;

/// A value as an expression takes it: plain decimal, never an exponent, at
/// most `places` digits after the point (0 to 40), trailing zeros dropped,
/// no 0 before the point, the point always written, zero (and any value that
/// rounds to zero) as a lone ".". When the shortest decimal that reads back
/// as the same double fits in `places`, those digits are written (3.3 is
/// "3.3"); otherwise the exact value is rounded once, to nearest, at the last
/// place. Infinities are written "(1/0)" and "(-1/0)" and NaN "(0/0)", so
/// that the text keeps what the value is: an infinity stays a value and a
/// NaN makes the evaluation fail.
std::string numberText(double value, int places);

/// numberText appended to `out`, for callers that reuse a buffer.
void appendNumberText(std::string& out, double value, int places);

/// numberText into [first, first + kNumberTextCapacity); returns the end.
char* writeNumberText(char* first, double value, int places);

/// The value that numberText(value, places) reads back as in an expression:
/// the double nearest to the written decimal, 0 (never −0) where a lone
/// point is written, the value itself where it is infinite or NaN. Computed
/// without text for 0 to 17 places: a value of at least about 2^53 / 10^places
/// in magnitude reads back unchanged (1 or more at 16 and 17 places), and a
/// smaller one is rounded at the last place exactly as its text is.
double readBack(double value, int places);

/// The value that generalText(value) reads back as.
double readBackGeneral(double value);

/// The general decimal form: up to 15 significant digits, plain decimal,
/// never an exponent, trailing zeros and a trailing point dropped, a 0 before
/// the point of a value below 1 (1000 is "1000", 0.5 is "0.5", 0 is "0").
/// Non-finite values as in numberText.
std::string generalText(double value);
char* writeGeneralText(char* first, double value);

/// Replaces every occurrence of the user's decimal mark by ".". The writers
/// above never use any mark but ".", so this is only needed for text that
/// came through the user's number formatting.
void replaceDecimalMark(std::string& text, char decimalMark);

}  // namespace expr
