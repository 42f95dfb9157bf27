// The chart's events, and the recording chart that tool tests rely on.
#include "tests/support/recording_chart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using support::RecordingChart;
using testing::ElementsAre;

// Each call is logged as name(arguments), in call order, whether or not the chart keeps the value;
// the kept properties then read back as set.
TEST(RecordingChart, KeepsEveryCallInOrderAndReadsPropertiesBackAsPut) {
    RecordingChart chart;
    chart.command("t");
    chart.setGrid(false);
    chart.setTraceBaseline(0, -32768);
    chart.setTraceColour(1, 0xFFC0C0);
    chart.setStep(2.5);
    chart.setChannelMask(-1);
    chart.setTraceTop(3, 40000);
    chart.setTraceBottom(40, 1);  // no such trace: logged, not kept
    acq::CountBlock block(1, 501);
    chart.setSourceChannel(0);
    chart.append(block);
    chart.setMarkers(100, -1);
    chart.copyToClipboard();

    EXPECT_THAT(chart.calls(),
                ElementsAre("command(t)", "setGrid(0)", "setTraceBaseline(0,-32768)",
                            "setTraceColour(1,16761024)", "setStep(2.5)", "setChannelMask(-1)",
                            "setTraceTop(3,40000)", "setTraceBottom(40,1)", "setSourceChannel(0)",
                            "append(1x501)", "setMarkers(100,-1)", "copyToClipboard()"));
    EXPECT_TRUE(chart.bitPlot());
    EXPECT_FALSE(chart.grid());
    EXPECT_EQ(chart.traceColour(1), 0xFFC0C0u);
    EXPECT_EQ(chart.step(), 2.5);
    EXPECT_EQ(chart.traceTop(3), 40000);
    // Trace 3's bottom was never set and reads -32768; trace 40 does not exist, so its bottom
    // reads 0.
    EXPECT_EQ(chart.traceBottom(3), -32768);
    EXPECT_EQ(chart.traceBottom(40), 0);
    EXPECT_EQ(chart.traceBaseline(0), -32768);
    EXPECT_EQ(chart.firstMarker(), 100);
    ASSERT_EQ(chart.blocks().size(), 1u);
    // The appended block is kept, and blockSources records channel 0, the source channel set just
    // before the append.
    EXPECT_EQ(chart.blocks()[0].scans(), 501);
    EXPECT_THAT(chart.blockSources(), ElementsAre(0));
    EXPECT_THAT(chart.callsStartingWith("setTrace"),
                ElementsAre("setTraceBaseline(0,-32768)", "setTraceColour(1,16761024)",
                            "setTraceTop(3,40000)", "setTraceBottom(40,1)"));
    // clearCalls also drops the kept blocks.
    chart.clearCalls();
    EXPECT_TRUE(chart.calls().empty());
    EXPECT_TRUE(chart.blocks().empty());
}

// The s command makes commandResult the sweep position; an A line is kept in auxLines and leaves
// the last result unchanged.
TEST(RecordingChart, AnswersTheSweepQueryAndKeepsTheAuxiliaryLines) {
    RecordingChart chart;
    EXPECT_EQ(chart.commandResult(), "");
    chart.setSweepPosition(437);
    chart.command("s");
    EXPECT_EQ(chart.commandResult(), "437");
    chart.command("A,255,0,16384,500,16384");
    EXPECT_EQ(chart.auxLines(), "A,255,0,16384,500,16384");
    EXPECT_EQ(chart.commandResult(), "437");
}

// Events fired with no handler set are dropped; once handlers are set, each click passes its point
// through, negative points included.
TEST(Chart, EventsReachTheirHandlersAndAreHarmlessWithoutOne) {
    RecordingChart chart;
    chart.click(5);  // no handlers yet
    chart.changeRange();
    std::vector<std::int32_t> clicks;
    int changes = 0;
    chart.onClick([&](std::int32_t point) { clicks.push_back(point); });
    chart.onRangeChanged([&] { ++changes; });
    chart.click(12);
    chart.click(-1);
    chart.changeRange();
    EXPECT_THAT(clicks, ElementsAre(12, -1));
    EXPECT_EQ(changes, 1);
}

}  // namespace
