#pragma once

#include <cstdint>

/// Conversion of calculated values to the 16-bit counts of a calculated channel.
namespace recording {

inline constexpr std::int16_t kTopCount = 32764;
inline constexpr std::int16_t kBottomCount = -32768;

/// How a slot's range maps onto counts: Max and Min land on +32768 and -32768.
struct CountScaling {
    double mid = 0;    ///< (Max + Min) / 2
    double scale = 1;  ///< 65536 / (Max - Min)
};

CountScaling scalingFor(double max, double min);

/// floor((v - mid) * scale) with its two low bits cleared, limited to
/// -32768 ... 32764. Total over every double: whatever the value or the range,
/// the result is a valid count; a product that is not a number (NaN in, or an
/// infinite range meeting a zero distance) gives the bottom count -32768.
std::int16_t toCount(double value, const CountScaling& scaling);

/// The engineering value a count of an output channel with range max ... min stands for.
double countValue(std::int16_t count, double max, double min);

}  // namespace recording
