/*
 * Checks the dynamometer channel helpers: the torque and speed labels, conversion of readings to
 * 16-bit counts, and spreading a block's readings across its scans. It also checks the built
 * output block, which holds the included acquired channels followed by torque and speed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tools/dynamometer/core/channels.h"

namespace dynamometer {
namespace {

// Torque spans -100 to 100 and speed 0 to 8000, indexed by kTorque and kSpeed; every expected
// count below comes from these ranges.
const std::array<Scaling, 2> kDefaultScalings{scalingFor(100, -100), scalingFor(8000, 0)};

TEST(DynoChannels, LabelsFollowTheSignConventionAndSpeedIsAlwaysSpeed) {
    EXPECT_EQ(channelLabel(kTorque, true), "Torque (Left + ...Right -)");
    EXPECT_EQ(channelLabel(kTorque, false), "Torque (Left - ...Right +)");
    EXPECT_EQ(channelLabel(kSpeed, true), "Speed");
    EXPECT_EQ(channelLabel(kSpeed, false), "Speed");
}

TEST(DynoChannels, CountsAreLimitedAndKeepTheirLowBits) {
    const Scaling torque = kDefaultScalings[kTorque];
    struct Case {
        double value;
        std::int16_t count;
    };
    // Torque's 200-unit span over 65536 counts gives 327.68 counts per unit, so 0.0153 makes 5.01,
    // floored to 5, and -0.0153 floors to -6. Results are held to -32768..32764, so 99.99
    // (32764.7) and 250 both give 32764, and NaN gives -32768.
    for (const Case c : {Case{100, 32764}, Case{-100, -32768}, Case{0, 0}, Case{250, 32764},
                         Case{-250, -32768}, Case{0.0153, 5},    // 5.01 floored, low bits kept
                         Case{-0.0153, -6}, Case{99.99, 32764},  // 32764.7 limited
                         Case{std::numeric_limits<double>::quiet_NaN(), -32768}}) {
        EXPECT_EQ(toCount(c.value, torque), c.count) << c.value;
    }
    EXPECT_EQ(toCount(4000, kDefaultScalings[kSpeed]), 0);
    // Speed's midpoint 4000 is count 0, and 2000 RPM above it at 8.192 counts per RPM gives 16384.
    EXPECT_EQ(toCount(6000, kDefaultScalings[kSpeed]), 16384);
}

TEST(DynoChannels, FourReadingsSpreadTwentyFiveScansEachOverAHundredScans) {
    const std::vector<Reading> readings{{10, 1000}, {20, 2000}, {30, 3000}, {40, 4000}};
    acq::CountBlock out(2, 100);
    Reading last{};
    spreadReadings(readings, {true, true}, kDefaultScalings, 0, out, last);
    for (int s = 0; s < 100; ++s) {
        // Four readings over 100 scans give each reading 25 consecutive scans, so scan s takes
        // readings[s / 25].
        const Reading& r = readings[static_cast<std::size_t>(s / 25)];
        ASSERT_EQ(out.at(0, s), toCount(r.torque, kDefaultScalings[kTorque])) << s;
        ASSERT_EQ(out.at(1, s), toCount(r.speed, kDefaultScalings[kSpeed])) << s;
    }
    EXPECT_EQ(last, (Reading{40, 4000}));
}

TEST(DynoChannels, UnevenSpreadsUseEveryReadingInOrder) {
    // More readings than scans, and counts that do not divide: every scan's
    // reading index is floor(s * n / S), never past the last reading.
    for (const auto& [n, scans] : std::vector<std::pair<int, int>>{
             {3, 10}, {7, 3}, {200, 1}, {200, 999}, {1, 1}, {199, 200}}) {
        std::vector<Reading> readings;
        for (int i = 0; i < n; ++i) {
            readings.push_back({0, static_cast<double>(i)});
        }
        acq::CountBlock out(1, scans);
        Reading last{};
        // Torque is off, so the block has only the speed channel; with Scaling{0, 1} its count
        // equals the reading's speed, which is its index. For example, n = 7 over 3 scans gives
        // indices 0, 2 and 4.
        spreadReadings(readings, {false, true}, {Scaling{0, 1}, Scaling{0, 1}}, 0, out, last);
        for (int s = 0; s < scans; ++s) {
            ASSERT_EQ(out.at(0, s), static_cast<long long>(s) * n / scans) << n << " " << scans;
        }
        EXPECT_EQ(last.speed, static_cast<double>((scans - 1LL) * n / scans));
        EXPECT_EQ(last.torque, 0);  // a channel that is off keeps its last value
    }
}

TEST(DynoChannels, TheOutputBlockHasTheIncludedChannelsUnchangedThenTorqueAndSpeed) {
    acq::CountBlock acquired(4, 3);
    for (int s = 0; s < 3; ++s) {
        for (int c = 0; c < 4; ++c) {
            acquired.at(c, s) = static_cast<std::int16_t>(100 * c + s + 1);
        }
    }
    // Acquired channels 1 and 3 go first and unchanged; torque -100 and speed 8000 then fill the
    // last two channels at the ends of their ranges.
    const std::vector<int> included{1, 3};
    const std::vector<Reading> readings{{-100, 8000}};
    acq::CountBlock out;
    Reading last{};
    assembleBlock(acquired, included, readings, {true, true}, kDefaultScalings, out, last);
    ASSERT_EQ(out.channels(), 4);
    ASSERT_EQ(out.scans(), 3);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(out.at(0, s), 101 + s);
        EXPECT_EQ(out.at(1, s), 301 + s);
        EXPECT_EQ(out.at(2, s), -32768);
        EXPECT_EQ(out.at(3, s), 32764);
    }
}

}  // namespace
}  // namespace dynamometer
