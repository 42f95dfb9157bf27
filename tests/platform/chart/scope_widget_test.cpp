// The scope widget rendered offscreen: what lands on which pixels, the mouse,
// the clipboard and the frame rate.
#include "platform/chart/scope_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <vector>

#include "tests/support/qtapp/offscreen_app.h"

namespace {

using scopewidget::ScopeWidget;

constexpr chart::Colour kRed = 0x0000FF;  // 0x00BBGGRR
constexpr chart::Colour kBlue = 0xFF0000;
constexpr chart::Colour kGreen = 0x00C000;

// Colour packs red in the low byte, so kRed 0x0000FF becomes qRgb(255, 0, 0) and kBlue 0xFF0000
// becomes qRgb(0, 0, 255).
QRgb rgbOf(chart::Colour c) {
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Rows of column x that have colour c.
std::vector<int> rowsOf(const QImage& image, int x, chart::Colour c) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        // Masking with 0xFFFFFF drops the alpha byte, so a pixel counts only if its red, green and
        // blue match exactly; a blended edge pixel of a near shade is not found.
        if ((image.pixel(x, y) & 0xFFFFFF) == (rgbOf(c) & 0xFFFFFF)) {
            rows.push_back(y);
        }
    }
    return rows;
}

// Columns of row y that have colour c.
std::vector<int> columnsOf(const QImage& image, int y, chart::Colour c) {
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        if ((image.pixel(x, y) & 0xFFFFFF) == (rgbOf(c) & 0xFFFFFF)) {
            columns.push_back(x);
        }
    }
    return columns;
}

// One channel per entry, each sample of channel c holding perChannel[c]; constant({0, 16384}, 300)
// gives 2 channels of 300 flat samples.
acq::CountBlock constant(const std::vector<std::int16_t>& perChannel, int scans) {
    acq::CountBlock block(static_cast<int>(perChannel.size()), scans);
    for (int s = 0; s < scans; ++s) {
        for (std::size_t c = 0; c < perChannel.size(); ++c) {
            block.at(static_cast<int>(c), s) = perChannel[c];
        }
    }
    return block;
}

class ScopeWidgetTest : public testing::Test {
  protected:
    void SetUp() override {
        // 101 rows give 100 row steps over the default range of -32768 to 32768, so count 0 falls
        // on row 50 and 16384 on row 25; with the grid off, only drawn items can match the colours
        // scanned for.
        chart_.resize(200, 101);
        chart_.setGrid(false);
    }
    QImage frame() { return chart_.grab().toImage(); }

    // Members are built in declaration order, so the comma expression starts the offscreen
    // application before chart_ is constructed.
    bool appReady_ = (support::offscreenApp(), true);  // before any widget
    ScopeWidget chart_;
};

TEST_F(ScopeWidgetTest, DrawsEachTraceInItsColourAtTheRowOfItsCount) {
    chart_.setTraceColour(0, kRed);
    chart_.setTraceColour(1, kBlue);
    chart_.setTraceColour(2, kGreen);
    chart_.setTraceTop(2, 1000);  // trace 2 zoomed in: 900 counts is a tenth down
    chart_.setTraceBottom(2, 0);
    // Row = (top - count) / (top - bottom) * 100: red (32768 - 0) / 65536 * 100 = 50, blue 25,
    // green (1000 - 900) / 1000 * 100 = 10.
    chart_.append(constant({0, 16384, 900}, 300));

    QImage image = frame();
    EXPECT_EQ(rowsOf(image, 100, kRed), std::vector<int>{50});
    EXPECT_EQ(rowsOf(image, 100, kBlue), std::vector<int>{25});
    EXPECT_EQ(rowsOf(image, 100, kGreen), std::vector<int>{10});
    // 300 samples fill all 200 points, so the flat blue trace covers every column of row 25.
    EXPECT_EQ(columnsOf(image, 25, kBlue).size(), 200u);

    // Shifting trace 1 by a quarter of its range moves it a quarter down.
    chart_.setTraceTop(1, 32768 + 16384);
    // (49152 - 16384) / 65536 * 100 = 50.
    chart_.setTraceBottom(1, -32768 + 16384);
    EXPECT_EQ(rowsOf(frame(), 100, kBlue), std::vector<int>{50});

    // Bit 0 clear hides trace 0; bits 1 and 2 keep traces 1 and 2.
    chart_.setChannelMask(0b110);
    image = frame();
    EXPECT_TRUE(rowsOf(image, 100, kRed).empty());
    EXPECT_FALSE(rowsOf(image, 100, kBlue).empty());
    EXPECT_EQ(chart_.channelMask(), 0b110);
}

