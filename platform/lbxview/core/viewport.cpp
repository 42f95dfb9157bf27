/*
 * Keeps the chart's visible scan range consistent. Every setter, zoom or pan changes the step,
 * column width or unaligned origin and then runs clamp(), which snaps the view to the whole
 * recording when it would be coarser, caps the origin at the last scan and aligns first_ down to a
 * multiple of the step. Zoom moves along a ladder of steps, and aligned() keeps steps above the
 * base bucket multiples of it.
 */
#include "platform/lbxview/core/viewport.h"

#include <algorithm>
#include <cmath>

namespace lbxview {

namespace {

/// The zoom ladder: 1, 2, 3, 4, 6, 8, 12, 16, ... scans per column.
std::uint64_t ladderAbove(std::uint64_t step) {
    // Returns the next ladder value above step: 4 gives 6, 6 gives 8, 1 gives 2.
    std::uint64_t p = 1;
    while (p <= step) {
        if (p + p / 2 > step && p >= 2) {
            return p + p / 2;
        }
        p *= 2;
    }
    return p;
}

std::uint64_t ladderBelow(std::uint64_t step) {
    // Returns the largest ladder value below step, never under 1: 8 gives 6, 6 gives 4, 1 gives 1.
    std::uint64_t best = 1;
    for (std::uint64_t p = 1; p < step; p *= 2) {
        best = p;
        if (p >= 2 && p + p / 2 < step) {
            best = p + p / 2;
        }
    }
    return best;
}

}  // namespace

void Viewport::setWidth(int pixels) {
    width_ = std::max(pixels, 1);
    clamp();
}

void Viewport::setScans(std::uint64_t scans) {
    scans_ = scans;
    clamp();
}

void Viewport::setBase(std::uint64_t scans) {
    base_ = std::max<std::uint64_t>(scans, 1);
    step_ = aligned(step_);
    clamp();
}

std::uint64_t Viewport::aligned(std::uint64_t step) const {
    step = std::max<std::uint64_t>(step, 1);
    // Steps past base_ round up to a multiple of it: base 64 and step 100 give 128.
    return step <= base_ ? step : (step + base_ - 1) / base_ * base_;
}

void Viewport::wholeScale(std::uint64_t& step, int& columnWidth) const {
    const auto w = static_cast<std::uint64_t>(width_);
    columnWidth = 1;
    // When every scan fits, the column width doubles while all scans still fit: 300 scans in 1000
    // pixels give width 2, since width 4 would need 1200.
    if (scans_ <= w) {
        while (columnWidth < kMaxColumnWidth &&
               static_cast<std::uint64_t>(columnWidth) * 2 * std::max<std::uint64_t>(scans_, 1) <=
                   w) {
            columnWidth *= 2;
        }
        step = 1;
        return;
    }
    step = aligned((scans_ + w - 1) / w);
}

void Viewport::showWhole() {
    wholeScale(step_, columnWidth_);
    origin_ = 0;
    clamp();
}

bool Viewport::showsWhole() const {
    std::uint64_t step = 0;
    int width = 0;
    wholeScale(step, width);
    return first_ == 0 && step == step_ && width == columnWidth_;
}

void Viewport::show(std::uint64_t first, std::uint64_t step, int columnWidth) {
    step_ = aligned(step);
    columnWidth_ = step_ == 1 ? std::clamp(columnWidth, 1, kMaxColumnWidth) : 1;
    origin_ = static_cast<double>(first);
    clamp();
}

void Viewport::zoomAt(int steps, double x) {
    // The anchor from the exact origin, not the aligned first scan, so that
    // rounding to columns does not add up over many steps.
    const double anchor = origin_ + x * scansPerPixel();
    for (; steps > 0; --steps) {
        if (step_ > 1) {
            std::uint64_t next = ladderBelow(step_);
            // Rounding down keeps the step a multiple of base_ and still above base_.
            if (next > base_) {
                next = next / base_ * base_;
            }
            step_ = next;
        } else {
            columnWidth_ = std::min(columnWidth_ * 2, kMaxColumnWidth);
        }
    }
    for (; steps < 0; ++steps) {
        if (columnWidth_ > 1) {
            columnWidth_ /= 2;
        } else {
            step_ = aligned(ladderAbove(step_));
        }
    }
    origin_ = anchor - x * scansPerPixel();
    clamp();
}

void Viewport::pan(double pixels) {
    origin_ += pixels * scansPerPixel();
    clamp();
}

int Viewport::columns() const {
    return (width_ + columnWidth_ - 1) / columnWidth_;
}

std::uint64_t Viewport::end() const {
    return first_ + static_cast<std::uint64_t>(columns()) * step_;
}

double Viewport::xOfScan(double scan) const {
    return (scan - static_cast<double>(first_)) / scansPerPixel();
}

double Viewport::scanAt(double x) const {
    return static_cast<double>(first_) + x * scansPerPixel();
}

void Viewport::clamp() {
    // Never coarser than the whole recording.
    std::uint64_t wholeStep = 0;
    int wholeWidth = 0;
    wholeScale(wholeStep, wholeWidth);
    // An equal step whose columns are no wider than the whole view's is also snapped to the whole
    // view, with its origin reset.
    if (step_ > wholeStep || (step_ == wholeStep && columnWidth_ <= wholeWidth)) {
        step_ = wholeStep;
        columnWidth_ = wholeWidth;
        origin_ = 0;  // all of it is in view
    }
    if (step_ > 1) {
        columnWidth_ = 1;
    }
    // The last scan may reach the left edge, no further.
    const std::uint64_t last = scans_ > 0 ? scans_ - 1 : 0;
    origin_ = std::clamp(origin_, 0.0, static_cast<double>(last));
    first_ = static_cast<std::uint64_t>(origin_);
    // first_ becomes a multiple of step_, so when step_ is a multiple of base_ each column starts
    // on a base bucket boundary.
    first_ -= first_ % step_;
}

}  // namespace lbxview
