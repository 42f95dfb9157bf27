/*
 * Checks ReplyParser, which turns the serial text received between blocks into torque and speed
 * readings. collect takes the new text and the left-positive flag and returns the readings with a
 * stale flag. The flag is set when a value had to be carried from the last good reading, or when
 * readings past the cap of 200 were dropped. Text after the last complete line is kept as a
 * remainder and joined to the next call. last() follows the newest good values; setLast seeds it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/dynamometer/core/reply_parser.h"

namespace dynamometer {
namespace {

// Copies the readings out so EXPECT_EQ compares plain vectors.
std::vector<Reading> readingsOf(const Collection& c) {
    return c.readings;
}

// One table row: the text fed to collect, the sign setting, and the readings and stale flag
// expected back.
struct LineCase {
    std::string name;
    std::string received;
    bool leftPositive;
    std::vector<Reading> readings;
    bool stale;
};

class ReplyLines : public ::testing::TestWithParam<LineCase> {};

// The last reading before each case is torque 7, speed 700.
TEST_P(ReplyLines, GiveTheirReadings) {
    const LineCase& c = GetParam();
    ReplyParser parser;
    parser.setLast({7, 700});
    // A fresh parser per case, so no remainder from another case joins this text.
    const Collection& got = parser.collect(c.received, c.leftPositive);
    EXPECT_EQ(readingsOf(got), c.readings);
    EXPECT_EQ(got.stale, c.stale);
}

// In NoSpeed the second line has no S, so speed 9 from the first line is carried. In EmptyPart the
// blank line repeats the reading before it. Both mark the result stale, while
// TrailingLettersIgnored reads 12 and 3.5 and stays fresh.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyLines,
    ::testing::Values(
        LineCase{"RightWithLeftPositive", "S1500T12.5R\r\n", true, {{-12.5, 1500}}, false},
        LineCase{"RightWithLeftNegative", "S1500T12.5R\r\n", false, {{12.5, 1500}}, false},
        LineCase{"LeftWithLeftPositive", "S1500T12.5L\r\n", true, {{12.5, 1500}}, false},
        LineCase{"LeftWithLeftNegative", "S1500T12.5L\r\n", false, {{-12.5, 1500}}, false},
        LineCase{"TwoLines", "S1T2L\r\nS3T4L\r\n", true, {{2, 1}, {4, 3}}, false},
        LineCase{"CommaSeparatedParts", "S1T2L,S3T4L\r\n", true, {{2, 1}, {4, 3}}, false},
        // Whatever precedes the first "S" (an echo, noise) is dropped.
        LineCase{"EchoBeforeTheReply", "OD\r\nS10T1L\r\n", true, {{1, 10}}, false},
        // No torque: the last torque, already signed, is carried unchanged.
        LineCase{"NoTorque", "S1500R\r\n", true, {{7, 1500}}, true},
        LineCase{"NoSpeed", "xS9T5L\r\nT5L\r\n", true, {{5, 9}, {5, 9}}, true},
        LineCase{"EmptyPart", "S1T2L\r\n\r\nS3T4L\r\n", true, {{2, 1}, {2, 1}, {4, 3}}, true},
        // A number too large for a double counts as missing.
        LineCase{"HugeNumbers",
                 "S1" + std::string(400, '9') + "T1" + std::string(400, '9') + "L\r\n",
                 true,
                 {{7, 700}},
                 true},
        // A letter without digits is no reading of 0: the last value is
        // carried and the readings are stale.
        LineCase{"LettersWithoutDigits", "SxTyL\r\n", true, {{7, 700}}, true},
        LineCase{"SpeedWithoutDigits", "SxT5L\r\n", true, {{5, 700}}, true},
        LineCase{"TorqueSignWithoutDigits", "S1500T-L\r\n", true, {{7, 1500}}, true},
        LineCase{"PointWithoutDigits", "S.T.L\r\n", true, {{7, 700}}, true},
        LineCase{"TrailingLettersIgnored", "S12abcT3.5eL\r\n", true, {{3.5, 12}}, false},
        LineCase{"NoCompleteLine", "S1500T12", true, {{7, 700}}, true},
        LineCase{"LinesWithoutS", "garbage\r\nmore\r\n", true, {{7, 700}}, true},
        LineCase{"Nothing", "", true, {{7, 700}}, true}),
    [](const auto& info) { return info.param.name; });

TEST(ReplyParser, AHalfLineWaitsForTheNextBlock) {
    ReplyParser parser;
    // S30 has no CR LF yet, so it waits as the remainder; the next text completes it to S300T3R,
    // which with left positive gives -3.
    const Collection& first = parser.collect("S100T1L\r\nS200T2L\r\nS30", true);
    EXPECT_EQ(readingsOf(first), (std::vector<Reading>{{1, 100}, {2, 200}}));
    EXPECT_FALSE(first.stale);
    EXPECT_EQ(parser.remainder(), "S30");
    const Collection& second = parser.collect("0T3R\r\n", true);
    EXPECT_EQ(readingsOf(second), (std::vector<Reading>{{-3, 300}}));
    EXPECT_EQ(parser.remainder(), "");
}

TEST(ReplyParser, TheRemainderKeepsOnlyTheLastTwentyCharacters) {
    ReplyParser parser;
    // An endless line without CR LF: the remainder never grows past 20.
    for (int i = 0; i < 1000; ++i) {
        // Each call adds 1000 characters with no line end, and the kept remainder must still stay
        // within kRemainderLimit.
        parser.collect(std::string(1000, 'x'), true);
        ASSERT_LE(parser.remainder().size(), kRemainderLimit);
    }
    // Of the 26 letters after the last CR LF, only the last 20, g to z, are kept.
    parser.collect("S1T2L\r\nabcdefghijklmnopqrstuvwxyz", true);
    EXPECT_EQ(parser.remainder(), "ghijklmnopqrstuvwxyz");
    // The character after the last CR is dropped with it, whatever it is.
    parser.clearRemainder();
    // After a bare CR, the X following it is dropped and only tail remains.
    parser.collect("S1T2L\rXtail", true);
    EXPECT_EQ(parser.remainder(), "tail");
}

TEST(ReplyParser, AtMostTwoHundredReadingsAndTheRestMarksThemStale) {
    ReplyParser parser;
    std::string lines;
    for (int i = 0; i < 200; ++i) {
        lines += "S" + std::to_string(i) + "T1L\r\n";
    }
    // Exactly 200 readings fit without being stale.
    const Collection& exact = parser.collect(lines, true);
    EXPECT_EQ(exact.readings.size(), 200u);
    EXPECT_FALSE(exact.stale);
    // With a 201st line, the extra reading is dropped, the kept ones still end at speed 199, and
    // the result is stale.
    const Collection& more = parser.collect(lines + "S999T1L\r\n", true);
    ASSERT_EQ(more.readings.size(), 200u);
    EXPECT_TRUE(more.stale);
    EXPECT_EQ(more.readings.back().speed, 199);
}

TEST(ReplyParser, TheLastReadingFollowsTheNewestGoodValues) {
    ReplyParser parser;
    parser.collect("S100T5R\r\n", true);
    EXPECT_EQ(parser.last(), (Reading{-5, 100}));
    // A line without S leaves last() at -5, 100.
    parser.collect("noise\r\n", true);
    EXPECT_EQ(parser.last(), (Reading{-5, 100}));
    // carryLast returns the last reading alone, marked stale.
    EXPECT_EQ(readingsOf(parser.carryLast()), (std::vector<Reading>{{-5, 100}}));
    EXPECT_TRUE(parser.carryLast().stale);
}

}  // namespace
}  // namespace dynamometer
