#include "platform/chart/core/scope_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

using scope::ScopeModel;
using scope::Stroke;

// A model of `width` points and `height` rows with no grid, so a scene holds
// only what the test put in.
ScopeModel makeModel(int width, int height) {
    ScopeModel model;
    model.setSize(width, height);
    model.setGrid(false);
    return model;
}

// One channel (or several) whose samples are given, one scan each.
acq::CountBlock scans(const std::vector<int>& values, int channels = 1) {
    acq::CountBlock block(channels, static_cast<int>(values.size()));
    for (int s = 0; s < block.scans(); ++s) {
        for (int c = 0; c < channels; ++c) {
            block.at(c, s) = static_cast<std::int16_t>(values[static_cast<std::size_t>(s)]);
        }
    }
    return block;
}

std::vector<int> sequence(int count, int first = 0, int stride = 1) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(first + i * stride);
    }
    return out;
}

std::vector<Stroke> strokes(const ScopeModel& model) {
    scope::Scene scene;
    model.buildScene(scene);
    return {scene.strokes.begin(), scene.strokes.begin() + static_cast<long>(scene.count)};
}

// Solid strokes of one colour: a trace's polylines.
std::vector<Stroke> traceStrokes(const ScopeModel& model, chart::Colour colour) {
    std::vector<Stroke> out;
    for (const Stroke& s : strokes(model)) {
        if (s.colour == colour && !s.dotted) {
            out.push_back(s);
        }
    }
    return out;
}

// Pixel column -> rows of the vertices there, over all strokes given.
std::map<int, std::vector<double>> byColumn(const std::vector<Stroke>& list) {
    std::map<int, std::vector<double>> out;
    for (const Stroke& s : list) {
        for (const scope::PointF& p : s.points) {
            out[static_cast<int>(std::floor(p.x))].push_back(p.y);
        }
    }
    return out;
}

// Pixel column -> the single count drawn there on trace `trace`.
std::map<int, int> countsByColumn(const ScopeModel& model, int trace) {
    std::map<int, int> out;
    const double top = model.traceTop(trace);
    const double span = top - model.traceBottom(trace);
    for (const auto& [x, ys] : byColumn(traceStrokes(model, model.traceColour(trace)))) {
        EXPECT_EQ(ys.size(), 1u) << "column " << x;
        out[x] = static_cast<int>(std::lround(top - (ys[0] - 0.5) / (model.height() - 1) * span));
    }
    return out;
}

TEST(ScopeModel, SweepWritesLeftToRightAndReportsWhereTheNewestPointIs) {
    ScopeModel model = makeModel(10, 101);
    model.setScrollMode(false);
    model.setEraseBar(false);
    model.setTraceTop(0, 2000);
    model.setTraceBottom(0, 0);
    model.command("s");
    EXPECT_EQ(model.commandResult(), "0");

    model.append(scans(sequence(13, 0, 100)));  // samples 0, 100, ..., 1200
    EXPECT_EQ(model.sweepPosition(), 2);
    model.command("s");
    EXPECT_EQ(model.commandResult(), "2");
    EXPECT_EQ(countsByColumn(model, 0), (std::map<int, int>{{0, 1000},
                                                            {1, 1100},
                                                            {2, 1200},
                                                            {3, 300},
                                                            {4, 400},
                                                            {5, 500},
                                                            {6, 600},
                                                            {7, 700},
                                                            {8, 800},
                                                            {9, 900}}));
    // Other commands leave the last answer alone.
    model.command("A");
    EXPECT_EQ(model.commandResult(), "2");
}

TEST(ScopeModel, AHistoryOfOneMorePointThanTheChartIsFoundAtThePointMinusTheSweepPosition) {
    // A plotter appends N + 1 words and maps a clicked point a to word
    // (a - s) mod N, s being the sweep position read back after "s".
    constexpr int n = 10;
    ScopeModel model = makeModel(n, 101);
    model.setScrollMode(false);
    model.setEraseBar(false);
    model.setTraceTop(0, 2000);
    model.setTraceBottom(0, 0);
    model.append(scans(sequence(n + 1, 0, 100)));
    model.command("s");
    const int s = std::stoi(model.commandResult());
    const auto drawn = countsByColumn(model, 0);
    for (int a = 1; a < n; ++a) {  // point s itself shows the newest word, N
        const int index = ((a - s) % n + n) % n;
        EXPECT_EQ(drawn.at(a), index * 100) << "point " << a;
    }
}

