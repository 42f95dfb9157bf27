#pragma once

#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/block.h"
#include "common/expr/substitution.h"
#include "common/expr/tokens.h"

namespace expr {

/// The scans a polling tool reads in one cycle when one read of the newest
/// scans serves both blocks: D + 1, or the data window W when the
/// statistics flag is set and W is larger.
int polledScans(const ExpressionState& state, int window);

/// What the polling tools with statistics (alarm monitor, meter) share to
/// build a cycle's input from one read of the newest scans: the channels'
/// range ends read once per start, and the window block cut from the read.
class PolledInput {
  public:
    /// Reads the range ends of channels 0 … channels − 1 (once per start).
    void readRangeEnds(acq::AcquisitionControl& acquisition, int channels);

    /// Points `input` at `block`, the newest polledScans() scans: "#" + c and
    /// the history references count back from its newest scan, and with the
    /// statistics flag the window block is its newest `window` scans (copied
    /// here when the block holds more, so `input` is valid until the next
    /// fill). Sets the channel count, depth and statistics flag from `state`
    /// and the range ends from those read; a channel beyond them is asked of
    /// `acquisition` (which must outlive the input's use).
    void fill(CycleInput& input, const acq::ValueBlock& block, int window,
              const ExpressionState& state, acq::AcquisitionControl& acquisition);

  private:
    std::vector<double> upperEnds_;
    std::vector<double> lowerEnds_;
    acq::ValueBlock windowBlock_;
};

}  // namespace expr
