/*
 * Keeps two value buffers and alternates between them block by block. load writes each new block
 * into the buffer the previous block did not use, with the previous block's last depth scans
 * copied in front, and then makes that buffer current. reset must come first: it sizes both
 * buffers and restarts the alternation.
 */
#include "common/recording/history.h"

#include <algorithm>

#include "common/acquisition/engineering.h"

namespace recording {

void HistoryBuffers::reset(int channels, int depth) {
    channels_ = std::max(channels, 0);
    depth_ = std::max(depth, 0);
    current_ = 0;
    started_ = false;
    for (auto& buffer : buffer_) {
        buffer.resize(channels_, depth_);
    }
}

void HistoryBuffers::load(const acq::CountBlock& counts, std::span<const std::uint8_t> wanted,
                          std::span<const double> slopes, std::span<const double> intercepts) {
    const int previous = current_;
    const int next = started_ ? 1 - current_ : current_;
    // Before the first block there is no history to carry: it stays 0.
    const int scans = counts.scans();
    acq::ValueBlock& out = buffer_[next];
    out.resize(channels_, depth_ + scans);
    // Channels beyond either the count given to reset or the block's own count are skipped.
    const int usable = std::min(channels_, counts.channels());
    const acq::ValueBlock& before = buffer_[previous];
    for (int c = 0; c < usable; ++c) {
        if (static_cast<std::size_t>(c) >= wanted.size() || !wanted[static_cast<std::size_t>(c)]) {
            continue;
        }
        // After an earlier load, the previous buffer's last depth positions are its newest scans.
        // On the first block this copy is skipped, and positions 0 ... depth - 1 keep what reset
        // and resize left there.
        if (depth_ > 0 && started_) {
            const int from = before.scans() - depth_;
            for (int p = 0; p < depth_; ++p) {
                out.at(c, p) = before.at(c, from + p);
            }
        }
        const double slope = slopes[static_cast<std::size_t>(c)];
        const double intercept = intercepts[static_cast<std::size_t>(c)];
        for (int s = 0; s < scans; ++s) {
            out.at(c, depth_ + s) = acq::engineeringValue(counts.at(c, s), slope, intercept);
        }
    }
    current_ = next;
    started_ = true;
}

}  // namespace recording