TEST_F(ScopeWidgetTest, TheMarkedActiveTraceIsTwoPixelsWide) {
    chart_.setTraceColour(0, kRed);
    chart_.setTraceColour(1, kBlue);
    chart_.append(constant({0, 16384}, 300));
    // Making trace 1 active does not thicken it until marking is turned on.
    chart_.setActiveTrace(1);
    EXPECT_EQ(rowsOf(frame(), 100, kBlue).size(), 1u);
    chart_.setMarkActiveTrace(true);
    QImage image = frame();
    EXPECT_EQ(rowsOf(image, 100, kBlue).size(), 2u);
    EXPECT_EQ(rowsOf(image, 100, kRed).size(), 1u);
    // The extra width follows the active trace and leaves the former one a single row.
    chart_.setActiveTrace(0);
    image = frame();
    EXPECT_EQ(rowsOf(image, 100, kBlue).size(), 1u);
    EXPECT_EQ(rowsOf(image, 100, kRed).size(), 2u);
}

TEST_F(ScopeWidgetTest, SweepLeavesTheEraseBarBlankAheadOfTheNewestPoint) {
    chart_.setTraceColour(0, kRed);
    // In sweep mode, 300 samples on 200 points wrap once: the last 100 land on points 0 to 99, so
    // the newest is at 99.
    chart_.setScrollMode(false);
    chart_.setEraseBar(true);
    chart_.append(constant({0}, 300));  // 200 points across: the newest at 99
    chart_.command("s");
    ASSERT_EQ(chart_.commandResult(), "99");
    const auto columns = columnsOf(frame(), 50, kRed);
    std::vector<int> missing;
    // Walks the sorted red columns with a second index i and collects every column from 0 to 199
    // that is absent.
    for (int x = 0, i = 0; x < 200; ++x) {
        if (i < static_cast<int>(columns.size()) && columns[static_cast<std::size_t>(i)] == x) {
            ++i;
        } else {
            missing.push_back(x);
        }
    }
    // The bar is the six columns just after the newest point.
    EXPECT_EQ(missing, (std::vector<int>{100, 101, 102, 103, 104, 105}));

    chart_.setEraseBar(false);
    EXPECT_EQ(columnsOf(frame(), 50, kRed).size(), 200u);
}

TEST_F(ScopeWidgetTest, TheStepPutsManySamplesInOnePointAndKeepsTheirExtremes) {
    chart_.setTraceColour(0, kRed);
    chart_.setStep(10);
    EXPECT_EQ(chart_.step(), 10);
    acq::CountBlock block = constant({0}, 300);
    block.at(0, 155) = 16384;  // one sample in the sixteenth point of thirty
    chart_.append(block);
    const QImage image = frame();
    const auto columns = columnsOf(image, 50, kRed);
    // 300 / 10 = 30 points, drawn in the rightmost columns 170 to 199 because 200 - 30 = 170.
    ASSERT_EQ(columns.size(), 30u) << "300 samples, 10 a point";
    EXPECT_EQ(columns.front(), 170);
    // The spike's point is a stroke from row 25 to row 50; its neighbours are flat.
    EXPECT_EQ(rowsOf(image, 185, kRed).size(), 26u);
    EXPECT_EQ(rowsOf(image, 184, kRed), std::vector<int>{50});
    EXPECT_EQ(rowsOf(image, 186, kRed), std::vector<int>{50});
}

