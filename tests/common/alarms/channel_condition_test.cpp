/*
 * Tests how one alarm row is judged: the four strict conditions, normalising the channel text, the
 * unit label, ordering a row's two values, the whole rule over one scan of channel values, and
 * parsing row modes. conditionRule reads a ConditionRow's channel text (a number, Any, All or
 * None), its condition and its two values. It tests the channel or channels against the scan and
 * returns a RuleOutcome with an optional request and an optional lit flag. The row's mode (Set or
 * Reset) and whether it is the sound row shape that request.
 */
#include "common/alarms/channel_condition.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/alarms/row_mode.h"

namespace alarms {
namespace {

// Comparisons are strict, so a value equal to a limit never satisfies the condition. Condition
// texts must match exactly; a lowercase or padded name gives no result at all.
TEST(Conditions, AreStrictAndUnknownTextsHaveNoResult) {
    struct Case {
        std::string_view condition;
        double x;
        std::optional<bool> result;
    };
    const std::vector<Case> cases = {
        {kAbove, 3.3, false},  {kAbove, 3.31, true},        {kBelow, 1, false},
        {kBelow, 0.99, true},  {kBetween, 1, false},        {kBetween, 5, false},
        {kBetween, 3, true},   {kOutside, 1, false},        {kOutside, 5, false},
        {kOutside, 0.9, true}, {kOutside, 5.1, true},       {"above", 9, std::nullopt},
        {"", 9, std::nullopt}, {"Above ", 9, std::nullopt},
    };
    for (const Case& c : cases) {
        // first 1, second 5 (Above compares with 3.3)
        const double first = c.condition == kAbove ? 3.3 : 1;
        EXPECT_EQ(conditionOf(c.condition, c.x, first, 5), c.result) << c.condition << " x=" << c.x;
    }
}

// Any and All match in any letter case, but only with no other characters, so "any " falls to 0.
// The texts n, none and Nope become None, as does a leading number below zero (-1, " -3x"), though
// -0 gives 0. Any other text keeps its leading number, written in plain form (1e2 as 100, 03 as
// 3). A text with no number, Skip included, gives 0.
TEST(ChannelTexts, NormaliseAsStartWritesThem) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"ANY", "Any"}, {"any", "Any"},   {"aNy", "Any"},   {"ALL", "All"}, {"all", "All"},
        {"n", "None"},  {"none", "None"}, {"Nope", "None"}, {"-1", "None"}, {" -3x", "None"},
        {"03", "3"},    {"2x", "2"},      {"Skip", "0"},    {"", "0"},      {"7", "7"},
        {"2.5", "2.5"}, {"any ", "0"},    {"1e2", "100"},   {"-0", "0"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(normaliseChannel(in), out) << '"' << in << '"';
    }
}

// unitOf is called only for a channel from 0 to count-1. Any, All, None and out-of-range numbers
// give an empty label without a call; Skip becomes 0 and so names channel 0.
TEST(ChannelTexts, UnitLabelNamesOnlyExistingChannels) {
    std::vector<int> asked;
    const auto unitOf = [&](int c) {
        asked.push_back(c);
        return "u" + std::to_string(c);
    };
    EXPECT_EQ(unitLabel("3", 8, unitOf), "u3");
    EXPECT_EQ(unitLabel("7", 8, unitOf), "u7");
    EXPECT_EQ(unitLabel("8", 8, unitOf), "");
    EXPECT_EQ(unitLabel("-1", 8, unitOf), "");
    EXPECT_EQ(unitLabel("ANY", 8, unitOf), "");
    EXPECT_EQ(unitLabel("all", 8, unitOf), "");
    EXPECT_EQ(unitLabel("None", 8, unitOf), "");
    EXPECT_EQ(unitLabel("Skip", 8, unitOf), "u0");
    // With no channels, even channel 0 is out of range.
    EXPECT_EQ(unitLabel("0", 0, unitOf), "");
    EXPECT_EQ(asked, (std::vector<int>{3, 7, 0}));
}

// Only Between and Outside put their values in order. The texts are swapped whole, so units stay
// with their numbers, and the return value tells whether a swap happened.
TEST(ChannelTexts, OnlyBetweenAndOutsideExchangeTheirValues) {
    ConditionRow above{"0", std::string(kAbove), "3.3", "0"};
    EXPECT_FALSE(orderValues(above));
    EXPECT_EQ(above.first, "3.3");
    EXPECT_EQ(above.second, "0");

    ConditionRow between{"0", std::string(kBetween), "5", "1"};
    EXPECT_TRUE(orderValues(between));
    EXPECT_EQ(between.first, "1");
    EXPECT_EQ(between.second, "5");

    // Texts are exchanged as typed, compared by their leading numbers.
    ConditionRow outside{"0", std::string(kOutside), "10V", "9.5 V"};
    EXPECT_TRUE(orderValues(outside));
    EXPECT_EQ(outside.first, "9.5 V");
    EXPECT_EQ(outside.second, "10V");

    ConditionRow ordered{"0", std::string(kOutside), "1", "2"};
    EXPECT_FALSE(orderValues(ordered));
}

struct RuleCase {
    std::string name;
    ConditionRow row;
    bool setMode;
    bool soundRow;
    RuleOutcome expected;
};