TEST(ScopeModel, EraseBarBlanksThePointsAheadOfTheSweepOnlyInSweepMode) {
    ScopeModel model = makeModel(64, 101);
    model.setScrollMode(false);
    model.setEraseBar(true);
    model.append(scans(sequence(100)));
    ASSERT_EQ(model.sweepPosition(), 35);
    ASSERT_EQ(model.eraseWidth(), 2);
    auto columns = byColumn(traceStrokes(model, model.traceColour(0)));
    EXPECT_EQ(columns.size(), 62u);
    EXPECT_TRUE(columns.count(35));
    EXPECT_FALSE(columns.count(36));
    EXPECT_FALSE(columns.count(37));
    EXPECT_TRUE(columns.count(38));

    model.setEraseBar(false);
    EXPECT_EQ(byColumn(traceStrokes(model, model.traceColour(0))).size(), 64u);
    model.setEraseBar(true);
    model.setScrollMode(true);
    EXPECT_EQ(model.eraseWidth(), 0);
    EXPECT_EQ(byColumn(traceStrokes(model, model.traceColour(0))).size(), 64u);
}

TEST(ScopeModel, ScrollPutsTheNewestPointAtTheRightEdge) {
    ScopeModel model = makeModel(10, 101);
    model.setTraceTop(0, 100);
    model.setTraceBottom(0, 0);
    model.append(scans(sequence(4)));
    EXPECT_EQ(countsByColumn(model, 0), (std::map<int, int>{{6, 0}, {7, 1}, {8, 2}, {9, 3}}));
    model.append(scans(sequence(20, 4)));
    const auto drawn = countsByColumn(model, 0);
    ASSERT_EQ(drawn.size(), 10u);
    EXPECT_EQ(drawn.begin()->second, 14);
    EXPECT_EQ(drawn.rbegin()->second, 23);
}

TEST(ScopeModel, ANarrowerChartKeepsTheSweepPositionAndPointsOnIt) {
    ScopeModel model = makeModel(10, 101);
    model.setScrollMode(false);
    model.append(scans(sequence(8)));
    ASSERT_EQ(model.sweepPosition(), 7);
    model.setSize(5, 101);
    EXPECT_EQ(model.pointsAcross(), 5);
    EXPECT_EQ(model.sweepPosition(), 2);
    for (const auto& [x, ys] : byColumn(traceStrokes(model, model.traceColour(0)))) {
        EXPECT_LT(x, 5);
    }
}

TEST(ScopeModel, AFrameHoldsTwoVerticesPerPointAtMostSpanningItsSamples) {
    // 16 traces, 200,000 scans, 1000 samples a point: each point's samples
    // run from -500 to 499, so each point is one stroke from the one to the other.
    constexpr int traces = 16;
    ScopeModel model = makeModel(50, 201);
    model.setStep(1000);
    acq::CountBlock block(traces, 200000);
    for (int s = 0; s < block.scans(); ++s) {
        for (int c = 0; c < traces; ++c) {
            block.at(c, s) = static_cast<std::int16_t>((s + 37 * c) % 1000 - 500);
        }
    }
    model.append(block);
    for (int t = 0; t < traces; ++t) {
        model.setTraceColour(static_cast<std::int16_t>(t), 0x010000u * static_cast<unsigned>(t));
    }
    for (int t = 0; t < traces; ++t) {
        const auto columns = byColumn(traceStrokes(model, model.traceColour(t)));
        ASSERT_EQ(columns.size(), 50u) << "trace " << t;
        for (const auto& [x, ys] : columns) {
            ASSERT_EQ(ys.size(), 2u) << "trace " << t << " column " << x;
            EXPECT_DOUBLE_EQ(std::min(ys[0], ys[1]), model.yOf(t, 499));
            EXPECT_DOUBLE_EQ(std::max(ys[0], ys[1]), model.yOf(t, -500));
        }
    }
}

