#include "common/acquisition/engineering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kVolt = 10.0 * 4.0 / 32768.0;  // +-10 V over the 16-bit range

struct ValueCase {
    double count, slope, intercept, expected;
};

TEST(Engineering, ValueIsCountTimesSlopeOverFourPlusIntercept) {
    const ValueCase cases[] = {
        {0, 4, 0, 0},
        {100, 4, 0, 100},
        {-32768, kVolt, 0, -10.0},
        {32767, kVolt, 0, 10.0 - kVolt / 4.0},
        {1000, 2, 5, 505},
        {-4, 1, -1, -2},
        {32768, kVolt, 1.5, 11.5},  // one above the largest count: the top of the range
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(acq::engineeringValue(c.count, c.slope, c.intercept), c.expected)
            << c.count << " * " << c.slope << " / 4 + " << c.intercept;
    }
}

TEST(Engineering, RangeEndsAreTheValuesOfPlusAndMinus32768) {
    const acq::Scale scales[] = {{kVolt, 0}, {8, -1}, {-0.5, 3}, {0, 7}};
    for (const auto& s : scales) {
        EXPECT_EQ(acq::rangeHigh(s), acq::engineeringValue(32768, s));
        EXPECT_EQ(acq::rangeLow(s), acq::engineeringValue(-32768, s));
    }
    EXPECT_DOUBLE_EQ(acq::rangeHigh(kVolt, 0), 10.0);
    EXPECT_DOUBLE_EQ(acq::rangeLow(kVolt, 0), -10.0);
    EXPECT_DOUBLE_EQ(acq::rangeHigh(8, -1), 65535.0);
    EXPECT_DOUBLE_EQ(acq::rangeLow(8, -1), -65537.0);
    // A negative slope turns the range upside down; the formula does not care.
    EXPECT_DOUBLE_EQ(acq::rangeHigh(-0.5, 3), -4093.0);
}

TEST(Engineering, CountOfInvertsEveryCount) {
    const acq::Scale scales[] = {{kVolt, 0}, {kVolt, -2.5}, {0.3, 100}, {-4, 0}};
    for (const auto& s : scales) {
        for (int c = -32768; c <= 32767; ++c) {
            ASSERT_EQ(acq::countOf(acq::engineeringValue(c, s), s), c)
                << "slope " << s.slope << " intercept " << s.intercept;
        }
    }
}

TEST(Engineering, CountOfLimitsToSixteenBits) {
    const acq::Scale s{kVolt, 0};
    EXPECT_EQ(acq::countOf(10.0, s), 32767);  // the range top has no count of its own
    EXPECT_EQ(acq::countOf(1e300, s), 32767);
    EXPECT_EQ(acq::countOf(-1e300, s), -32768);
    EXPECT_EQ(acq::countOf(std::numeric_limits<double>::infinity(), s), 32767);
    EXPECT_EQ(acq::countOf(std::numeric_limits<double>::quiet_NaN(), s), 0);
    EXPECT_EQ(acq::countOf(5.0, acq::Scale{0.0, 1.0}), 0);
}

TEST(Engineering, BlockConversionUsesEachChannelsOwnScale) {
    acq::CountBlock counts(3, 2);
    counts.at(0, 0) = 4;
    counts.at(1, 0) = 8;
    counts.at(2, 0) = -32768;
    counts.at(0, 1) = -4;
    counts.at(1, 1) = 0;
    counts.at(2, 1) = 100;
    const std::vector<acq::Scale> scales{{4, 0}, {2, 1}};  // channel 2 has no scale: value = count

    const acq::ValueBlock values = acq::toValues(counts, scales);
    ASSERT_EQ(values.channels(), 3);
    ASSERT_EQ(values.scans(), 2);
    EXPECT_EQ(values.at(0, 0), 4.0);
    EXPECT_EQ(values.at(1, 0), 5.0);
    EXPECT_EQ(values.at(2, 0), -32768.0);
    EXPECT_EQ(values.at(0, 1), -4.0);
    EXPECT_EQ(values.at(1, 1), 1.0);
    EXPECT_EQ(values.at(2, 1), 100.0);

    EXPECT_EQ(acq::toCounts(values, scales), counts);
}

}  // namespace
