/*
 * Tests for ColumnStore, which folds sample blocks into per-trace points holding min, max and the
 * bits seen high and low. Each test sets capacity (and sometimes step) before appending, then
 * reads the points back through size(), point() and opened(). point(0) is the newest point, so the
 * points() helper walks back from size()-1 to list the points oldest first.
 */
#include "platform/chart/core/columns.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using scope::ColumnStore;

// One channel whose sample i is `first + i`.
acq::CountBlock ramp(int first, int scans, int channels = 1) {
    acq::CountBlock block(channels, scans);
    for (int s = 0; s < scans; ++s) {
        for (int c = 0; c < channels; ++c) {
            // Channel c is offset by 1000 * c, so a value read back also shows which channel it
            // came from: channel 2 of ramp(0, 3, 3) holds 2000, 2001, 2002.
            block.at(c, s) = static_cast<std::int16_t>(first + s + 1000 * c);
        }
    }
    return block;
}

// (min, max) of trace 0 of every point held, oldest first.
std::vector<std::pair<int, int>> points(const ColumnStore& store, int trace = 0) {
    std::vector<std::pair<int, int>> out;
    for (int back = store.size() - 1; back >= 0; --back) {
        out.emplace_back(store.point(back)[trace].min, store.point(back)[trace].max);
    }
    return out;
}

// With a fractional step, points still split at multiples of the step. For step 2.5, the cuts at
// 2.5, 5 and 7.5 give groups of 3, 2, 3 and 2 samples. Each case feeds the same ten samples in
// different block sizes and expects the same points, and step 0 yields one point per sample.
TEST(ColumnStore, EachPointSummarisesStepSamplesWhateverTheBlockBoundaries) {
    using P = std::vector<std::pair<int, int>>;
    struct Case {
        double step;
        std::vector<int> blockSizes;  // 10 samples in all, 0 .. 9
        P expected;
    };
    const std::vector<Case> cases = {
        {1, {10}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}},
        {3, {10}, {{0, 2}, {3, 5}, {6, 8}, {9, 9}}},
        {3, {1, 1, 4, 2, 2}, {{0, 2}, {3, 5}, {6, 8}, {9, 9}}},
        {2.5, {10}, {{0, 2}, {3, 4}, {5, 7}, {8, 9}}},
        {2.5, {3, 3, 3, 1}, {{0, 2}, {3, 4}, {5, 7}, {8, 9}}},
        {0,
         {4, 6},
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}},
    };
    for (const Case& c : cases) {
        ColumnStore store;
        store.setCapacity(100);
        store.setStep(c.step);
        int next = 0;
        for (int size : c.blockSizes) {
            store.append(ramp(next, size), -1);
            next += size;
        }
        EXPECT_EQ(points(store), c.expected) << "step " << c.step;
    }
}

TEST(ColumnStore, KeepsTheNewestPointsUpToItsCapacity) {
    ColumnStore store;
    store.setCapacity(4);
    store.append(ramp(0, 10), -1);
    EXPECT_EQ(store.size(), 4);
    EXPECT_EQ(points(store), (std::vector<std::pair<int, int>>{{6, 6}, {7, 7}, {8, 8}, {9, 9}}));
    // opened() counts every point ever begun, including the six pushed out by the capacity of 4.
    EXPECT_EQ(store.opened(), 10);

    store.setCapacity(2);  // narrower: the newest survive
    EXPECT_EQ(points(store), (std::vector<std::pair<int, int>>{{8, 8}, {9, 9}}));
    store.setCapacity(5);  // wider: nothing invented, new points follow on
    store.append(ramp(10, 2), -1);
    EXPECT_EQ(points(store),
              (std::vector<std::pair<int, int>>{{8, 8}, {9, 9}, {10, 10}, {11, 11}}));
}

TEST(ColumnStore, ShrinkingTheStepWhileAPointIsOpenStartsNewPointsAtOnce) {
    ColumnStore store;
    store.setCapacity(100);
    store.setStep(50);
    store.append(ramp(0, 10), -1);
    ASSERT_EQ(store.opened(), 1);
    // The point still open at step 50 is closed by the next sample rather than filled up, so 5
    // samples give 5 new points: opened() goes from 1 to 6, and the newest point holds 14.
    store.setStep(1);
    store.append(ramp(10, 5), -1);
    EXPECT_EQ(store.opened(), 6);
    EXPECT_EQ(store.point(0)[0].min, 14);
}

TEST(ColumnStore, ChannelsBecomeTracesOrOneChannelIsDrawnAlone) {
    ColumnStore store;
    store.setCapacity(10);
    store.append(ramp(0, 3, 3), -1);
    ASSERT_EQ(store.traces(), 3);
    EXPECT_EQ(store.point(0)[2].max, 2002);

    // A block with another number of traces starts afresh.
    store.append(ramp(5, 2, 3), 1);
    EXPECT_EQ(store.traces(), 1);
    EXPECT_EQ(store.size(), 2);
    EXPECT_EQ(store.point(0)[0].max, 1006);

    // Asking for a channel the block lacks draws nothing and keeps what is there.
    store.append(ramp(0, 4, 1), 1);
    EXPECT_EQ(store.size(), 2);
    EXPECT_EQ(store.point(0)[0].max, 1006);

    // More channels than traces: the extra channels are left out.
    acq::CountBlock wide(scope::kMaxTraces + 3, 1);
    store.append(wide, -1);
    EXPECT_EQ(store.traces(), scope::kMaxTraces);
}

TEST(ColumnStore, RemembersWhichBitsWereEverHighAndEverLow) {
    ColumnStore store;
    store.setCapacity(10);
    store.setStep(3);
    acq::CountBlock words(1, 3);
    words.at(0, 0) = 0x0001;
    words.at(0, 1) = 0x0003;
    // ones ORs the words together, giving 0x8003. zeros ORs their 16-bit complements, 0xFFFE |
    // 0xFFFC | 0x7FFE, giving 0xFFFE.
    words.at(0, 2) = static_cast<std::int16_t>(0x8001);
    store.append(words, -1);
    const scope::Cell& cell = store.point(0)[0];
    EXPECT_EQ(cell.ones, 0x8003);                            // bits 0, 1, 15 were 1 at some time
    EXPECT_EQ(cell.zeros, 0xFFFE);                           // bit 0 was never 0
    EXPECT_EQ(cell.min, static_cast<std::int16_t>(0x8001));  // counts are signed
    EXPECT_EQ(cell.max, 3);
}

}  // namespace