TEST(ConditionRule, ChannelChoicesAndModes) {
    // Eight channels; only channel 7 lies above 3.
    const std::vector<double> scan = {0, 1, 2, 1, 0, 1, 2, 4};
    const auto row = [](std::string channel, std::string_view condition, std::string first,
                        std::string second = "0") {
        return ConditionRow{std::move(channel), std::string(condition), std::move(first),
                            std::move(second)};
    };
    // Channel 7 holds 4 > 3: Set requests true and Reset inverts that to false, while lit follows
    // the condition either way. A channel outside the scan, or None, gives a fixed request (true
    // for Set, false for Reset) and no lit, except None on the sound row, which gives neither. The
    // sound row does not invert a false Any. An unknown condition makes Any false but gives a
    // single channel no outcome. "3x" reads as 3, and "V" as 0, which channel 1's value 1 exceeds.
    const std::vector<RuleCase> cases = {
        {"channel true, Set", row("7", kAbove, "3"), true, false, {true, true}},
        {"channel true, Reset", row("7", kAbove, "3"), false, false, {false, true}},
        {"channel false, Set", row("6", kAbove, "3"), true, false, {false, false}},
        {"channel false, Reset", row("6", kAbove, "3"), false, false, {true, false}},
        {"channel 8 of 8, Set: fixed on", row("8", kAbove, "3"), true, false, {true, {}}},
        {"channel 8 of 8, Reset: fixed off", row("8", kAbove, "3"), false, false, {false, {}}},
        {"negative channel on the sound row", row("-2", kAbove, "3"), true, true, {true, {}}},
        {"none, Set", row("n", kAbove, "3"), true, false, {true, {}}},
        {"none, Reset", row("None", kAbove, "3"), false, false, {false, {}}},
        {"none on the sound row does nothing", row("none", kAbove, "3"), true, true, {}},
        {"ANY true", row("ANY", kAbove, "3"), true, false, {true, true}},
        {"ANY false, Reset", row("Any", kAbove, "5"), false, false, {true, false}},
        {"ANY false on the sound row, Set", row("any", kAbove, "5"), true, true, {false, false}},
        {"ALL false", row("ALL", kAbove, "3"), true, false, {false, false}},
        {"ALL true", row("All", kAbove, "-1"), true, false, {true, true}},
        {"ALL between", row("all", kBetween, "-1", "5"), true, false, {true, true}},
        {"ANY with an unknown condition is false",
         row("ANY", "Over", "-9"),
         true,
         false,
         {false, false}},
        {"a channel with an unknown condition does nothing",
         row("7", "Over", "-9"),
         true,
         false,
         {}},
        {"values read leniently: 3x is 3", row("7", kAbove, "3x"), true, false, {true, true}},
        {"a value without a number is 0", row("1", kAbove, "V"), true, false, {true, true}},
    };
    for (const RuleCase& c : cases) {
        const RuleOutcome got = conditionRule(c.row, c.setMode, c.soundRow, scan);
        EXPECT_EQ(got.request, c.expected.request) << c.name;
        EXPECT_EQ(got.lit, c.expected.lit) << c.name;
    }
}

// Over no channels, Any is false and All is true, as over an empty set, while a numbered channel
// is out of range and takes the fixed Set request.
TEST(ConditionRule, AnyAndAllOverNoChannels) {
    const std::vector<double> none;
    const ConditionRow any{"ANY", std::string(kAbove), "0", "0"};
    const ConditionRow all{"ALL", std::string(kAbove), "0", "0"};
    EXPECT_EQ(conditionRule(any, true, false, none).lit, false);
    EXPECT_EQ(conditionRule(all, true, false, none).lit, true);
    // Any channel number is out of range.
    const ConditionRow zero{"0", std::string(kAbove), "0", "0"};
    EXPECT_EQ(conditionRule(zero, true, false, none).request, true);
    EXPECT_EQ(conditionRule(zero, true, false, none).lit, std::nullopt);
}

// Only the exact texts Set, Force Set and Force Reset select those modes; any other text,
// including lowercase set and the empty text, is Reset.
TEST(RowModes, ParseExactlyAndAnyOtherTextActsAsReset) {
    EXPECT_EQ(parseRowMode("Set"), RowMode::Set);
    EXPECT_EQ(parseRowMode("Force Set"), RowMode::ForceSet);
    EXPECT_EQ(parseRowMode("Force Reset"), RowMode::ForceReset);
    EXPECT_EQ(parseRowMode("Reset"), RowMode::Reset);
    EXPECT_EQ(parseRowMode("set"), RowMode::Reset);
    EXPECT_EQ(parseRowMode(""), RowMode::Reset);
    // requestFor passes the condition through for Set, inverts it for Reset, and the two Force
    // modes ignore it.
    EXPECT_TRUE(requestFor(RowMode::Set, true));
    EXPECT_FALSE(requestFor(RowMode::Reset, true));
    EXPECT_TRUE(requestFor(RowMode::Reset, false));
    EXPECT_TRUE(requestFor(RowMode::ForceSet, false));
    EXPECT_FALSE(requestFor(RowMode::ForceReset, true));
}

}  // namespace
}  // namespace alarms
