#pragma once

#include <cstdint>

namespace lbxview {

/// Which scans the chart shows: from scan first(), step() scans per pixel
/// column, or, zoomed in past single scans, one scan per columnWidth()
/// pixels. A step of at least the overview's base bucket is a multiple of
/// it and first() a multiple of the step, so that every column is a run of
/// whole buckets and its min/max is exact.
class Viewport {
  public:
    static constexpr int kMaxColumnWidth = 64;  ///< pixels per scan, zoomed in all the way

    void setWidth(int pixels);
    int width() const { return width_; }
    /// The scans there are to show; the view is clamped to them.
    void setScans(std::uint64_t scans);
    std::uint64_t scans() const { return scans_; }
    /// The overview's base bucket (a power of two); steps at or above it are multiples of it.
    void setBase(std::uint64_t scans);

    /// Shows the whole recording from scan 0, filling the width as far as
    /// whole buckets allow.
    void showWhole();
    bool showsWhole() const;
    /// Shows from about scan `first` at `step` scans per column (or
    /// `columnWidth` pixels per scan when step is 1), aligned and clamped.
    void show(std::uint64_t first, std::uint64_t step, int columnWidth = 1);
    /// `steps` zoom steps in (positive) or out, each about a factor of 1.4,
    /// keeping the scan under pixel x where it is (to a column).
    void zoomAt(int steps, double x);
    /// Moves the view by `pixels` (positive: later scans).
    void pan(double pixels);

    std::uint64_t first() const { return first_; }
    std::uint64_t step() const { return step_; }
    int columnWidth() const { return columnWidth_; }
    double scansPerPixel() const { return static_cast<double>(step_) / columnWidth_; }
    /// Columns that cover the width.
    int columns() const;
    /// One past the last scan in view.
    std::uint64_t end() const;

    /// Where scan s begins, in pixels from the left edge.
    double xOfScan(double scan) const;
    /// The scan drawn at pixel x (fractional).
    double scanAt(double x) const;

  private:
    void wholeScale(std::uint64_t& step, int& columnWidth) const;
    std::uint64_t aligned(std::uint64_t step) const;
    void clamp();

    int width_ = 1;
    std::uint64_t scans_ = 0;
    std::uint64_t base_ = 1;
    std::uint64_t step_ = 1;
    int columnWidth_ = 1;
    double origin_ = 0;        // the scan at the left edge, before alignment
    std::uint64_t first_ = 0;  // origin_ aligned down to a column
};

}  // namespace lbxview
