#include "tools/dialface/core/display.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace dialface {

float toSingle(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isfinite(value) && std::fabs(value) > kMax) {
        // Beyond the largest single: what rounding to single gives there.
        return value > 0 ? std::numeric_limits<float>::infinity()
                         : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

int patternPlaces(double upperEnd, double lowerEnd, bool oneMore) {
    const double a = std::fabs(upperEnd);
    const double b = std::fabs(lowerEnd);
    const double r = b > a ? b : a;
    int places = 4;
    if (r > 0 && std::isfinite(r)) {
        // ln r / ln 10, rounded down, as the meter has always computed it.
        const double k = std::floor(std::log(r) / std::log(10.0));
        if (k >= 0) {
            const double p = 3 - k;
            places = p > 0 ? static_cast<int>(p) + 1 : 0;
        } else {
            places = static_cast<int>(std::min(-k + 6, static_cast<double>(kMaxPlaces)));
        }
    } else if (std::isinf(r)) {
        places = 0;
    }
    if (oneMore) {
        ++places;
    }
    return std::min(places, kMaxPlaces);
}

std::string patternText(int places) {
    return "0." + std::string(static_cast<std::size_t>(std::max(places, 0)), '0');
}

std::string formatValue(double value, int places) {
    if (!std::isfinite(value)) {
        return {};
    }
    places = std::clamp(places, 0, kMaxPlaces);
    // The shortest decimal that reads back as the value, in plain notation
    // (309 digits before the point at most), then rounded at the last place
    // with halves away from zero: 1.2345 shows as 1.235 and 2.5 as 3.
    std::array<char, 400> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                         std::chars_format::fixed);
    if (ec != std::errc{}) {
        return {};
    }
    const std::string_view shortest(buf.data(), static_cast<std::size_t>(end - buf.data()));
    const auto point = shortest.find('.');
    std::string digits(shortest.substr(0, point));  // integer part, then the places
    const std::size_t whole = digits.size();
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : shortest.substr(point + 1);
    for (int i = 0; i < places; ++i) {
        digits += static_cast<std::size_t>(i) < fraction.size()
                      ? fraction[static_cast<std::size_t>(i)]
                      : '0';
    }
    std::size_t intDigits = whole;
    if (static_cast<std::size_t>(places) < fraction.size() &&
        fraction[static_cast<std::size_t>(places)] >= '5') {
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                ++intDigits;
            }
        }
    }
    std::string text;
    if (value < 0) {
        text += '-';  // every negative value, also one that rounds to zero
    }
    text.append(digits, 0, intDigits);
    text += '.';
    text.append(digits, intDigits, std::string::npos);
    return text;
}

std::string counterText(std::int16_t count) {
    // nearbyint rounds halves to even in the default rounding mode.
    const auto v = static_cast<long long>(std::nearbyint((count + 32768.0) / 4.0));
    return " " + std::to_string(v);
}

std::string digitalInputText(std::int16_t count) {
    const int high = ((static_cast<int>(count) & 0xFF00) / 256) & 255;
    std::array<char, 8> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), high, 16);
    (void)ec;  // a byte always fits
    std::string text(buf.data(), end);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; });
    return text;
}

ui::Colour limitColour(double value, bool alarm, float high, float low, const Palette& palette) {
    if (!alarm) {
        return palette.foreground;
    }
    const float v = toSingle(value);
    if (v > high) {
        return palette.highLimit;
    }
    if (v >= low) {
        return palette.foreground;
    }
    return palette.lowLimit;
}

}  // namespace dialface
