// The view's zoom and pan: the whole file fills the width, zoom keeps the
// scan under the mouse, columns are whole buckets of the overview.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/lbxview/core/viewport.h"

namespace {

using lbxview::Viewport;

// Columns at or above the base bucket are runs of whole buckets.
void expectAligned(const Viewport& v, std::uint64_t base) {
    EXPECT_EQ(v.first() % v.step(), 0u) << "step " << v.step();
    if (v.step() >= base) {
        EXPECT_EQ(v.step() % base, 0u) << "step " << v.step();
    }
}

TEST(LbxviewViewport, WholeFileFillsTheWidthAndZoomKeepsTheScanUnderTheMouse) {
    Viewport v;
    v.setBase(64);
    v.setWidth(1000);
    v.setScans(36'000'000);  // an hour at 10,000 scans per second
    v.showWhole();
    EXPECT_TRUE(v.showsWhole());
    EXPECT_EQ(v.first(), 0u);
    EXPECT_GE(v.end(), 36'000'000u);
    EXPECT_GT(36'000'000.0 / static_cast<double>(v.end()),
              0.99);  // at most a bucket per column wasted
    expectAligned(v, 64);

    // In towards a spike at scan 20,000,123, the mouse held still over it:
    // the spike stays within a column of the mouse all the way down.
    const std::uint64_t spike = 20'000'123;
    const double x = v.xOfScan(static_cast<double>(spike));
    int steps = 0;
    while (v.columnWidth() < Viewport::kMaxColumnWidth && steps < 100) {
        const std::uint64_t before = v.step();
        v.zoomAt(1, x);
        ++steps;
        EXPECT_TRUE(v.step() < before || v.columnWidth() > 1) << "step " << before;
        expectAligned(v, 64);
        EXPECT_LE(std::abs(v.xOfScan(static_cast<double>(spike)) - x), v.columnWidth() + 1.0)
            << "step " << v.step();
    }
    EXPECT_LT(steps, 60);  // about a factor 1.4 a step
    EXPECT_EQ(v.step(), 1u);
    EXPECT_EQ(v.columns(), 1000 / 64 + 1);
    EXPECT_LE(v.first(), spike);
    EXPECT_GT(v.end(), spike);

    // Out again: never coarser than the whole file.
    for (int i = 0; i < 100; ++i) {
        v.zoomAt(-1, 0);
        expectAligned(v, 64);
    }
    EXPECT_TRUE(v.showsWhole());
}

TEST(LbxviewViewport, PanStaysWithinTheRecordingAndOnColumnBoundaries) {
    Viewport v;
    v.setBase(64);
    v.setWidth(500);
    v.setScans(100'000);
    v.show(50'001, 16);
    EXPECT_EQ(v.first(), 50'000u);
    v.pan(-10);
    EXPECT_EQ(v.first(), 50'000u - 160);
    v.pan(0.4);  // less than a column: the view stays, the remainder is kept
    EXPECT_EQ(v.first(), 50'000u - 160);
    v.pan(0.6);
    EXPECT_EQ(v.first(), 50'000u - 144);
    v.pan(-1);
    v.pan(-1e9);
    EXPECT_EQ(v.first(), 0u);
    v.pan(1e9);
    EXPECT_LT(v.first(), 100'000u);
    expectAligned(v, 64);
    v.show(1000, 100);  // not a multiple of the bucket: rounded up
    EXPECT_EQ(v.step(), 128u);
    expectAligned(v, 64);

    // A short file is spread over the width.
    v.setScans(10);
    v.showWhole();
    EXPECT_EQ(v.step(), 1u);
    EXPECT_EQ(v.columnWidth(), 32);
    v.setScans(0);
    v.showWhole();
    EXPECT_EQ(v.first(), 0u);
}

}  // namespace