TEST(ScopeModel, TheMaskChoosesTracesAndTheMarkedActiveTraceIsDrawnWideAndLast) {
    ScopeModel model = makeModel(20, 101);
    acq::CountBlock block(4, 5);
    model.append(block);
    const auto drawnTraces = [&] {
        std::vector<int> out;
        for (const Stroke& s : strokes(model)) {
            for (int t = 0; t < 4; ++t) {
                if (s.colour == model.traceColour(t)) {
                    out.push_back(t * 10 + s.width);  // trace and width in one number
                }
            }
        }
        return out;
    };
    EXPECT_THAT(drawnTraces(), testing::ElementsAre(1, 11, 21, 31));
    model.setChannelMask(0b0101);
    EXPECT_THAT(drawnTraces(), testing::ElementsAre(1, 21));
    model.setChannelMask(-1);
    model.setActiveTrace(1);
    EXPECT_THAT(drawnTraces(), testing::ElementsAre(1, 11, 21, 31));
    model.setMarkActiveTrace(true);
    EXPECT_THAT(drawnTraces(), testing::ElementsAre(1, 21, 31, 12));
    model.setChannelMask(0b1101);  // a hidden active trace stays hidden
    EXPECT_THAT(drawnTraces(), testing::ElementsAre(1, 21, 31));

    // One channel of 21 drawn alone, with the mask naming that channel (bit
    // 20) as a recorder with many channels sets it: it is drawn as trace 0.
    model.setSourceChannel(20);
    model.setChannelMask(1 << 20);
    model.setActiveTrace(0);
    model.append(acq::CountBlock(21, 5));
    EXPECT_THAT(drawnTraces(), testing::ElementsAre(2));
}

TEST(ScopeModel, TraceRangeMapsCountsToRows) {
    struct Case {
        std::int32_t top, bottom;
        double counts, row;
    };
    const std::vector<Case> cases = {
        {32768, -32768, 32768, 0.5},   {32768, -32768, -32768, 100.5},
        {32768, -32768, 0, 50.5},      {1000, 0, 500, 50.5},
        {-32768, 32768, 32768, 100.5},                  // upside down
        {100, 0, 30000, -101},                          // far above the chart: held near it
        {100, 0, -30000, 202},         {5, 5, 5, 0.5},  // an empty range does not divide by zero
    };
    ScopeModel model = makeModel(10, 101);
    for (const Case& c : cases) {
        model.setTraceTop(3, c.top);
        model.setTraceBottom(3, c.bottom);
        EXPECT_DOUBLE_EQ(model.yOf(3, c.counts), c.row)
            << c.top << " " << c.bottom << " " << c.counts;
    }
    // Indices outside the traces are ignored and read as 0.
    model.setTraceTop(-1, 7);
    model.setTraceTop(scope::kMaxTraces, 7);
    EXPECT_EQ(model.traceTop(scope::kMaxTraces), 0);
    EXPECT_EQ(model.traceColour(-1), 0u);
}

TEST(ScopeModel, WheelAndDragChangeOnlyTheActiveTracesRange) {
    ScopeModel model = makeModel(10, 101);
    model.setActiveTrace(1);
    EXPECT_TRUE(model.zoom(50.5, 1));  // narrower around the middle
    EXPECT_EQ(model.traceTop(1), 26214);
    EXPECT_EQ(model.traceBottom(1), -26214);
    EXPECT_EQ(model.traceTop(0), 32768);
    EXPECT_TRUE(model.zoom(50.5, -1));  // and back
    EXPECT_EQ(model.traceTop(1), 32768);
    EXPECT_EQ(model.traceBottom(1), -32768);
    EXPECT_TRUE(model.zoom(0.5, 1));  // around the count under the mouse: the top stays
    EXPECT_EQ(model.traceTop(1), 32768);
    EXPECT_EQ(model.traceBottom(1), 32768 - 52429);

    model.setTraceTop(1, 1000);
    model.setTraceBottom(1, 0);
    model.beginDrag();
    EXPECT_TRUE(model.drag(10));  // a tenth of the height down
    EXPECT_TRUE(model.drag(20));  // measured from where the drag began
    EXPECT_EQ(model.traceTop(1), 1200);
    EXPECT_EQ(model.traceBottom(1), 200);
    EXPECT_FALSE(model.drag(20));  // no change, no event

    int steps = 0;
    while (model.zoom(50, 1)) {
        ASSERT_LT(++steps, 100) << "zooming in never stops";
    }
    EXPECT_GE(model.traceTop(1) - model.traceBottom(1), 16);
    steps = 0;
    while (model.zoom(50, -5)) {
        ASSERT_LT(++steps, 100) << "zooming out never stops";
    }
    EXPECT_LE(model.traceTop(1), 1 << 30);

    model.setActiveTrace(scope::kMaxTraces);
    EXPECT_FALSE(model.zoom(50, 1));
    model.setActiveTrace(0);
    model.command("t");
    EXPECT_FALSE(model.zoom(50, 1));
}

