#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/acquisition/block.h"

/// The engineering values of one block with the look-back history before it.
namespace recording {

/// Two alternating buffers of engineering values. Each block is converted
/// into the buffer the previous block did not use, behind the previous
/// block's last `depth` scans, so that a look-back of up to `depth` scans
/// reaches across the block boundary. Before the first block of a run the
/// history reads 0.
///
/// Layout: a value block (channel, position) whose position depth + s holds
/// scan s of the block and positions 0 ... depth - 1 the scans before it in
/// time order, so that it serves as the newest block of an expression's
/// cycle input with the current row at depth + s.
class HistoryBuffers {
  public:
    /// Starts a run: both buffers zero, no previous block.
    void reset(int channels, int depth);

    /// Converts `counts` (channels 0 ... channels - 1) into the buffer not
    /// used by the previous block, for the channels marked in `wanted`;
    /// `slopes` and `intercepts` give each channel's scale. Then this buffer
    /// becomes the previous one for the next block.
    void load(const acq::CountBlock& counts, std::span<const std::uint8_t> wanted,
              std::span<const double> slopes, std::span<const double> intercepts);

    /// Positions of the current block: depth + scans.
    int length() const { return buffer_[current_].scans(); }
    int depth() const { return depth_; }
    /// Value of channel c at position p (0 ... length() - 1) of the current block.
    double at(int c, int p) const { return buffer_[current_].at(c, p); }
    /// The current block's values, position by position.
    const acq::ValueBlock& values() const { return buffer_[current_]; }

  private:
    int channels_ = 0;
    int depth_ = 0;
    int current_ = 0;  ///< the buffer of the latest block
    bool started_ = false;
    acq::ValueBlock buffer_[2];
};

}  // namespace recording
