/*
 * Turns profile texts into Profile values, evaluates them at a time in seconds, and formats the
 * controller's reply line. parseProfile splits the text at colons, requires every field after the
 * kind to be a finite number, and checks the count of fields for that kind. at gives a constant, a
 * saw-tooth or a sine, and replyLine builds speed and torque through valueText.
 */
#include "platform/dynosim/profile.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace dynosim {

namespace {

// The whole text must be one number: trailing characters, NaN and infinity are rejected, and
// from_chars accepts neither a leading '+' nor leading spaces.
std::optional<double> number(std::string_view text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

}  // namespace

double Profile::at(double t) const {
    switch (kind) {
        case Kind::Constant:
            return a;
        case Kind::Ramp: {
            // phase is the fraction of the current period, in [0, 1) even for a negative t. For
            // ramp:0:100:4 at t = 5, t / seconds is 1.25, so phase is 0.25 and the value is 25.
            const double phase = t / seconds - std::floor(t / seconds);
            return a + (b - a) * phase;
        }
        case Kind::Sine:
            // At t = 0 the value is MID, rising first.
            return a + b * std::sin(2 * std::numbers::pi * t / seconds);
    }
    return a;
}

std::optional<Profile> parseProfile(std::string_view text) {
    std::vector<std::string_view> fields;
    while (true) {
        // Empty fields are kept, so "ramp::1:2" has an empty field that number rejects. A text
        // with no colon, such as "constant", has no values and fails the count check.
        const std::size_t colon = text.find(':');
        fields.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos) {
            break;
        }
        text.remove_prefix(colon + 1);
    }
    std::vector<double> values;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const auto v = number(fields[i]);
        if (!v) {
            return std::nullopt;
        }
        values.push_back(*v);
    }
    Profile p;
    if (fields[0] == "constant" && values.size() == 1) {
        p.kind = Profile::Kind::Constant;
        p.a = values[0];
        return p;
    }
    // The period must be positive. TO may be below FROM, which gives a falling saw-tooth.
    if ((fields[0] == "ramp" || fields[0] == "sine") && values.size() == 3 && values[2] > 0) {
        p.kind = fields[0] == "ramp" ? Profile::Kind::Ramp : Profile::Kind::Sine;
        p.a = values[0];
        p.b = values[1];
        p.seconds = values[2];
        return p;
    }
    return std::nullopt;
}

std::string valueText(double v) {
    // Rounds half away from zero: 0.066 becomes 6.6, then 7, then 0.07.
    double rounded = std::round(v * 100) / 100;
    if (rounded == 0) {
        // A small negative value such as -0.004 rounds to -0.0, which compares equal to 0 and is
        // replaced here.
        rounded = 0;  // no "-0"
    }
    char buf[64];
    // to_chars with no format gives the shortest text that reads back as the same double, so
    // 1500.0 becomes "1500".
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, rounded);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string replyLine(double speed, double torque) {
    std::string line = "S";
    line += valueText(speed);
    line += 'T';
    line += valueText(std::fabs(torque));
    // The sign goes into the letter, not the number: -12.5 gives "T12.5R". -0.004 is below zero,
    // so it gives "T0R", while -0.0 gives "T0L".
    line += torque < 0 ? 'R' : 'L';
    line += "\r\n";
    return line;
}

}  // namespace dynosim
