#pragma once

#include <cstdint>
#include <vector>

#include "common/acquisition/block.h"

namespace scope {

/// Traces a chart keeps; channels of a block beyond this are not drawn.
inline constexpr int kMaxTraces = 32;

/// What one point of one trace stands for: the smallest and largest count of
/// its samples, and for the bit plot the bits that were ever 1 (`ones`) and
/// ever 0 (`zeros`).
struct Cell {
    std::int16_t min = 0;
    std::int16_t max = 0;
    std::uint16_t ones = 0;
    std::uint16_t zeros = 0;
};

/// The newest points of every trace, as a ring. Each appended sample goes
/// into the open point until `step` samples have gone into it; then the next
/// point opens. So the memory and the drawing cost follow the number of
/// points across the chart, whatever the sample rate.
class ColumnStore {
  public:
    ColumnStore() { setCapacity(1); }

    /// Points kept (at least 1); the newest survive a change.
    void setCapacity(int points);
    int capacity() const { return capacity_; }

    /// Samples per point; below 1 (or not a number) counts as 1. Takes effect
    /// from the open point on; points already closed stay as they are.
    void setStep(double step);
    double step() const { return step_; }

    /// Appends a block: every channel as its own trace when `source` is
    /// negative, else channel `source` alone as trace 0 (a block without that
    /// channel is ignored). A block with a different number of traces than
    /// the points held starts afresh.
    void append(const acq::CountBlock& block, int source);
    void clear();

    int traces() const { return traces_; }
    /// Points held, at most the capacity.
    int size() const { return size_; }
    /// The point `back` places before the newest (0 = newest): traces() cells.
    const Cell* point(int back) const {
        int index = head_ - back;
        if (index < 0) {
            index += capacity_;
        }
        return cells_.data() + static_cast<std::size_t>(index) * static_cast<std::size_t>(traces_);
    }
    /// Points opened since the store last started afresh.
    std::int64_t opened() const { return opened_; }
    /// Counts the times the store started afresh.
    std::int64_t generation() const { return generation_; }

  private:
    void openPoint(const std::int16_t* sample);

    std::vector<Cell> cells_;
    int capacity_ = 0;
    int traces_ = 0;
    int head_ = 0;
    int size_ = 0;
    double step_ = 1;
    double fill_ = 0;  // samples in the open point, in step units
    std::int64_t opened_ = 0;
    std::int64_t generation_ = 0;
};

}  // namespace scope