TEST_F(ScopeWidgetTest, ThePointsAcrossAreThePixelColumnsEvenBeforeItIsShown) {
    // The count comes from the widget's size, not from a painted frame: 200 after SetUp and 321
    // after resizing the hidden widget.
    EXPECT_EQ(chart_.pointsAcross(), 200);
    chart_.resize(321, 80);
    EXPECT_EQ(chart_.pointsAcross(), 321);
    chart_.setScrollMode(false);
    // In sweep mode, 321 + 5 samples wrap by 5, which puts the newest on point 4.
    chart_.append(constant({0}, 321 + 5));
    chart_.command("s");
    EXPECT_EQ(chart_.commandResult(), "4");
}

TEST_F(ScopeWidgetTest, BitPlotDrawsTheEnabledBitsInBandsOfTheGivenHeight) {
    chart_.setTraceColour(0, kRed);
    chart_.resize(50, 100);
    chart_.command("t");
    // Each set bit of the mask gets a band; at the default band height the 100 rows split into two
    // bands of 50.
    chart_.setBitMask(0x0003);  // two bands of 50 rows
    chart_.setSourceChannel(1);
    chart_.append(constant({0, 0x0001}, 60));  // bit 0 high, bit 1 low
    // Within a band, a high bit is drawn a fifth down and a low bit four fifths down: bit 0 is
    // high in rows 0 to 49, at 10; bit 1 is low in rows 50 to 99, at 50 + 40 = 90.
    EXPECT_EQ(rowsOf(frame(), 25, kRed), (std::vector<int>{10, 90}));
    chart_.setBitBandHeight(-2500);  // 25 pixels, in hundredths
    // A negative height is read in hundredths, so -2500 gives 25-row bands: 5, and 25 + 20 = 45.
    EXPECT_EQ(rowsOf(frame(), 25, kRed), (std::vector<int>{5, 45}));
    chart_.setBitBandHeight(40);
    // A positive height is in pixels: 40-row bands give 8 and 40 + 32 = 72.
    EXPECT_EQ(rowsOf(frame(), 25, kRed), (std::vector<int>{8, 72}));
}

TEST_F(ScopeWidgetTest, AuxiliaryLinesAndMarkersAreDrawnOverTheTraces) {
    chart_.resize(600, 101);
    // The 65280 (0x00FF00) line runs from point 0 to point 500 at count 16384, which is row 25;
    // the 16711680 (0xFF0000) line stands at point 100 from 32768 to -32768, the full height.
    chart_.command("A,65280,0,16384,500,16384,16711680,100,32768,100,-32768");
    chart_.setMarkers(300, -1);
    const QImage image = frame();
    const auto green = columnsOf(image, 25, 0x00FF00);
    ASSERT_FALSE(green.empty());
    EXPECT_EQ(green.front(), 0);
    EXPECT_EQ(green.back(), 500);
    EXPECT_EQ(rowsOf(image, 100, 0xFF0000).size(), 101u) << "later lines lie over earlier ones";
    // The marker at 300 covers all 101 rows of that column.
    EXPECT_EQ(rowsOf(image, 300, scope::kMarkerColour).size(), 101u);
}

TEST_F(ScopeWidgetTest, MouseWheelAndDragChangeTheActiveRangeAndRaiseTheEvent) {
    int changes = 0;
    chart_.onRangeChanged([&] { ++changes; });
    chart_.setActiveTrace(2);

    // One notch (120) up, at the vertical middle of the chart.
    QWheelEvent wheel(QPointF(100, 50.5), QPointF(100, 50.5), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart_, &wheel);
    EXPECT_EQ(changes, 1);
    // The notch scales the active range by 0.8 about its middle: 32768 * 0.8 = 26214.4, kept as
    // 26214, while trace 0 keeps its range.
    EXPECT_EQ(chart_.traceTop(2), 26214);
    EXPECT_EQ(chart_.traceBottom(2), -26214);
    EXPECT_EQ(chart_.traceTop(0), 32768);

    chart_.setTraceTop(2, 1000);
    chart_.setTraceBottom(2, 0);
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, at, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&chart_, &event);
    };
    int clicks = 0;
    chart_.onClick([&](std::int32_t) { ++clicks; });
    mouse(QEvent::MouseButtonPress, {50, 20}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {50, 30}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {51, 40}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {51, 40}, Qt::NoButton);
    // Each of the two moves raises the event once, on top of the wheel's one.
    EXPECT_EQ(changes, 3);
    // A 1000-count range over 100 row steps is 10 counts a row, so the 20-row drag down lifts both
    // ends by 200.
    EXPECT_EQ(chart_.traceTop(2), 1200);
    EXPECT_EQ(chart_.traceBottom(2), 200);
    EXPECT_EQ(clicks, 0) << "a drag is not a click";
}

