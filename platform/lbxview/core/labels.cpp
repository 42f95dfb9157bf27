/*
 * Formats label numbers and picks tick spacing: labelNumber spells out non-finite values and
 * otherwise uses to_chars in general format, and tickSpacing rounds a wanted spacing up to 1, 2 or
 * 5 times a power of ten.
 */
#include "platform/lbxview/core/labels.h"

#include <charconv>
#include <cmath>

namespace lbxview {

std::string labelNumber(double value, int digits) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    }
    if (std::abs(value) < 1e-300) {
        value = 0;  // no "-0"
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
    return {buf, r.ptr};
}

double tickSpacing(double minimum) {
    if (!(minimum > 0) || !std::isfinite(minimum)) {
        return 1;
    }
    const double decade = std::pow(10.0, std::floor(std::log10(minimum)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        // The tiny tolerance keeps a minimum that is already such a value, apart from rounding
        // noise, from jumping to the next step.
        if (m * decade >= minimum * (1 - 1e-12)) {
            return m * decade;
        }
    }
    return 10 * decade;
}

}  // namespace lbxview
