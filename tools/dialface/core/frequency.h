#pragma once

#include "common/acquisition/block.h"

namespace dialface {

/// The meter's "freq" statistic of `channel` over the window block: the mean
/// period of the signal in scans, turned into cycles per second with
/// `sampleRate`.
///
/// The band is the window's mean ± (max − min) / 100. A state machine walks
/// the scans from the second on. Until the signal has been seen outside the
/// band (state 0) the scan at hand decides the starting side: above the band
/// counts whole periods from one downward crossing of the lower threshold to
/// the next, below it from one upward crossing of the upper threshold to the
/// next. A window whose first scan lies inside the band therefore still
/// counts once the signal leaves it. Fewer than one whole period (a constant
/// signal, a window of one scan) gives 0.
double frequency(const acq::ValueBlock& window, int channel, double sampleRate);

}  // namespace dialface