TEST_F(ScopeWidgetTest, AClickRaisesTheClickEventWithThePointIndex) {
    std::vector<std::int32_t> points;
    chart_.onClick([&](std::int32_t point) { points.push_back(point); });
    int changes = 0;
    chart_.onRangeChanged([&] { ++changes; });
    const auto click = [&](QPointF press, QPointF release) {
        QMouseEvent down(QEvent::MouseButtonPress, press, press, Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&chart_, &down);
        QMouseEvent move(QEvent::MouseMove, release, release, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&chart_, &move);
        QMouseEvent up(QEvent::MouseButtonRelease, release, release, Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(&chart_, &up);
    };
    // 37.4 gives point 37.
    click({37.4, 20}, {37.4, 20});
    // The point index comes from the release position: 121, not 120.
    click({120, 60}, {121, 61});  // a small wobble is still a click
    // The release at x 250 is beyond the 200 columns; with no vertical travel the range stays as
    // it was.
    click({150, 60}, {250, 60});  // released off the chart after a drag: no click
    // A 190-row vertical drag changes the range and is not a click.
    click({10, 10}, {10, 200});
    EXPECT_EQ(points, (std::vector<std::int32_t>{37, 121}));
    EXPECT_EQ(changes, 1) << "the sideways drag changes nothing, the vertical one does";
}

TEST_F(ScopeWidgetTest, CopiesTheChartToTheClipboardAsAnImage) {
    chart_.setTraceColour(0, kRed);
    chart_.append(constant({0}, 300));
    chart_.copyToClipboard();
    const QImage copied = QApplication::clipboard()->image();
    // The copy has the widget's size and the trace at row 50, just as a grab does.
    ASSERT_EQ(copied.size(), QSize(200, 101));
    EXPECT_EQ(rowsOf(copied, 100, kRed), std::vector<int>{50});
}

TEST_F(ScopeWidgetTest, RepaintsFromATimerAtMostTwentyFiveTimesASecondNeverPerBlock) {
    // Showing the widget and turning the loop lets the first paints happen before counting starts.
    chart_.show();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
    }
    const long long before = chart_.frameCount();
    // 300 blocks, one a millisecond, each followed by a turn of the event loop.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 300; ++i) {
        chart_.append(constant({static_cast<std::int16_t>(i * 100), 0}, 10));
        // Spins until at least i milliseconds have passed since the start, which paces the blocks
        // at about one a millisecond.
        do {
            QApplication::processEvents();
        } while (clock.elapsed() < i);
    }
    // Let the last frame come: wait until none has come for four intervals.
    QElapsedTimer quiet;
    quiet.start();
    // The loop ends after 160 ms without a new frame, or once the clock has run 3000 ms.
    for (long long seen = chart_.frameCount(); quiet.elapsed() < 160 && clock.elapsed() < 3000;) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        if (chart_.frameCount() != seen) {
            seen = chart_.frameCount();
            quiet.restart();
        }
    }
    const long long painted = chart_.frameCount() - before;
    // Each full frame interval permits one frame, plus two for frames at the start and end of the
    // span; with a 40 ms interval, 800 ms would allow 22.
    const long long allowed = clock.elapsed() / ScopeWidget::kFrameInterval + 2;
    EXPECT_GE(painted, 1) << "appended data must reach the screen";
    EXPECT_LE(painted, allowed) << "300 blocks in " << clock.elapsed() << " ms";

    // Nothing changes, nothing is painted.
    const long long idle = chart_.frameCount();
    clock.restart();
    while (clock.elapsed() < 200) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    // With no data appended for 200 ms, the count must not move.
    EXPECT_EQ(chart_.frameCount(), idle);
}

}  // namespace
