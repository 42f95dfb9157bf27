/*
 * Computes per-channel summaries of one acquisition block (minimum, maximum, mean, root mean
 * square, and root mean square about the mean) and reads digital-input words and bits from a
 * single cell. Each function first checks the channel with hasChannel and returns a fixed fallback
 * instead of failing. The two digital readers share wordAt, which turns one stored double into a
 * bounded integer.
 */
#include "common/expr/statistics.h"

#include <cmath>

namespace expr {
namespace {

bool hasChannel(const acq::ValueBlock& b, int channel) {
    return channel >= 0 && channel < b.channels();
}

}  // namespace

double windowMin(const acq::ValueBlock& window, int channel, double upperEnd) {
    // Seeding with the range end means that when every sample lies above it, upperEnd itself comes
    // back: upperEnd 10 with samples 12 and 15 gives 10.
    double m = upperEnd;
    if (!hasChannel(window, channel)) {
        return m;
    }
    for (int s = 0; s < window.scans(); ++s) {
        const double x = window.at(channel, s);
        if (x < m) {
            m = x;
        }
    }
    return m;
}

double windowMax(const acq::ValueBlock& window, int channel, double lowerEnd) {
    double m = lowerEnd;
    if (!hasChannel(window, channel)) {
        return m;
    }
    for (int s = 0; s < window.scans(); ++s) {
        const double x = window.at(channel, s);
        if (x > m) {
            m = x;
        }
    }
    return m;
}

double windowAve(const acq::ValueBlock& window, int channel) {
    if (!hasChannel(window, channel) || window.scans() == 0) {
        return 0.0;
    }
    const double w = window.scans();
    double sum = 0.0;
    for (int s = 0; s < window.scans(); ++s) {
        // Each sample is divided by W before it is added, not the sum afterwards: samples 2, 4 and
        // 6 give 2/3 + 4/3 + 6/3 = 4.
        sum += window.at(channel, s) / w;
    }
    return sum;
}

double windowRms(const acq::ValueBlock& window, int channel) {
    if (!hasChannel(window, channel) || window.scans() == 0) {
        return 0.0;
    }
    const double w = window.scans();
    double sum = 0.0;
    for (int s = 0; s < window.scans(); ++s) {
        const double x = window.at(channel, s);
        sum += x * x / w;
    }
    return std::sqrt(sum);
}

double windowAcRms(const acq::ValueBlock& window, int channel) {
    if (!hasChannel(window, channel) || window.scans() == 0) {
        return 0.0;
    }
    const double w = window.scans();
    double total = 0.0;
    for (int s = 0; s < window.scans(); ++s) {
        total += window.at(channel, s);
    }
    const double m = total / w;
    double sum = 0.0;
    // This second pass can run only once the mean is known: samples 1 and 3 give m = 2, deviations
    // −1 and 1, a sum of 0.5 + 0.5 = 1, and a result of 1.
    for (int s = 0; s < window.scans(); ++s) {
        const double d = window.at(channel, s) - m;
        sum += d * d / w;
    }
    return std::sqrt(sum);
}

namespace {

// The word, or nothing when there is no digital input or no value to read.
bool wordAt(const acq::ValueBlock& window, int entry, int row, long long& word) {
    if (entry < 0 || !hasChannel(window, entry) || row < 0 || row >= window.scans()) {
        return false;
    }
    constexpr double kLimit = 9007199254740992.0;  // 2^53
    const double x = window.at(entry, row);
    if (std::isnan(x)) {
        return false;
    }
    // Rounds toward minus infinity, so 5.7 gives 5 and −0.5 gives −1. Clamping at 2^53 keeps the
    // cast to long long in range.
    const double v = std::floor(x);
    if (v >= kLimit) {
        word = static_cast<long long>(kLimit);
    } else if (v <= -kLimit) {
        word = -static_cast<long long>(kLimit);
    } else {
        word = static_cast<long long>(v);
    }
    return true;
}

}  // namespace

long long digitalWord(const acq::ValueBlock& window, int entry, int row) {
    long long word = 0;
    return wordAt(window, entry, row, word) ? word : -1;
}

double digitalBit(const acq::ValueBlock& window, int entry, int row, int bit) {
    long long word = 0;
    if (!wordAt(window, entry, row, word)) {
        return -1.0;
    }
    // An out-of-range bit number reads as 0, so −1 still means only that there is no word; the
    // upper limit also keeps 1LL << bit below the sign bit.
    if (bit < 0 || bit > 62) {
        return 0.0;
    }
    // With word 5 (binary 101), bit 2 gives 1 and bit 1 gives 0.
    return (word & (1LL << bit)) != 0 ? 1.0 : 0.0;
}

}  // namespace expr
