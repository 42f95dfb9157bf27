#pragma once

#include <string>

namespace lbxview {

/// A number for a label: at most `digits` significant digits, the shortest
/// form, a decimal point whatever the locale.
std::string labelNumber(double value, int digits = 6);

/// The spacing of axis ticks: the smallest 1, 2 or 5 times a power of ten
/// that is at least `minimum` (which must be positive and finite).
double tickSpacing(double minimum);

}  // namespace lbxview
