/*
 * Checks the conversion between values and 16-bit counts over a Max/Min range, the same-sign
 * running sum, and the history buffers that keep look-back scans. scalingFor turns a range into a
 * scaling that toCount applies, and countValue reverses the conversion. HistoryBuffers is reset
 * with a channel count and a look-back, then loaded block by block with per-channel wanted flags,
 * slopes and intercepts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/acquisition/block.h"
#include "common/recording/count.h"
#include "common/recording/history.h"
#include "tools/quorvexiii/core/integrator.h"

namespace quorvexiii {
namespace {

using namespace ::recording;

// One count is 20/65536 V, and results are rounded down to multiples of 4. For example, 9.9999 V
// gives 32767.7, floored to 32764, and -0.0001 V gives -0.33, floored to -4. 5.0004 V adds only
// 1.3 counts, too few to reach 16388. Values past the range clamp to 32764 and -32768.
TEST(CountTest, RangeTenToMinusTen) {
    const CountScaling s = scalingFor(10, -10);
    struct Case {
        double value;
        std::int16_t count;
    };
    for (const Case c :
         {Case{10, 32764}, Case{-10, -32768}, Case{0, 0}, Case{5, 16384}, Case{5.0004, 16384},
          Case{20, 32764}, Case{-20, -32768}, Case{-0.0001, -4}, Case{9.9999, 32764}}) {
        EXPECT_EQ(toCount(c.value, s), c.count) << c.value;
    }
}

TEST(CountTest, EveryCountHasItsLowBitsClear) {
    const CountScaling s = scalingFor(1, -1);
    // Steps of 0.0037 run half the range past each end, so clamped values are checked too.
    for (double v = -1.5; v <= 1.5; v += 0.0037) {
        const std::int16_t count = toCount(v, s);
        EXPECT_EQ(count & 3, 0) << v;
        EXPECT_LE(count, kTopCount);
    }
}

TEST(CountTest, OddValuesAndRangesStayDefined) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double huge = std::numeric_limits<double>::max();
    const CountScaling normal = scalingFor(10, -10);
    // Infinities and the largest doubles clamp, NaN lands on the bottom count, and the smallest
    // denormal rounds to 0.
    EXPECT_EQ(toCount(inf, normal), kTopCount);
    EXPECT_EQ(toCount(-inf, normal), kBottomCount);
    EXPECT_EQ(toCount(huge, normal), kTopCount);
    EXPECT_EQ(toCount(-huge, normal), kBottomCount);
    EXPECT_EQ(toCount(nan, normal), kBottomCount);
    EXPECT_EQ(toCount(std::numeric_limits<double>::denorm_min(), normal), 0);
    // A range so wide its width overflows: the scale is 0 and the middle
    // infinite; a range so narrow the scale overflows.
    EXPECT_EQ(toCount(0, scalingFor(huge, -huge)), 0);
    // 1 lies far below a Min of huge/2, so it clamps to the bottom.
    EXPECT_EQ(toCount(1, scalingFor(huge, huge / 2)), kBottomCount);
    EXPECT_EQ(toCount(1, scalingFor(5e-324, 0)), kTopCount);
    EXPECT_EQ(toCount(0, scalingFor(5e-324, 0)), kBottomCount);  // 0 * inf
    // Min above Max flips the range.
    EXPECT_EQ(toCount(-10, scalingFor(-10, 10)), kTopCount);
}

TEST(CountTest, CountValueInvertsTheConversion) {
    EXPECT_DOUBLE_EQ(countValue(16384, 10, -10), 5.0);
    EXPECT_DOUBLE_EQ(countValue(-32768, 10, -10), -10.0);
    // The top count is four counts short of full scale, so it reads 10 - 4 * 20/65536.
    EXPECT_DOUBLE_EQ(countValue(32764, 10, -10), 10 - 20.0 / 65536 * 4);
}

// Zero counts as not positive. After 3, adding 0 restarts the sum at 0, then -1 and -2 keep adding
// to -3, and 4 restarts it again.
TEST(SameSignSumTest, AddsWhileTheSignHoldsAndRestartsOnAChange) {
    SameSignSum sum;
    const std::vector<std::pair<double, double>> steps = {
        {1, 1}, {2, 3}, {0, 0}, {-1, -1}, {-2, -3}, {4, 4}, {0.5, 4.5}, {-0.5, -0.5}};
    for (const auto& [x, expected] : steps) {
        sum.add(x);
        EXPECT_DOUBLE_EQ(sum.sum(), expected) << "after " << x;
    }
    sum.reset();
    EXPECT_EQ(sum.sum(), 0);
    EXPECT_TRUE(sum.positive());
    sum.add(0);  // zero is "not positive": the state flips
    EXPECT_FALSE(sum.positive());
}

acq::CountBlock oneChannel(std::initializer_list<std::int16_t> counts) {
    acq::CountBlock b(1, static_cast<int>(counts.size()));
    int s = 0;
    for (auto c : counts) {
        b.at(0, s++) = c;
    }
    return b;
}

std::vector<double> channelZero(const HistoryBuffers& h) {
    std::vector<double> out;
    for (int p = 0; p < h.length(); ++p) {
        out.push_back(h.at(0, p));
    }
    return out;
}

TEST(HistoryBuffersTest, LookBackReachesAcrossBlocksAndStartsAtZero) {
    HistoryBuffers h;
    h.reset(1, 2);
    const std::vector<std::uint8_t> wanted{1};
    const std::vector<double> slope{8}, intercept{1};  // value = 2 * count + 1
    h.load(oneChannel({1, 2, 3}), wanted, slope, intercept);
    // The length is the look-back of two plus the three new scans, and the two look-back rows
    // start at zero.
    ASSERT_EQ(h.length(), 5);
    EXPECT_EQ(channelZero(h), (std::vector<double>{0, 0, 3, 5, 7}));
    h.load(oneChannel({4}), wanted, slope, intercept);
    // Each load keeps the last two values before the new scans: 5 and 7, then 9 for count 4.
    EXPECT_EQ(channelZero(h), (std::vector<double>{5, 7, 9}));
    // A block shorter than the look-back still carries the scans before it.
    h.load(oneChannel({5, 6}), wanted, slope, intercept);
    EXPECT_EQ(channelZero(h), (std::vector<double>{7, 9, 11, 13}));
    h.reset(1, 2);
    h.load(oneChannel({9}), wanted, slope, intercept);
    // reset clears the look-back rows back to zero.
    EXPECT_EQ(h.at(0, 0), 0);
    EXPECT_EQ(h.at(0, 1), 0);
}

TEST(HistoryBuffersTest, ChannelsNotWantedStayZero) {
    HistoryBuffers h;
    // Two channels and no look-back rows, so index 0 is the block's first scan.
    h.reset(2, 0);
    acq::CountBlock b(2, 2);
    b.at(0, 0) = 5;
    b.at(1, 0) = 7;
    const std::vector<std::uint8_t> wanted{0, 1};
    const std::vector<double> slope{4, 4}, intercept{0, 0};
    h.load(b, wanted, slope, intercept);
    // Channel 0's count of 5 is ignored because its wanted flag is 0.
    EXPECT_EQ(h.at(0, 0), 0);
    EXPECT_EQ(h.at(1, 0), 7);
}

}  // namespace
}  // namespace quorvexiii
