#pragma once

#include <cstdint>
#include <string>

#include "common/ui/dialogs.h"

/// How the meter writes and colours its number.
namespace dialface {

/// The most places after the point a display pattern has: a range narrower
/// than 1e-34 would ask for more, and the label could not show them anyway.
inline constexpr int kMaxPlaces = 40;

/// The places after the point of the display pattern built from a channel's
/// range ends: r is the larger magnitude of the two, K = floor(ln r / ln 10)
/// (so K = 2 for r = 1000, where the quotient falls just below 3). K >= 0:
/// p = 3 - K, p + 1 places when p > 0, else none; K < 0: |K| + 6 places.
/// `oneMore` (physical channel 999) adds one place. When r is 0 or not a
/// number (both ends 0, or a range that could not be read) the pattern is
/// that of K = 0, four places: the widest that a range of ordinary size gets.
int patternPlaces(double upperEnd, double lowerEnd, bool oneMore);

/// The pattern as a number format text: "0." followed by `places` zeros.
std::string patternText(int places);

/// `value` written with a pattern of `places` zeros after the point: at
/// least one digit before the point, exactly `places` decimals, the shortest
/// decimal of the value rounded at the last place with halves away from zero
/// (1.2345 gives 1.235 with three places), the point always written ("1235." for no places), a
/// minus sign for negative values (none when the text rounds to zero). Never an exponent and never
/// the user's locale. A value that is not finite gives nothing: the caller decides what to show.
std::string formatValue(double value, int places);

/// A counter input's label: round((count + 32768) / 4), halves to even,
/// after one blank (" 100").
std::string counterText(std::int16_t count);

/// The digital input's label: the count's high byte in upper-case
/// hexadecimal without leading zeros ("A5", "0").
std::string digitalInputText(std::int16_t count);

/// `value` rounded to single precision; beyond the largest single it is an
/// infinity of its sign, as the rounding gives.
float toSingle(double value);

/// The colours the number can take.
struct Palette {
    ui::Colour foreground = 0;
    ui::Colour highLimit = 0xFF;
    ui::Colour lowLimit = 0xFF0000;
};

/// The text colour of `value`. With the alarm on, the value rounded to single
/// precision is compared with the single-precision limits: above the high
/// limit gives the high-limit colour, otherwise at or above the low limit the
/// foreground, otherwise the low-limit colour. With the alarm off: the
/// foreground.
ui::Colour limitColour(double value, bool alarm, float high, float low, const Palette& palette);

}  // namespace dialface
