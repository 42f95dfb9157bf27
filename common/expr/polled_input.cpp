/*
 * Builds a tool cycle's CycleInput from one read of the newest scans. readRangeEnds caches each
 * channel's range ends once per start, and fill then points the input at the block, copies a
 * statistics window when needed, and serves range ends from that cache. A channel outside the
 * cache, including every channel when readRangeEnds was not called, is asked of acquisition at
 * each lookup.
 */
#include "common/expr/polled_input.h"

#include <algorithm>

namespace expr {

int polledScans(const ExpressionState& state, int window) {
    // With depth 3 and window 10 this is 10 under statistics and 4 without; window 2 with
    // statistics still gives 4.
    return state.statistics ? std::max(window, state.depth + 1) : state.depth + 1;
}

void PolledInput::readRangeEnds(acq::AcquisitionControl& acquisition, int channels) {
    const auto n = static_cast<std::size_t>(std::max(channels, 0));
    upperEnds_.assign(n, 0.0);
    lowerEnds_.assign(n, 0.0);
    for (std::size_t c = 0; c < n; ++c) {
        upperEnds_[c] = acquisition.rangeHigh(static_cast<int>(c)).valueOr(0.0);
        lowerEnds_[c] = acquisition.rangeLow(static_cast<int>(c)).valueOr(0.0);
    }
}

void PolledInput::fill(CycleInput& input, const acq::ValueBlock& block, int window,
                       const ExpressionState& state, acq::AcquisitionControl& acquisition) {
    const int scans = block.scans();
    input.newest = &block;
    input.currentRow = scans - 1;
    input.window = &block;
    // With 10 scans, window 4 and 2 channels, the copy starts at value (10 − 4) × 2 = 12, the
    // newest 4 scans.
    if (state.statistics && scans > window) {
        windowBlock_.resize(block.channels(), window);
        const auto from = block.data().subspan(static_cast<std::size_t>(scans - window) *
                                               static_cast<std::size_t>(block.channels()));
        std::copy(from.begin(), from.end(), windowBlock_.data().begin());
        input.window = &windowBlock_;
    }
    input.channelCount = block.channels();
    input.depth = state.depth;
    input.statistics = state.statistics;
    // Captures this and acquisition by reference, so both must outlive the input; a negative c
    // converts to a huge index and goes to acquisition.
    input.upperEnd = [this, &acquisition](int c) {
        return static_cast<std::size_t>(c) < upperEnds_.size()
                   ? upperEnds_[static_cast<std::size_t>(c)]
                   : acquisition.rangeHigh(c).valueOr(0.0);
    };
    input.lowerEnd = [this, &acquisition](int c) {
        return static_cast<std::size_t>(c) < lowerEnds_.size()
                   ? lowerEnds_[static_cast<std::size_t>(c)]
                   : acquisition.rangeLow(c).valueOr(0.0);
    };
}

}  // namespace expr
