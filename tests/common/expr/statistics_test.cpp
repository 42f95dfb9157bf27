/*
 * Tests the window statistics and digital input readers over a ValueBlock indexed as at(channel,
 * row). The column helper puts the values in channel 1 and their negations in channel 0, so one
 * block checks both signs. Min and max take a range end as their starting value, and empty blocks
 * or missing channels give neutral results. The digital readers floor a value to an integer word
 * and return -1 for a bad channel or row.
 */
#include "common/expr/statistics.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// A two-channel block: channel 1 holds the values in order and channel 0 their negations.
acq::ValueBlock column(std::initializer_list<double> values) {
    acq::ValueBlock b(2, static_cast<int>(values.size()));
    int s = 0;
    for (double v : values) {
        b.at(1, s) = v;
        b.at(0, s) = -v;
        ++s;
    }
    return b;
}

// The sums are taken term by term in row order, so the last digit matches
// the tools: (0.3 + 2.3 + 2.3) / 3 would end ...333, not ...3333.
TEST(WindowStatistics, TermByTermInRowOrder) {
    const acq::ValueBlock b = column({0.3, 2.3, 2.3});
    EXPECT_EQ(expr::windowAve(b, 1), 1.6333333333333333);
    EXPECT_EQ(expr::windowRms(b, 1), 1.8859126879754178);
    EXPECT_EQ(expr::windowAcRms(b, 1), 0.9428090415820632);
    EXPECT_EQ(expr::windowAve(b, 0), -1.6333333333333333);
}

TEST(WindowStatistics, MinAndMaxStartFromTheRangeEnds) {
    const acq::ValueBlock b = column({3, 7, 5});
    // Min starts from the given upper end, so it never exceeds it. With 10 the smallest value 3
    // wins; with 2 every value is larger and 2 stays.
    EXPECT_EQ(expr::windowMin(b, 1, 10), 3);
    EXPECT_EQ(expr::windowMin(b, 1, 2), 2);  // every value above the upper end
    EXPECT_EQ(expr::windowMax(b, 1, -10), 7);
    // Max starts from the given lower end in the same way, so with 8 above every value the result
    // is 8.
    EXPECT_EQ(expr::windowMax(b, 1, 8), 8);
    EXPECT_EQ(expr::windowMax(b, 0, -10), -3);
}

// With no rows, the average and AC RMS are 0 and min returns its start value. Channel 2 of a
// two-channel block also yields 0.
TEST(WindowStatistics, ConstantSignalAndOddBlocks) {
    const acq::ValueBlock b = column({2.5, 2.5, 2.5, 2.5});
    EXPECT_EQ(expr::windowRms(b, 1), 2.5);
    EXPECT_EQ(expr::windowAcRms(b, 1), 0.0);
    const acq::ValueBlock empty(2, 0);
    EXPECT_EQ(expr::windowAve(empty, 1), 0.0);
    EXPECT_EQ(expr::windowAcRms(empty, 1), 0.0);
    EXPECT_EQ(expr::windowMin(empty, 1, 4), 4);
    EXPECT_EQ(expr::windowRms(b, 2), 0.0);  // no such channel
}

TEST(DigitalInput, WordAndBits) {
    // 165.9 floors to 165, which has bits 0 and 7 set and bit 1 clear. -1.5 floors to -2, whose
    // two's-complement bits have bit 0 clear and bit 5 set.
    acq::ValueBlock b = column({165.9, -1.5, 0});
    EXPECT_EQ(expr::digitalWord(b, 1, 0), 165);
    EXPECT_EQ(expr::digitalBit(b, 1, 0, 0), 1.0);
    EXPECT_EQ(expr::digitalBit(b, 1, 0, 1), 0.0);
    EXPECT_EQ(expr::digitalBit(b, 1, 0, 7), 1.0);
    EXPECT_EQ(expr::digitalWord(b, 1, 1), -2);  // rounded down
    EXPECT_EQ(expr::digitalBit(b, 1, 1, 0), 0.0);
    EXPECT_EQ(expr::digitalBit(b, 1, 1, 5), 1.0);
    EXPECT_EQ(expr::digitalWord(b, -1, 0), -1);
    EXPECT_EQ(expr::digitalBit(b, -1, 0, 3), -1.0);
    EXPECT_EQ(expr::digitalBit(b, 1, 3, 3), -1.0);  // row outside the block
    b.at(1, 2) = 1e300;
    // A value far beyond the integer range is capped at the result shown rather than overflowing
    // the conversion.
    EXPECT_EQ(expr::digitalWord(b, 1, 2), 9007199254740992LL);
}

}  // namespace
