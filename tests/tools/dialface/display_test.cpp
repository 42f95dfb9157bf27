// The meter's number: display pattern, counter and digital-input texts,
// limit colours and the frequency statistic.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/dialface/core/display.h"
#include "tools/dialface/core/frequency.h"

namespace dialface {
namespace {

struct PatternCase {
    double upper;
    double lower;
    bool oneMore;
    std::string pattern;
};

TEST(DisplayPattern, FollowsTheLargerEndOfTheRange) {
    const PatternCase cases[] = {
        {10, -10, false, "0.000"},           // K = 1
        {5, 0, false, "0.0000"},             // K = 0
        {2000, 0, false, "0."},              // K = 3
        {0, -2000, false, "0."},             // the lower end when it is larger
        {10, -10, true, "0.0000"},           // physical channel 999: one more place
        {99.9, 0, false, "0.000"},           // K = 1.999…: 1
        {0.05, -0.01, false, "0.00000000"},  // K = -2: |K| + 6 places
        // ln 1000 / ln 10 lies just below 3, so a range of ±1000 keeps two places.
        {1000, -1000, false, "0.00"},
        {0, 0, false, "0.0000"},  // no range: as K = 0
        {0, 0, true, "0.00000"},
        {1e-300, 0, false, "0." + std::string(40, '0')},  // held at 40
    };
    for (const auto& c : cases) {
        EXPECT_EQ(patternText(patternPlaces(c.upper, c.lower, c.oneMore)), c.pattern)
            << c.upper << " " << c.lower << " " << c.oneMore;
    }
    EXPECT_EQ(patternPlaces(NAN, NAN, false), 4);
}

TEST(DisplayPattern, WritesTheValueWithItsPlaces) {
    struct Case {
        double value;
        int places;
        const char* text;
    };
    const Case cases[] = {
        {1.23456, 3, "1.235"},
        {1234.4, 0, "1234."},
        {1234.6, 0, "1235."},
        {-1.5, 2, "-1.50"},
        {0.25, 4, "0.2500"},
        {-0.0001, 3, "-0.000"},  // negative, however small
        {-0.0, 3, "0.000"},      // zero is not negative
        {1.2345, 3, "1.235"},
        {2.5, 0, "3."},
        {-2.5, 0, "-3."},
        {9.9996, 3, "10.000"},
        {-0.9996, 3, "-1.000"},
        {0, 0, "0."},
        {1e20, 0, "100000000000000000000."},
        {0.000123456, 8, "0.00012346"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatValue(c.value, c.places), c.text) << c.value;
    }
    EXPECT_EQ(formatValue(INFINITY, 3), "");
    EXPECT_EQ(formatValue(NAN, 3), "");
}

TEST(SpecialKinds, CounterAndDigitalInputTexts) {
    EXPECT_EQ(counterText(-32768), " 0");
    EXPECT_EQ(counterText(32767), " 16384");  // 16383.75
    EXPECT_EQ(counterText(-32766), " 0");     // 0.5: halves to even
    EXPECT_EQ(counterText(-32762), " 2");     // 1.5
    EXPECT_EQ(counterText(-32368), " 100");

    EXPECT_EQ(digitalInputText(0x00FF), "0");
    EXPECT_EQ(digitalInputText(-23296), "A5");  // 0xA500
    EXPECT_EQ(digitalInputText(0x3A00), "3A");
    EXPECT_EQ(digitalInputText(0), "0");
    EXPECT_EQ(digitalInputText(-1), "FF");
}

TEST(LimitColours, SinglePrecisionComparison) {
    const Palette palette{1, 2, 3};
    struct Case {
        double value;
        ui::Colour colour;
    };
    const Case cases[] = {
        {1000, 1},        {1000.5, 2},     {-1000, 1},
        {-1000.5, 3},     {1000.00001, 1},  // the same single as 1000: not above the limit
        {-1000.00001, 1}, {1e300, 2},      {-1e300, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(limitColour(c.value, true, 1000.0F, -1000.0F, palette), c.colour) << c.value;
    }
    EXPECT_EQ(limitColour(5000, false, 1000.0F, -1000.0F, palette), 1u);
}

acq::ValueBlock column(const std::vector<double>& xs) {
    acq::ValueBlock block(2, static_cast<int>(xs.size()));
    for (std::size_t s = 0; s < xs.size(); ++s) {
        block.at(1, static_cast<int>(s)) = xs[s];
    }
    return block;
}

std::vector<double> squareWave(int scans, int period, int phase, double high, double low) {
    std::vector<double> xs;
    for (int s = 0; s < scans; ++s) {
        xs.push_back(((s + phase) % period) < period / 2 ? high : low);
    }
    return xs;
}

TEST(Frequency, CountsWholePeriods) {
    EXPECT_EQ(frequency(column(std::vector<double>(100, 2.5)), 1, 1000.0), 0.0);
    // A square wave of 10 scans per period at 1000 scans per second.
    EXPECT_DOUBLE_EQ(frequency(column(squareWave(100, 10, 0, 1, -1)), 1, 1000.0), 100.0);
    EXPECT_DOUBLE_EQ(frequency(column(squareWave(100, 10, 5, 1, -1)), 1, 1000.0), 100.0);
    EXPECT_DOUBLE_EQ(frequency(column(squareWave(100, 20, 3, 7, 2)), 1, 500.0), 25.0);
    // One scan, or less than one whole period: 0.
    EXPECT_EQ(frequency(column({4.0}), 1, 1000.0), 0.0);
    EXPECT_EQ(frequency(column(squareWave(12, 10, 0, 1, -1)), 1, 1000.0), 0.0);
    EXPECT_EQ(frequency(acq::ValueBlock(2, 0), 1, 1000.0), 0.0);
    EXPECT_EQ(frequency(column({1, 2}), 5, 1000.0), 0.0);
}

TEST(Frequency, AFirstScanInsideTheBandStillCounts) {
    // A sine of 25 scans per period starting at its mean: state 0 looks at
    // each scan until the signal leaves the band.
    std::vector<double> xs;
    for (int s = 0; s < 200; ++s) {
        xs.push_back(std::sin(2 * M_PI * s / 25.0));
    }
    EXPECT_NEAR(frequency(column(xs), 1, 1000.0), 40.0, 1e-9);
}

}  // namespace
}  // namespace dialface
