/*
 * Builds a min/max pyramid over interleaved 16-bit scans as they arrive. append folds rows into
 * running per-channel minima and maxima until base_ scans fill a level-0 bucket. push then stores
 * the bucket and merges it into the open bucket of the level above, which is pushed in turn after
 * kFactor buckets. finish closes the partial buckets from the bottom up, after which append does
 * nothing. range answers a scan interval with the largest aligned buckets it can, merging them per
 * requested channel.
 */
#include "platform/lbxview/core/pyramid.h"

#include <algorithm>
#include <cstring>

namespace lbxview {

namespace {

// Chunks of about 64 KiB, however many channels a bucket has.
constexpr std::uint64_t kChunkCells = 16384;

// Rounds up to a power of two, capped at 2^40 so the loop always ends. Example: 1000 gives 1024,
// and 0 or 1 gives 1.
std::uint64_t powerOfTwoAtLeast(std::uint64_t n) {
    std::uint64_t p = 1;
    while (p < n && p < (std::uint64_t{1} << 40)) {
        p <<= 1;
    }
    return p;
}

// Eight channels at once in a vector register (the compilers' generic
// vectors: SSE2 on x86-64, NEON on ARM); element-wise compares give masks.
using Lanes = std::int16_t __attribute__((vector_size(16)));

Lanes load(const std::int16_t* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A lane compare yields all ones where true, so the mask picks a where a < b and b elsewhere: a
// per-lane minimum without branches.
Lanes lower(Lanes a, Lanes b) {
    const Lanes less = a < b;
    return (a & less) | (b & ~less);
}

Lanes higher(Lanes a, Lanes b) {
    const Lanes more = a > b;
    return (a & more) | (b & ~more);
}

// Runs of 16, then 8 channels, the running minima and maxima kept in
// registers over all rows; returns the first channel not done.
std::size_t minMaxLanes(const std::int16_t* counts, std::size_t rows, std::size_t ch,
                        std::int16_t* lo, std::int16_t* hi) {
    // Counts are row-major with ch values per scan. Each pass keeps 16 (then 8) channels' running
    // values in registers over all rows, loading and storing lo and hi only once. Example: with ch
    // 28, channels 0–15 and 16–23 are done here and 24 is returned for the scalar loop.
    std::size_t c0 = 0;
    for (; c0 + 16 <= ch; c0 += 16) {
        Lanes l0 = load(lo + c0), l1 = load(lo + c0 + 8);
        Lanes h0 = load(hi + c0), h1 = load(hi + c0 + 8);
        for (std::size_t s = 0; s < rows; ++s) {
            const Lanes a = load(counts + s * ch + c0);
            const Lanes b = load(counts + s * ch + c0 + 8);
            l0 = lower(a, l0);
            h0 = higher(a, h0);
            l1 = lower(b, l1);
            h1 = higher(b, h1);
        }
        std::memcpy(lo + c0, &l0, sizeof l0);
        std::memcpy(lo + c0 + 8, &l1, sizeof l1);
        std::memcpy(hi + c0, &h0, sizeof h0);
        std::memcpy(hi + c0 + 8, &h1, sizeof h1);
    }
    for (; c0 + 8 <= ch; c0 += 8) {
        Lanes l = load(lo + c0), h = load(hi + c0);
        for (std::size_t s = 0; s < rows; ++s) {
            const Lanes a = load(counts + s * ch + c0);
            l = lower(a, l);
            h = higher(a, h);
        }
        std::memcpy(lo + c0, &l, sizeof l);
        std::memcpy(hi + c0, &h, sizeof h);
    }
    return c0;
}

/// Merges `rows` scans of `ch` channels into the running minima and maxima.
void minMaxRows(const std::int16_t* counts, std::size_t rows, std::size_t ch, std::int16_t* lo,
                std::int16_t* hi) {
    // The scalar loop handles the channels left over after the vector passes.
    for (std::size_t c = minMaxLanes(counts, rows, ch, lo, hi); c < ch; ++c) {
        for (std::size_t s = 0; s < rows; ++s) {
            lo[c] = std::min(lo[c], counts[s * ch + c]);
            hi[c] = std::max(hi[c], counts[s * ch + c]);
        }
    }
}

}  // namespace

// channels is floored at 1 and base rounded up to a power of two. perChunk_ is the number of
// buckets per chunk, at least 1; for example, 8 channels give 2048. lo_ and hi_ start at the
// opposite extremes, so the first sample replaces them.
Pyramid::Pyramid(int channels, std::uint64_t baseScans)
    : channels_(std::max(channels, 1)),
      base_(powerOfTwoAtLeast(baseScans)),
      perChunk_(std::max<std::uint64_t>(1, kChunkCells / static_cast<std::uint64_t>(channels_))),
      lo_(static_cast<std::size_t>(channels_), INT16_MAX),
      hi_(static_cast<std::size_t>(channels_), INT16_MIN),
      cells_(static_cast<std::size_t>(channels_)) {
    levels_.reserve(24);
}

void Pyramid::append(const std::int16_t* counts, std::size_t scanCount) {
    if (finished_) {
        return;
    }
    const auto ch = static_cast<std::size_t>(channels_);
    std::int16_t* lo = lo_.data();
    std::int16_t* hi = hi_.data();
    // scans_ counts every appended scan, including those still in the open bucket.
    scans_ += scanCount;
    while (scanCount > 0) {
        // Takes only what fits in the open bucket. Example: base 1024 with 1000 scans open and 100
        // arriving takes 24, closes the bucket, then takes the other 76.
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>(scanCount, base_ - openScans_));
        minMaxRows(counts, take, ch, lo, hi);
        counts += take * ch;
        scanCount -= take;
        openScans_ += take;
        // A full bucket is copied to cells_, the running values are reset for the next bucket, and
        // the bucket goes to level 0.
        if (openScans_ == base_) {
            std::vector<MinMax>& cells = cells_;
            for (std::size_t c = 0; c < ch; ++c) {
                cells[c] = {lo[c], hi[c]};
                lo[c] = INT16_MAX;
                hi[c] = INT16_MIN;
            }
            openScans_ = 0;
            push(0, cells.data());
        }
    }
}

void Pyramid::push(std::size_t level, const MinMax* cells) {
    const auto ch = static_cast<std::size_t>(channels_);
    // Every push feeds the level above, so that level must exist too.
    if (levels_.size() <= level + 1) {
        levels_.resize(level + 2);
    }
    Level& l = levels_[level];
    const std::uint64_t chunk = l.count / perChunk_;
    // The bucket count fixes the chunk and the slot within it.
    const std::uint64_t slot = l.count % perChunk_;
    // The newest chunk grows by doubling up to its full size, so a level of
    // a few buckets holds little more than it needs.
    if (chunk >= l.chunks.size()) {
        l.lastCapacity = 1;
        l.chunks.push_back(
            std::make_unique<MinMax[]>(static_cast<std::size_t>(l.lastCapacity) * ch));
    } else if (slot >= l.lastCapacity) {
        const std::uint64_t grown = std::min(perChunk_, 2 * l.lastCapacity);
        auto bigger = std::make_unique<MinMax[]>(static_cast<std::size_t>(grown) * ch);
        std::copy_n(l.chunks[chunk].get(), slot * ch, bigger.get());
        l.chunks[chunk] = std::move(bigger);
        l.lastCapacity = grown;
    }
    std::copy_n(cells, ch, l.chunks[chunk].get() + slot * ch);
    ++l.count;

    Level& up = levels_[level + 1];
    if (up.open.empty()) {
        // The level above's open bucket is filled with default MinMax values before the first
        // bucket is merged into it.
        up.open.assign(ch, MinMax{});
    }
    for (std::size_t c = 0; c < ch; ++c) {
        up.open[c].add(cells[c]);
    }
    if (++up.openCount == kFactor) {
        push(level + 1, up.open.data());
        up.open.assign(ch, MinMax{});
        up.openCount = 0;
    }
}

void Pyramid::finish() {
    if (finished_) {
        return;
    }
    // A partly filled level-0 bucket is stored as it is, covering fewer than base_ scans.
    if (openScans_ > 0) {
        std::vector<MinMax> cells(static_cast<std::size_t>(channels_));
        for (std::size_t c = 0; c < cells.size(); ++c) {
            cells[c] = {lo_[c], hi_[c]};
        }
        openScans_ = 0;
        push(0, cells.data());
    }
    // Bottom up, each level's last, shorter bucket is closed; a level whose
    // single bucket would repeat the single bucket below it is dropped.
    for (std::size_t j = 1; j < levels_.size(); ++j) {
        // Once a level holds at most one bucket, every level above it is removed. Otherwise the
        // level's partial open bucket is pushed, which may also feed the level above.
        if (levels_[j - 1].count <= 1) {
            levels_.resize(j);
            break;
        }
        if (levels_[j].openCount > 0) {
            const std::vector<MinMax> open = levels_[j].open;
            levels_[j].openCount = 0;
            levels_[j].open.clear();
            push(j, open.data());
        }
    }
    // An empty top level, left behind by the pushes, is removed.
    if (!levels_.empty() && levels_.back().count == 0) {
        levels_.pop_back();
    }
    finished_ = true;
}

const MinMax* Pyramid::bucket(int level, std::uint64_t index) const {
    // There is no bounds check: the level and index must name a stored bucket.
    const Level& l = levels_[static_cast<std::size_t>(level)];
    return l.chunks[index / perChunk_].get() +
           (index % perChunk_) * static_cast<std::uint64_t>(channels_);
}

void Pyramid::range(std::span<const int> channels, std::uint64_t first, std::uint64_t end,
                    MinMax* out) const {
    // The end is cut to what the buckets cover. Each step picks the highest level with a bucket
    // starting exactly at a and ending by end (a level's last bucket may end early at scans_).
    // Example: with base 1024, [1024, 3072) is answered by level-0 buckets 1 and 2.
    end = std::min(end, covered());
    std::uint64_t a = first;
    while (a < end) {
        int chosen = -1;
        std::uint64_t next = 0;
        for (int j = levels() - 1; j >= 0; --j) {
            const std::uint64_t size = bucketScans(j);
            if (a % size != 0 || a / size >= buckets(j)) {
                continue;
            }
            const std::uint64_t stop = std::min(a + size, scans_);
            if (stop <= end) {
                chosen = j;
                next = stop;
                break;
            }
        }
        // A start off every bucket boundary ends the merge early, leaving out with what was added
        // so far.
        if (chosen < 0) {
            return;  // not at a bucket boundary: outside what the caller may ask
        }
        const MinMax* cells = bucket(chosen, a / bucketScans(chosen));
        // out must hold channels.size() cells and is merged into, not reset; indices outside the
        // channel range leave their cell unchanged.
        for (std::size_t k = 0; k < channels.size(); ++k) {
            const int c = channels[k];
            if (c >= 0 && c < channels_) {
                out[k].add(cells[c]);
            }
        }
        a = next;
    }
}

std::size_t Pyramid::bytes() const {
    // Estimates memory from capacities: lo_ and hi_ take two bytes per entry, and each level
    // counts full chunks plus the last chunk at its current capacity.
    std::size_t n = levels_.capacity() * sizeof(Level) + (lo_.capacity() + hi_.capacity()) * 2 +
                    cells_.capacity() * sizeof(MinMax);
    for (const Level& l : levels_) {
        n += l.chunks.capacity() * sizeof(l.chunks[0]);
        if (!l.chunks.empty()) {
            const std::size_t cells = (l.chunks.size() - 1) * static_cast<std::size_t>(perChunk_) +
                                      static_cast<std::size_t>(l.lastCapacity);
            n += cells * static_cast<std::size_t>(channels_) * sizeof(MinMax);
        }
        n += l.open.capacity() * sizeof(MinMax);
    }
    return n;
}

}  // namespace lbxview
