/*
 * Checks that constant, ramp and sine profile texts parse into profiles read with at(t), that
 * malformed or unknown texts give nothing, and how reply lines print a speed and a signed value.
 */
#include <gtest/gtest.h>

#include "platform/dynosim/profile.h"

namespace dynosim {
namespace {

TEST(DynosimProfile, ParsesTheThreeKindsAndRefusesTheRest) {
    const auto c = parseProfile("constant:-12.5");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->at(0), -12.5);
    EXPECT_EQ(c->at(99), -12.5);

    // Rises from 1000 to 2000 over 10, then starts again: at(5) is halfway, 1500, and at(12.5) is
    // a quarter into the second run, 1250.
    const auto r = parseProfile("ramp:1000:2000:10");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->at(0), 1000);
    EXPECT_EQ(r->at(5), 1500);
    EXPECT_EQ(r->at(10), 1000);  // starts again
    EXPECT_EQ(r->at(12.5), 1250);

    const auto s = parseProfile("sine:0:100:4");
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->at(1), 100, 1e-9);
    EXPECT_NEAR(s->at(3), -100, 1e-9);

    for (const char* bad : {"", "constant", "constant:x", "ramp:1:2", "ramp:1:2:0", "sine:1:2:-1",
                            "square:1:2:3", "constant:1:2", "constant:1e999"}) {
        EXPECT_FALSE(parseProfile(bad)) << bad;
    }
}

TEST(DynosimProfile, ReplyLinesCarryMagnitudeAndDirection) {
    EXPECT_EQ(replyLine(1500, -12.5), "S1500T12.5R\r\n");
    EXPECT_EQ(replyLine(1500, 12.5), "S1500T12.5L\r\n");
    EXPECT_EQ(replyLine(0, 0), "S0T0L\r\n");
    // Values are rounded to two decimals; -0.001 prints 0 but still ends in R, so the letter comes
    // from the sign before rounding.
    EXPECT_EQ(replyLine(1234.5678, -0.001), "S1234.57T0R\r\n");
    EXPECT_EQ(valueText(-0.001), "0");
    EXPECT_EQ(valueText(0.07), "0.07");
}

}  // namespace
}  // namespace dynosim