TEST(ScopeModel, BitPlotDrawsEachEnabledBitInItsBandLowestBitAtTheTop) {
    // The word is channel 1 of the blocks; channel 0 is not drawn.
    acq::CountBlock block(2, 3);
    block.at(1, 0) = 0x0001;
    block.at(1, 1) = 0x0001;
    block.at(1, 2) = static_cast<std::int16_t>(0x8000);
    block.at(0, 2) = 0x0008;
    const auto bitModel = [&](double step) {
        ScopeModel model = makeModel(10, 90);
        model.command("t");
        model.setBitMask(0x8009);  // bits 0, 3 and 15: three bands of 30 rows
        model.setSourceChannel(1);
        model.setStep(step);
        model.append(block);
        return model;
    };
    const ScopeModel model = bitModel(1);
    ASSERT_DOUBLE_EQ(model.bandHeight(), 30);
    std::vector<std::map<int, std::vector<double>>> bits;
    for (const Stroke& s : traceStrokes(model, model.traceColour(0))) {
        bits.push_back(byColumn({s}));
    }
    ASSERT_EQ(bits.size(), 3u);
    using Rows = std::map<int, std::vector<double>>;
    // bit 0: high, high, low; bit 3: low; bit 15: low, low, high
    EXPECT_EQ(bits[0], (Rows{{7, {6.5}}, {8, {6.5}}, {9, {24.5}}}));
    EXPECT_EQ(bits[1], (Rows{{7, {54.5}}, {8, {54.5}}, {9, {54.5}}}));
    EXPECT_EQ(bits[2], (Rows{{7, {84.5}}, {8, {84.5}}, {9, {66.5}}}));

    // Band separators between the bands, in trace 1's colour.
    int separators = 0;
    for (const Stroke& s : strokes(model)) {
        separators += s.dotted && s.colour == model.traceColour(1);
    }
    EXPECT_EQ(separators, 2);

    // A point that holds both levels of a bit is a stroke between them.
    const Rows merged = byColumn(traceStrokes(bitModel(3), model.traceColour(0)));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_THAT(merged.at(9), testing::UnorderedElementsAre(6.5, 24.5, 54.5, 66.5, 84.5));
}

TEST(ScopeModel, BandHeightIsInPixelsOrHundredthsOfAPixel) {
    struct Case {
        std::int32_t sent;
        std::int32_t mask;
        double pixels;
    };
    const std::vector<Case> cases = {
        {0, 0xFFFF, 300.0 / 16}, {0, 0x0007, 100}, {400, 0xFFFF, 400},
        {-3350, 0xFFFF, 33.5},   {-1, 1, 0.01},
    };
    ScopeModel model = makeModel(10, 300);
    for (const Case& c : cases) {
        model.setBitMask(c.mask);
        model.setBitBandHeight(c.sent);
        EXPECT_DOUBLE_EQ(model.bandHeight(), c.pixels) << c.sent;
    }
}

