#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/acquisition/block.h"

/// The engineering values of one block with the look-back history before it.
namespace quorvexiii {

/// Two alternating buffers of engineering values. Each block is converted
/// into the buffer the previous block did not use, behind the previous
/// block's last `depth` scans, so that a look-back of up to `depth` scans
/// reaches across the block boundary. Before the first block of a run the
/// history reads 0.
///
/// Layout: channel-major; position depth + s holds scan s of the block,
/// positions 0 ... depth - 1 the scans before it in time order.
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
    int length() const { return length_[current_]; }
    int depth() const { return depth_; }
    /// Value of channel c at position p (0 ... length() - 1) of the current block.
    double at(int c, int p) const {
        return buffer_[current_][static_cast<std::size_t>(c) * static_cast<std::size_t>(length()) +
                                 static_cast<std::size_t>(p)];
    }
    /// The positions of channel c in the current block.
    std::span<const double> channel(int c) const {
        return {buffer_[current_].data() +
                    static_cast<std::size_t>(c) * static_cast<std::size_t>(length()),
                static_cast<std::size_t>(length())};
    }

  private:
    int channels_ = 0;
    int depth_ = 0;
    int current_ = 0;  ///< the buffer of the latest block
    bool started_ = false;
    std::vector<double> buffer_[2];
    int length_[2] = {0, 0};
};

}  // namespace quorvexiii
