/*
 * Checks the display formatting helpers and the recorder's display controls. patternText and
 * displayPlaces format readings, while perDivisionLabels, spreadRanges and layoutFor compute
 * labels, trace bands and window geometry. The fixture tests drive a recorder and then read its
 * view and the recording chart's trace ranges, mask and settings. The chart's ranges and the label
 * mode change through recorder calls, so each check follows the call that changes them.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/recording/display.h"
#include "tests/tools/quorvexiii/recorder_fixture.h"

namespace quorvexiii {
namespace {

using testing_support::RecorderFixture;

struct PatternCase {
    double max;
    double min;
    double value;
    const char* text;
};

// Names a failing parameter case by its expected text.
void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class DisplayPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(DisplayPatternTest, PlacesFollowTheLargerEndOfTheRange) {
    const PatternCase& c = GetParam();
    // Each text ends with a space, and a value that rounds to zero loses its sign.
    EXPECT_EQ(patternText(c.value, displayPlaces(c.max, c.min)), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, DisplayPatternTest,
    ::testing::Values(PatternCase{10, -10, 2.5, "2.5000 "},            // e = 1: four places
                      PatternCase{1000, 0, 12.345, "12.35 "},          // e = 3: two
                      PatternCase{0.5, -0.5, 0.25, "0.25000000 "},     // e = -1: eight
                      PatternCase{1, -5, -1.5, "-1.50000 "},           // |Min| is larger: e = 0
                      PatternCase{0.001, 0, 0.0005, "0.0005000000 "},  // e = -3: ten
                      PatternCase{20000, -10, 12345.6, "12346. "},     // e >= 4: the point alone
                      PatternCase{10, -10, -0.00001, "0.0000 "}));     // no "-0.0000"

TEST(PerDivisionLabels, TimeFromTheRateAndValueFromTheVisibleRange) {
    // 1000 scans per second: 20 ms per division; 100: 0.2 s.
    EXPECT_EQ(perDivisionLabels(10, -10, 32768, -32768, 4, "Volt", 1000, 200).max, "ms/DIV: 20");
    // Twenty scans make a division: 0.2 s at 100 scans per second, and 0.1 s at 200.
    EXPECT_EQ(perDivisionLabels(10, -10, 32768, -32768, 4, "Volt", 100, 200).max, "sec/DIV: 0.2");
    EXPECT_EQ(perDivisionLabels(10, -10, 32768, -32768, 4, "Volt", 200, 200).max, "sec/DIV: 0.1");
    // 20 V over 200 pixels, 20 pixels a division: 2 V; half the range: 1 V.
    EXPECT_EQ(perDivisionLabels(10, -10, 32768, -32768, 4, "Volt", 100, 200).min,
              "Volt/DIV: 2.0000 ");
    // Visible counts of ±16384 halve the shown range to 10 V, so a division is 1 V.
    EXPECT_EQ(perDivisionLabels(10, -10, 16384, -16384, 4, "Volt", 100, 200).min,
              "Volt/DIV: 1.0000 ");
    // A rate of zero or below gives NA on both lines.
    for (double rate : {0.0, -5.0}) {
        const RangeLabels na = perDivisionLabels(10, -10, 32768, -32768, 4, "Volt", rate, 200);
        EXPECT_EQ(na.max, "sec/DIV: NA");
        EXPECT_EQ(na.min, "sec/DIV: NA");
    }
}

// Trace t of n gets a range such that its own full range, -32768 ... 32768, fills the band from
// (n-1-t)/n to (n-t)/n of the height.
TEST(SpreadRanges, EveryTraceFillsItsOwnBandTraceZeroAtTheTop) {
    for (int n : {1, 3, 4, 7, 16}) {
        const auto ranges = spreadRanges(n);
        ASSERT_EQ(ranges.size(), static_cast<std::size_t>(n));
        for (int t = 0; t < n; ++t) {
            const auto [top, bottom] = ranges[static_cast<std::size_t>(t)];
            // Where the trace's own full range lands, as fractions of the
            // chart's height from the bottom.
            const double span = static_cast<double>(top) - bottom;
            const double low = (-32768.0 - bottom) / span;
            const double high = (32768.0 - bottom) / span;
            EXPECT_NEAR(low, static_cast<double>(n - 1 - t) / n, 1e-4) << n << " traces, " << t;
            EXPECT_NEAR(high, static_cast<double>(n - t) / n, 1e-4) << n << " traces, " << t;
        }
    }
    // Four traces exactly: trace 0 the top quarter, trace 3 the bottom one.
    const auto four = spreadRanges(4);
    // Trace 0 spans 262144 counts, four full ranges, with its own range in the top quarter:
    // (-32768 + 229376) / 262144 = 0.75.
    EXPECT_EQ(four[0], (std::pair<std::int32_t, std::int32_t>{32768, -229376}));
    EXPECT_EQ(four[3], (std::pair<std::int32_t, std::int32_t>{229376, -32768}));
}

TEST(WindowLayout, KeepsTheMinimumAndPlacesChartAndLabels) {
    const Layout small = layoutFor(1000, 1000);
    // A window smaller than the minimum is raised to 3945 by 4445.
    EXPECT_EQ(small.width, 3945);
    EXPECT_EQ(small.height, 4445);
    const Layout big = layoutFor(12000, 9000);
    // The chart takes the width less 1515 and the height less 2670, and the labels start 1290 from
    // the right edge.
    EXPECT_EQ(big.chartWidth, 12000 - 1515);
    EXPECT_EQ(big.chartHeight, 9000 - 2670);
    EXPECT_EQ(big.labelLeft, 12000 - 1290);
}

/// A run of two included acquired channels and two calculated ones.
class DisplayControlsTest : public RecorderFixture {
  protected:
    // Acquired channels 1 and 3 become traces 0 and 1, and the two calculated entries become
    // traces 2 and 3. The first calculated entry is active after start.
    void startFour(std::initializer_list<int> included = {1, 3}) {
        make();
        include(included);
        configure(0, "#0", "10", "-10");
        configure(1, "#1*100", "1000", "-1000");
        ASSERT_TRUE(recorder->start());
    }
    const View& v() const { return recorder->view(); }
};

TEST_F(DisplayControlsTest, ReadingAndRangeLabelsUseTheActiveChannelsPattern) {
    startFour();
    EXPECT_EQ(recorder->activeChannel(), 2);
    EXPECT_EQ(v().maxLabel, "10.0000 Volt");
    EXPECT_EQ(v().minLabel, "-10.0000 Volt");
    // Scripted scale: value = count; 5 V is the count 16384 exactly.
    acquisition.deliver(block(2, {{0, {1, 5}}}));
    EXPECT_EQ(v().readingText, "5.0000 Volt");
    recorder->selectEntry(3);
    EXPECT_EQ(v().maxLabel, "1000.00 Volt");
    // The chart's range event refreshes the labels from the trace's range.
    chart.setTraceTop(3, 16384);
    chart.changeRange();
    EXPECT_EQ(v().maxLabel, "500.00 Volt");
    // Full scale restores ±32768 on the active trace, along with the full-range label.
    recorder->fullScale();
    EXPECT_EQ(chart.traceTop(3), 32768);
    EXPECT_EQ(chart.traceBottom(3), -32768);
    EXPECT_EQ(v().maxLabel, "1000.00 Volt");
}

TEST_F(DisplayControlsTest, ALabelClickSwitchesToPerDivisionAndBack) {
    acquisition.setSampleRate(1000);
    startFour();
    // The per-division value depends on the chart's pixel height, so the height is set before
    // switching modes.
    recorder->setChartHeight(200);
    recorder->toggleLabelMode();
    EXPECT_TRUE(v().perDivision);
    EXPECT_EQ(v().maxLabel, "ms/DIV: 20");
    EXPECT_EQ(v().minLabel, "Volt/DIV: 2.0000 ");
    recorder->setChartHeight(400);  // a resize refreshes the per-division value
    EXPECT_EQ(v().minLabel, "Volt/DIV: 1.0000 ");
    recorder->toggleLabelMode();
    EXPECT_EQ(v().maxLabel, "10.0000 Volt");
}

TEST_F(DisplayControlsTest, SpreadingGivesFourTracesFourBands) {
    startFour();
    // Trace 2's band is the second quarter from the bottom of an 80 V span, so its bottom is -10 -
    // 0.25 * 80 = -30 and its top is -30 + 80 = 50.
    recorder->spreadTraces();
    const auto expected = spreadRanges(4);
    for (std::int16_t t = 0; t < 4; ++t) {
        EXPECT_EQ(chart.traceTop(t), expected[static_cast<std::size_t>(t)].first);
        EXPECT_EQ(chart.traceBottom(t), expected[static_cast<std::size_t>(t)].second);
    }
    EXPECT_EQ(chart.traceTop(4), 32768);  // traces past the run untouched
    // The active trace (2) now shows a range four times its own.
    EXPECT_EQ(v().maxLabel, "50.0000 Volt");
    EXPECT_EQ(v().minLabel, "-30.0000 Volt");
}

TEST_F(DisplayControlsTest, SpreadingOutsideARunDoesNothing) {
    make();
    chart.clearCalls();
    // With no run nothing is spread, so no setTrace call reaches the chart.
    recorder->spreadTraces();
    EXPECT_TRUE(chart.callsStartingWith("setTrace").empty());
}

class ChartItTest : public DisplayControlsTest,
                    public ::testing::WithParamInterface<std::vector<int>> {};

// Bit 2 of the chart mask belongs to entry 2, an acquired channel when three are included and a
// calculated one when only one is. Its state follows the entry across selection changes.
TEST_P(ChartItTest, TheThirdOutputChannelIsBitTwoWhateverItIs) {
    const auto& included = GetParam();
    make();
    std::array<bool, 256> flags{};
    for (int c : included) {
        flags[static_cast<std::size_t>(c)] = true;
    }
    recorder->setIncluded(flags);
    configure(0, "#0");
    configure(1, "#1");
    ASSERT_TRUE(recorder->start());
    recorder->selectEntry(2);
    EXPECT_TRUE(v().chartIt);
    recorder->setChartIt(false);
    // Clearing chartIt clears bit 2 alone.
    EXPECT_EQ(chart.channelMask(), ~4);
    EXPECT_FALSE(v().chartIt);
    recorder->selectEntry(0);
    EXPECT_TRUE(v().chartIt);
    recorder->selectEntry(2);
    EXPECT_FALSE(v().chartIt);
    recorder->setChartIt(true);
    EXPECT_EQ(chart.channelMask(), -1);
}

// Three included channels: the third output is acquired; one: it is calculated.
INSTANTIATE_TEST_SUITE_P(Outputs, ChartItTest,
                         ::testing::Values(std::vector<int>{0, 4, 6}, std::vector<int>{5}));

TEST_F(DisplayControlsTest, WhileStoppedChartItIsTheBitOfTheSelectedSlotAfterTheIncludedOnes) {
    make();
    include({4});
    recorder->applyChannelSelection(recorder->included());
    // The first select fixes the slot. The mask is then set directly, and the second select reads
    // bit 3, which is clear.
    recorder->selectEntry(2);  // "Cal 3": trace 1 + 2
    chart.setChannelMask(~8);
    recorder->selectEntry(2);
    EXPECT_FALSE(v().chartIt);
    recorder->setChartIt(true);
    EXPECT_EQ(chart.channelMask(), -1);
    recorder->setChartIt(false);
    EXPECT_EQ(chart.channelMask(), ~8);
}

TEST_F(DisplayControlsTest, DisplayFrameControlsDriveTheChart) {
    startFour();
    // Without scrolling the erase bar control is shown; with scrolling it is hidden.
    recorder->setScroll(false);
    EXPECT_FALSE(chart.scrollMode());
    EXPECT_TRUE(v().eraseBarVisible);
    recorder->setScroll(true);
    EXPECT_FALSE(v().eraseBarVisible);
    recorder->setEraseBar(false);
    EXPECT_FALSE(chart.eraseBar());
    recorder->setMarkActiveChannel(false);
    EXPECT_FALSE(chart.markActiveTrace());
    recorder->setStepText("3 points");
    EXPECT_EQ(chart.step(), 3);
    EXPECT_EQ(v().stepText, "3 points");
    recorder->copyToClipboard();
    EXPECT_EQ(chart.clipboardCopies(), 1);
    // Kept at exit, read back at the next load.
    recorder->exit();
    recorder.reset();
    support::RecordingChart fresh;
    // A fresh chart and recorder over the same settings load the scroll, erase bar, mark and step
    // values stored at exit, and the step text comes back as the bare number.
    Recorder again(Ports{acquisition, evaluator, fresh, writer, dialogs}, "Quorvexiii", dataDir);
    again.load();
    EXPECT_TRUE(fresh.scrollMode());
    EXPECT_FALSE(fresh.eraseBar());
    EXPECT_FALSE(fresh.markActiveTrace());
    EXPECT_EQ(fresh.step(), 3);
    EXPECT_EQ(again.view().stepText, "3");
}

}  // namespace
}  // namespace quorvexiii
