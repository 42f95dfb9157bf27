#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lbxview {

/// The smallest and largest count of a stretch of scans of one channel; an
/// empty stretch has min > max.
struct MinMax {
    std::int16_t min = INT16_MAX;
    std::int16_t max = INT16_MIN;

    bool empty() const { return min > max; }
    void add(std::int16_t v) {
        min = v < min ? v : min;
        max = v > max ? v : max;
    }
    void add(const MinMax& o) {
        min = o.min < min ? o.min : min;
        max = o.max > max ? o.max : max;
    }
    bool operator==(const MinMax&) const = default;
};

/// The min/max overview of a recording in levels: level 0 holds one MinMax
/// per channel for every `baseScans` scans, each level above one for every
/// `kFactor` buckets of the level below. Scans are appended in file order;
/// a bucket becomes visible when it is complete, and finish() closes the
/// last, shorter buckets of every level. The memory is about
/// 2 / baseScans of the samples' own size (4 bytes per bucket and channel
/// against 2 bytes per sample, times 8/7 for the levels above), whatever
/// the channel count.
class Pyramid {
  public:
    static constexpr int kFactor = 8;

    /// `baseScans` is rounded up to a power of two, at least 1.
    Pyramid(int channels, std::uint64_t baseScans);

    /// Appends `scanCount` scans, channels of one scan next to each other.
    void append(const std::int16_t* counts, std::size_t scanCount);
    /// Closes the last buckets: every appended scan becomes visible.
    void finish();

    int channels() const { return channels_; }
    std::uint64_t baseScans() const { return base_; }
    std::uint64_t scans() const { return scans_; }
    /// Scans that queries see: those in complete level-0 buckets, all after finish().
    std::uint64_t covered() const { return finished_ ? scans_ : buckets(0) * base_; }
    int levels() const { return static_cast<int>(levels_.size()); }
    std::uint64_t bucketScans(int level) const { return base_ << (3 * level); }
    std::uint64_t buckets(int level) const {
        return level < levels() ? levels_[static_cast<std::size_t>(level)].count : 0;
    }
    /// The channels of bucket `index` of `level`; index < buckets(level).
    const MinMax* bucket(int level, std::uint64_t index) const;

    /// Merges into out[k] the min/max of channel channels[k] over the scans
    /// [first, end), for first a multiple of baseScans() and end either a
    /// multiple of it or covered(); end is cut to covered().
    void range(std::span<const int> channels, std::uint64_t first, std::uint64_t end,
               MinMax* out) const;

    /// Bytes held, counted by the allocations made.
    std::size_t bytes() const;

  private:
    struct Level {
        std::vector<std::unique_ptr<MinMax[]>> chunks;
        std::uint64_t count = 0;         // complete buckets
        std::uint64_t lastCapacity = 0;  // buckets the newest chunk has room for
        std::vector<MinMax> open;        // the bucket being filled
        int openCount = 0;               // buckets of the level below in it
    };
    void push(std::size_t level, const MinMax* cells);

    int channels_;
    std::uint64_t base_;
    std::uint64_t perChunk_;  // buckets per chunk
    std::uint64_t scans_ = 0;
    bool finished_ = false;
    std::vector<Level> levels_;
    // level-0 bucket being filled, kept as two arrays so the loop vectorises
    std::vector<std::int16_t> lo_;
    std::vector<std::int16_t> hi_;
    std::vector<MinMax> cells_;
    std::uint64_t openScans_ = 0;
};

}  // namespace lbxview
