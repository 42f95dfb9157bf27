#include "common/recording/count.h"

#include <cmath>

namespace recording {

CountScaling scalingFor(double max, double min) {
    return {(max + min) / 2, 65536 / (max - min)};
}

std::int16_t toCount(double value, const CountScaling& scaling) {
    const double x = (value - scaling.mid) * scaling.scale;
    // Written so that NaN fails both range tests and lands on the bottom count
    // instead of reaching the integer conversion.
    if (!(x >= -32768.0)) {
        return kBottomCount;
    }
    if (x > 32764.0) {
        return kTopCount;
    }
    const auto whole = static_cast<std::int32_t>(std::floor(x));
    return static_cast<std::int16_t>(whole & ~std::int32_t{3});
}

double countValue(std::int16_t count, double max, double min) {
    return (max - min) / 65536 * count + (max + min) / 2;
}

}  // namespace recording
