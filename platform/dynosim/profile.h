#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dynosim {

/// A quantity over time: "constant:V", "ramp:FROM:TO:SECONDS" (a saw-tooth
/// that starts again at FROM every SECONDS) or "sine:MID:AMPLITUDE:PERIOD".
struct Profile {
    enum class Kind { Constant, Ramp, Sine };
    Kind kind = Kind::Constant;
    double a = 0;  ///< the value, FROM, or MID
    double b = 0;  ///< TO, or AMPLITUDE
    double seconds = 1;

    double at(double t) const;
};

/// Nothing for a malformed text (unknown kind, a bad number, a period that is
/// not positive).
std::optional<Profile> parseProfile(std::string_view text);

/// A value as the controller prints it: rounded to two places, shortest form
/// ("1500", "12.5", "0.07").
std::string valueText(double v);

/// The reply line for a speed and a torque: "S<speed>T<|torque|><L|R>" and
/// CR LF; a negative torque is printed with "R", any other with "L".
std::string replyLine(double speed, double torque);

}  // namespace dynosim
