/*
 * Keeps a chart's points as a ring of rows of traces_ cells, each cell summarising a run of
 * samples by its extreme counts and the bits seen set and clear. append merges each scan into the
 * open point until step samples have gone in; openPoint then advances the head, overwriting the
 * oldest point once the ring is full. A change in trace count, or clear, starts afresh and bumps
 * generation, which tells readers that opened restarted.
 */
#include "platform/chart/core/columns.h"

#include <algorithm>
#include <cmath>

namespace scope {

void ColumnStore::setCapacity(int points) {
    points = std::max(points, 1);
    if (points == capacity_) {
        return;
    }
    // fill_ and opened_ are kept, so the open point carries on at the new head.
    std::vector<Cell> cells(static_cast<std::size_t>(points) * static_cast<std::size_t>(traces_));
    const int keep = std::min(size_, points);
    // Oldest kept point first, so the newest lands at index keep - 1.
    for (int i = 0; i < keep; ++i) {
        const Cell* from = point(keep - 1 - i);
        std::copy(from, from + traces_, cells.begin() + static_cast<std::ptrdiff_t>(i) * traces_);
    }
    cells_ = std::move(cells);
    capacity_ = points;
    size_ = keep;
    head_ = keep > 0 ? keep - 1 : 0;
}

void ColumnStore::setStep(double step) {
    step_ = (std::isnan(step) || step < 1) ? 1 : step;
}

void ColumnStore::clear() {
    size_ = 0;
    head_ = 0;
    fill_ = 0;
    opened_ = 0;
    ++generation_;
}

void ColumnStore::openPoint(const std::int16_t* sample) {
    if (opened_ > 0) {
        // The first point after a fresh start takes the head as it is; later ones advance it,
        // wrapping at capacity.
        head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    }
    size_ = std::min(size_ + 1, capacity_);
    ++opened_;
    Cell* cell =
        cells_.data() + static_cast<std::size_t>(head_) * static_cast<std::size_t>(traces_);
    for (int t = 0; t < traces_; ++t) {
        const std::int16_t v = sample[t];
        const auto bits = static_cast<std::uint16_t>(v);
        cell[t] = Cell{v, v, bits, static_cast<std::uint16_t>(~bits)};
    }
}

void ColumnStore::append(const acq::CountBlock& block, int source) {
    const int channels = block.channels();
    if (block.empty() || (source >= 0 && source >= channels)) {
        return;
    }
    const int traces = source >= 0 ? 1 : std::min(channels, kMaxTraces);
    if (traces != traces_) {
        traces_ = traces;
        cells_.assign(static_cast<std::size_t>(capacity_) * static_cast<std::size_t>(traces_),
                      Cell{});
        clear();
    }
    // Since data steps by channels per scan, data[0] is the source channel, or data[0..traces_)
    // the first channels.
    const std::int16_t* data = block.data().data() + (source >= 0 ? source : 0);
    for (int s = 0; s < block.scans(); ++s, data += channels) {
        if (opened_ == 0 || fill_ >= step_) {
            // The remainder carries over, so with step 2.5 the points take 3, 2, 3, 2 samples.
            fill_ = opened_ == 0 ? 0 : fill_ - step_;
            if (fill_ >= step_) {  // the step shrank while a point was open
                fill_ = 0;
            }
            openPoint(data);
        } else {
            Cell* cell =
                cells_.data() + static_cast<std::size_t>(head_) * static_cast<std::size_t>(traces_);
            for (int t = 0; t < traces_; ++t) {
                const std::int16_t v = data[t];
                const auto bits = static_cast<std::uint16_t>(v);
                Cell& c = cell[t];
                c.min = std::min(c.min, v);
                c.max = std::max(c.max, v);
                c.ones = static_cast<std::uint16_t>(c.ones | bits);
                c.zeros = static_cast<std::uint16_t>(c.zeros | static_cast<std::uint16_t>(~bits));
            }
        }
        fill_ += 1;
    }
}

}  // namespace scope
