#pragma once

#include "common/acquisition/block.h"

namespace expr {

/// Statistics of one channel over the window block, all rows in order, as
/// the tools compute them digit for digit. A channel outside the block or an
/// empty block gives the starting value (min and max) or 0.

/// Starts from the upper end of the channel's range; each smaller value is taken.
double windowMin(const acq::ValueBlock& window, int channel, double upperEnd);
/// Starts from the lower end of the channel's range; each larger value is taken.
double windowMax(const acq::ValueBlock& window, int channel, double lowerEnd);
/// The sum of x / W.
double windowAve(const acq::ValueBlock& window, int channel);
/// The square root of the sum of x² / W.
double windowRms(const acq::ValueBlock& window, int channel);
/// m = (sum of x) / W, then the square root of the sum of (x − m)² / W.
double windowAcRms(const acq::ValueBlock& window, int channel);

/// The digital-input word: the value of `entry` in row `row`, cut to its
/// integer part rounding down; −1 when `entry` is negative (no digital input
/// in the scan list), when the entry or row lies outside the block, or when
/// the value is NaN. Values beyond ±2^53 are limited to that range.
long long digitalWord(const acq::ValueBlock& window, int entry, int row);
/// Bit `bit` (0 to 62) of the word: 1 or 0; −1 in the cases where
/// digitalWord has no word to read.
double digitalBit(const acq::ValueBlock& window, int entry, int row, int bit);

}  // namespace expr