TEST(ScopeModel, AuxiliaryLinesAreDrawnOnTraceZerosScaleAndClippedToTheChart) {
    ScopeModel model = makeModel(1000, 101);
    model.command("A,255,0,16384,500,16384,65280,-1000,0,-10,0,16711680,-500,32768,1500,-32768");
    std::vector<Stroke> lines;
    for (const Stroke& s : strokes(model)) {
        lines.push_back(s);
    }
    ASSERT_EQ(lines.size(), 2u);  // the second line lies wholly left of the chart
    EXPECT_EQ(lines[0].colour, 255u);
    ASSERT_EQ(lines[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[0].points[0].x, 0.5);
    EXPECT_DOUBLE_EQ(lines[0].points[0].y, 25.5);
    EXPECT_DOUBLE_EQ(lines[0].points[1].x, 500.5);
    EXPECT_DOUBLE_EQ(lines[0].points[1].y, 25.5);
    // The third, from far left to far right, is cut at the chart's edges
    // (one pixel outside them) keeping its slope.
    EXPECT_EQ(lines[1].colour, 0xFF0000u);
    EXPECT_DOUBLE_EQ(lines[1].points[0].x, -1);
    EXPECT_DOUBLE_EQ(lines[1].points[1].x, 1001);
    EXPECT_NEAR(lines[1].points[0].y, 0.5 + 100 * 498.5 / 2000, 1e-9);

    // The scale follows trace 0's range.
    model.setTraceTop(0, 16384);
    model.setTraceBottom(0, 0);
    EXPECT_DOUBLE_EQ(strokes(model)[0].points[0].y, 0.5);

    model.command("A");
    EXPECT_TRUE(strokes(model).empty());
}

TEST(ScopeModel, MarkersBaselinesAndGrid) {
    ScopeModel model = makeModel(100, 50);
    model.setMarkers(5, 200);  // the second is off the chart
    auto list = strokes(model);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].colour, scope::kMarkerColour);
    EXPECT_DOUBLE_EQ(list[0].points[0].x, 5.5);
    model.setMarkers(-1, -1);
    EXPECT_TRUE(strokes(model).empty());

    model.append(scans({0}));
    model.setTraceBaseline(0, -32768);
    list = strokes(model);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].dotted);
    EXPECT_DOUBLE_EQ(list[0].points[0].y, 49.5);

    model.setGrid(true);
    int grid = 0;
    for (const Stroke& s : strokes(model)) {
        grid += s.colour == scope::kGridColour;
    }
    EXPECT_EQ(grid, 4 + 2);  // a division every 20 pixels
}

TEST(ScopeModel, PointUnderTheMouse) {
    const ScopeModel model = makeModel(100, 50);
    const std::vector<std::tuple<double, double, int>> cases = {
        {0, 0, 0},      {42.7, 10, 42}, {99.9, 49.9, 99}, {100, 10, -1},
        {-0.1, 10, -1}, {50, 50, -1},   {50, -1, -1}};
    for (const auto& [x, y, point] : cases) {
        EXPECT_EQ(model.pointAt(x, y), point) << x << "," << y;
    }
}

TEST(ClipSegment, KeepsThePartInsideTheBox) {
    struct Case {
        scope::PointF a, b;
        bool inside;
        scope::PointF ca, cb;
    };
    const std::vector<Case> cases = {
        {{1, 1}, {5, 5}, true, {1, 1}, {5, 5}},
        {{-10, 5}, {20, 5}, true, {0, 5}, {10, 5}},
        {{5, -10}, {5, 20}, true, {5, 0}, {5, 10}},
        {{-5, -5}, {15, 15}, true, {0, 0}, {10, 10}},
        {{-5, 20}, {-1, -3}, false, {}, {}},
        {{11, 1}, {11, 9}, false, {}, {}},
        {{-1e18, 5}, {1e18, 5}, true, {0, 5}, {10, 5}},
    };
    for (Case c : cases) {
        const bool inside = scope::clipSegment(c.a, c.b, 0, 0, 10, 10);
        ASSERT_EQ(inside, c.inside);
        if (inside) {
            EXPECT_NEAR(c.a.x, c.ca.x, 1e-9);
            EXPECT_NEAR(c.a.y, c.ca.y, 1e-9);
            EXPECT_NEAR(c.b.x, c.cb.x, 1e-9);
            EXPECT_NEAR(c.b.y, c.cb.y, 1e-9);
        }
    }
}

}  // namespace
