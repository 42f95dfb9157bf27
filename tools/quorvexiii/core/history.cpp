/*
 * Converts each acquired block of counts into engineering values inside two alternating buffers.
 * The previous block's last depth values are copied in front of the new scans so that look-back
 * reads cross the block boundary. reset starts a run, and each load after it swaps buffers.
 */
#include "tools/quorvexiii/core/history.h"

#include <algorithm>

#include "common/acquisition/engineering.h"

namespace quorvexiii {

// Until the first load, each buffer's length is depth and every value is 0.
void HistoryBuffers::reset(int channels, int depth) {
    channels_ = std::max(channels, 0);
    depth_ = std::max(depth, 0);
    current_ = 0;
    started_ = false;
    for (int b = 0; b < 2; ++b) {
        length_[b] = depth_;
        buffer_[b].assign(static_cast<std::size_t>(channels_) * static_cast<std::size_t>(depth_),
                          0.0);
    }
}

void HistoryBuffers::load(const acq::CountBlock& counts, std::span<const std::uint8_t> wanted,
                          std::span<const double> slopes, std::span<const double> intercepts) {
    const int previous = current_;
    // The first block after reset goes into the current buffer; each later block takes the other
    // one, so the previous block's row is still intact while its tail is copied.
    const int next = started_ ? 1 - current_ : current_;
    // Before the first block there is no history to carry: it stays 0.
    const int scans = counts.scans();
    const int length = depth_ + scans;
    const auto len = static_cast<std::size_t>(length);
    std::vector<double>& out = buffer_[next];
    // Channels that are not wanted, or that lie beyond the block's channel count, stay 0 in every
    // position, history included.
    out.assign(static_cast<std::size_t>(channels_) * len, 0.0);
    const int usable = std::min(channels_, counts.channels());
    for (int c = 0; c < usable; ++c) {
        if (static_cast<std::size_t>(c) >= wanted.size() || !wanted[static_cast<std::size_t>(c)]) {
            continue;
        }
        double* row = out.data() + static_cast<std::size_t>(c) * len;
        if (depth_ > 0 && started_) {
            const int prevLength = length_[previous];
            const double* prevRow =
                buffer_[previous].data() +
                static_cast<std::size_t>(c) * static_cast<std::size_t>(prevLength);
            // With depth 2 and a previous block of 5 scans, prevLength is 7, so positions 5 and 6
            // (that block's scans 3 and 4) become positions 0 and 1 here.
            std::copy(prevRow + (prevLength - depth_), prevRow + prevLength, row);
        }
        const double slope = slopes[static_cast<std::size_t>(c)];
        const double intercept = intercepts[static_cast<std::size_t>(c)];
        for (int s = 0; s < scans; ++s) {
            row[depth_ + s] = acq::engineeringValue(counts.at(c, s), slope, intercept);
        }
    }
    // The row stride changes with each block's scan count, so each buffer keeps its own length for
    // the next copy and for at().
    length_[next] = length;
    current_ = next;
    started_ = true;
}

}  // namespace quorvexiii
