// The debounce state machine scan by scan, the input rules and the limit.

#include "tools/counter/core/event_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/counter/core/counter.h"

namespace counter {
namespace {

struct DebounceCase {
    std::string name;
    Condition condition;
    int debounce;
    std::vector<int> inputs;
    /// The count after each scan.
    std::vector<int> counts;
};

class DebounceTest : public ::testing::TestWithParam<DebounceCase> {};

TEST_P(DebounceTest, CountsAfterEachScan) {
    const DebounceCase& c = GetParam();
    EventCounter events;
    events.start(c.condition, c.debounce);
    std::vector<int> counts;
    for (int v : c.inputs) {
        (void)events.step(v);
        counts.push_back(events.count());
    }
    EXPECT_EQ(counts, c.counts);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, DebounceTest,
    ::testing::Values(
        // The first scan is confirmed without counting.
        DebounceCase{"D0_rising", Condition::Rising, 0, {0, 1, 1, 0, 1}, {0, 1, 1, 1, 2}},
        // The new value is seen on scans 3 to 5 and confirmed at scan 6.
        DebounceCase{"D2_rising_confirmed_late",
                     Condition::Rising,
                     2,
                     {0, 0, 1, 1, 1, 1},
                     {0, 0, 0, 0, 0, 1}},
        // The preset candidate 1 needs no new candidate: counted at scan 4.
        DebounceCase{
            "D2_rising_preset_candidate", Condition::Rising, 2, {0, 1, 1, 1}, {0, 0, 0, 1}},
        DebounceCase{"D2_short_pulses_never_confirmed",
                     Condition::Rising,
                     2,
                     {0, 1, 0, 1, 1, 0},
                     {0, 0, 0, 0, 0, 0}},
        DebounceCase{"D0_changing_counts_both_edges", Condition::Changing, 0, {0, 1, 0}, {0, 1, 2}},
        DebounceCase{"D0_falling", Condition::Falling, 0, {1, 0, 1, 0}, {0, 1, 1, 2}},
        // Falling presets 0: a run starting high and falling after D stable
        // samples counts once the candidate is confirmed.
        DebounceCase{"D1_falling",
                     Condition::Falling,
                     1,
                     {1, 1, 0, 0, 0, 1, 1, 1},
                     {0, 0, 0, 0, 1, 1, 1, 1}}),
    [](const auto& info) { return info.param.name; });

TEST(InputRuleTest, EventFlagBitsAndAnalogLevel) {
    const InputRule six{Source::EventFlag, true, 0, 0};
    EXPECT_EQ(inputValue(six, 512), 512);
    EXPECT_EQ(inputValue(six, 511), 0);
    EXPECT_EQ(inputValue(six, -1), 512);
    const InputRule other{Source::EventFlag, false, 0, 0};
    EXPECT_EQ(inputValue(other, 2), 1);  // bit 0 clear: flag set
    EXPECT_EQ(inputValue(other, 3), 0);
    EXPECT_EQ(inputValue(other, -32768), 1);
    const InputRule analog{Source::Analog, false, 2, 10000};
    EXPECT_EQ(inputValue(analog, 10001), 1);
    EXPECT_EQ(inputValue(analog, 10000), 0);
    EXPECT_EQ(inputValue(analog, -5), 0);
}

TEST(EventCounterTest, BlockUsesTheRuleChannelAndAgreesWithStepping) {
    acq::CountBlock block(3, 8);
    const std::vector<std::int16_t> analog{0, 600, 600, 0, 700, 0, 800, 0};
    for (int s = 0; s < 8; ++s) {
        block.at(2, s) = analog[static_cast<std::size_t>(s)];
        block.at(0, s) = 999;  // the flag channel is not looked at
    }
    EventCounter events;
    events.start(Condition::Rising, 0);
    EXPECT_FALSE(events.countBlock(block, InputRule{Source::Analog, false, 2, 500}));
    EXPECT_EQ(events.count(), 3);

    // A rule channel the block does not have counts nothing.
    EventCounter none;
    none.start(Condition::Rising, 0);
    EXPECT_FALSE(none.countBlock(block, InputRule{Source::Analog, false, 3, 500}));
    EXPECT_EQ(none.count(), 0);
}

TEST(EventCounterTest, StopsAtTheLimitInsideTheBlock) {
    acq::CountBlock block(1, 21);
    for (int s = 0; s < 21; ++s) {
        block.at(0, s) = static_cast<std::int16_t>(s % 2 == 1 ? 2 : 3);  // ten rising edges
    }
    EventCounter events;
    events.start(Condition::Rising, 0, kCountLimit - 2);
    EXPECT_TRUE(events.countBlock(block, InputRule{}));
    EXPECT_EQ(events.count(), kCountLimit);
    // It stopped at the second edge (scan 3): the next scan, 0, is not yet seen.
    EXPECT_EQ(events.confirmed(), 1);
}

TEST(LevelTest, LevelInCounts) {
    EXPECT_EQ(levelToCounts(2.5, 0.001, 0.0), std::optional<std::int16_t>(10000));
    EXPECT_EQ(levelToCounts(-1.0, 4.0, 0.0), std::optional<std::int16_t>(-4));
    EXPECT_EQ(levelToCounts(1.0, 4.0, 2.0), std::optional<std::int16_t>(-4));
    // Counts outside 16 bits are limited to the range.
    EXPECT_EQ(levelToCounts(100.0, 0.001, 0.0), std::optional<std::int16_t>(32767));
    EXPECT_EQ(levelToCounts(-100.0, 0.001, 0.0), std::optional<std::int16_t>(-32768));
    EXPECT_EQ(levelToCounts(1.0, 0.0, 0.0), std::nullopt);
}

TEST(TextTest, GroupedCountAndTypedNumbers) {
    EXPECT_EQ(groupedCount(0), "0");
    EXPECT_EQ(groupedCount(999), "999");
    EXPECT_EQ(groupedCount(1234), "1,234");
    EXPECT_EQ(groupedCount(1000000), "1,000,000");
    EXPECT_EQ(groupedCount(kCountLimit), "2,147,483,647");
    EXPECT_EQ(parseNumber(" 2.5 "), std::optional<double>(2.5));
    EXPECT_EQ(parseNumber("+3"), std::optional<double>(3));
    EXPECT_EQ(parseNumber("-1e2"), std::optional<double>(-100));
    EXPECT_EQ(parseNumber("3x"), std::nullopt);
    EXPECT_EQ(parseNumber("2,5"), std::nullopt);
    EXPECT_EQ(parseNumber(""), std::nullopt);
    EXPECT_EQ(parseNumber("nan"), std::nullopt);
}

}  // namespace
}  // namespace counter
