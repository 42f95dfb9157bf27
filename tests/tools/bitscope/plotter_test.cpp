/*
 * Drives Plotter against a scripted acquisition and a recording chart. It checks how settings from
 * bitscope.ini set the mode, trigger bit, pre-trigger and enabled bits, and how bit bands and
 * labels follow the enabled bits. It also checks how the digital channel is found, and how start,
 * stop and the acquisition's own notices change the run. Each tick either scrolls the newest words
 * onto the chart or feeds them to the Capture and draws a finished trigger capture. Two last tests
 * put the plotter on the real scope model and on the simulated acquisition, to check what is
 * actually drawn and that no scan is drawn twice.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/acquisition/liveness.h"
#include "common/settings/profile.h"
#include "platform/acquisition/sim_control.h"
#include "platform/chart/core/scope_model.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/recording_chart.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/bitscope/core/plotter.h"

namespace bitscope {
namespace {

using Member = acq::ScriptedAcquisition::Member;
using ::testing::ElementsAre;

// Channel 3 is the one whose physical number is set to -1. That is what the plotter's
// digital-channel search looks for, as the no-digital-channel test shows.
constexpr int kDigital = 3;  // scan-list index of the digital-input word

/// A plotter on the scripted acquisition (four channels, channel 3 the
/// digital word), a recording chart 500 points across and 320 pixels high.
class PlotterTest : public ::testing::Test {
  protected:
    PlotterTest() : acquisition(4) {
        acquisition.channel(kDigital).physical = -1;
        // With 500 points across, the capture ring holds 500 points, and a history is 501 words.
        chart.setPointsAcross(500);
    }

    // Each call builds a new plotter, so settings written before it take effect. load reads
    // bitscope.ini. resized puts the chart top at 10 and its height at 320, from which the band
    // heights and label positions are derived.
    void make(std::vector<std::string> tokens = {}) {
        plotter = std::make_unique<Plotter>(Ports{acquisition, chart, dialogs}, "Bitscope",
                                            std::move(tokens));
        plotter->load();
        plotter->resized(10, 320);
    }

    void writeSetting(std::string_view key, std::string_view value) {
        ASSERT_TRUE(settings::Profile("bitscope.ini").put("Bitscope", key, value));
    }

    /// `scans` scans: channel 0 `c0`, the digital channel `words[i]`.
    acq::CountBlock block(const std::vector<std::uint16_t>& words, std::int16_t c0 = 3) {
        // Four channels, one scan per word. Channel 0 gets c0 in every scan, for the tests that
        // exercise the low-bit fix.
        acq::CountBlock b(4, static_cast<int>(words.size()));
        for (int s = 0; s < b.scans(); ++s) {
            b.at(0, s) = c0;
            b.at(kDigital, s) = static_cast<std::int16_t>(words[static_cast<std::size_t>(s)]);
        }
        return b;
    }

    support::TempSettingsDir settingsDir;
    acq::ScriptedAcquisition acquisition;
    support::RecordingChart chart;
    support::ScriptedDialogs dialogs;
    std::unique_ptr<Plotter> plotter;
};

// Fresh settings give Scroll, a pre-trigger of 100 and all sixteen bits enabled. The band height
// is 320 / 16 = 20 pixels, which the chart receives as -2000 in hundredths.
TEST_F(PlotterTest, DefaultsAndStoredSettings) {
    make();
    EXPECT_EQ(plotter->mode(), 0);
    EXPECT_EQ(plotter->view().modeText, "Scroll");
    EXPECT_EQ(plotter->pretrigger(), 100);
    EXPECT_EQ(plotter->enabledMask(), 0xFFFF);
    // "TrigMask" 100 is no power of two: no trigger bit, M = 0.
    EXPECT_EQ(plotter->view().triggerBit, -1);
    EXPECT_EQ(plotter->triggerMask(), 0);
    EXPECT_TRUE(chart.bitPlot());
    EXPECT_EQ(chart.bitMask(), 0xFFFF);
    EXPECT_EQ(chart.bitBandHeight(), -2000);
    EXPECT_TRUE(chart.scrollMode());

    writeSetting("ChartMode", "2");
    // -32768 is the 16-bit pattern 0x8000, so bit 15 becomes the trigger bit, with a Trigger+
    // level equal to its mask. TrigPre 42.6 rounds to 43, which also places the marker. BitMask3
    // at 0 clears bit 3, giving 0xFFF7.
    writeSetting("TrigMask", "-32768");
    writeSetting("TrigPre", "42.6");
    writeSetting("BitMask3", "0");
    writeSetting("HiRes", "1");
    make();
    EXPECT_EQ(plotter->mode(), 2);
    EXPECT_EQ(plotter->view().modeText, "Trigger+");
    EXPECT_TRUE(plotter->view().triggerOptionsVisible);
    EXPECT_EQ(plotter->view().triggerBit, 15);
    EXPECT_EQ(plotter->triggerMask(), 0x8000);
    EXPECT_EQ(plotter->triggerLevel(), 0x8000);
    EXPECT_EQ(plotter->pretrigger(), 43);
    EXPECT_EQ(plotter->enabledMask(), 0xFFF7);
    EXPECT_TRUE(plotter->view().hiRes);
    EXPECT_FALSE(chart.scrollMode());
    EXPECT_EQ(chart.firstMarker(), 43);

    // TrigMask 8 names bit 3. While bit 3 is disabled the trigger option moves to the next enabled
    // bit, 4, and enabling bit 3 again brings it back.
    writeSetting("TrigMask", "8");
    writeSetting("ChartMode", "Sweep");  // text reads as 0
    make();
    EXPECT_EQ(plotter->view().triggerBit, 4) << "bit 3 is disabled: its option moves up";
    writeSetting("BitMask3", "1");
    make();
    EXPECT_EQ(plotter->view().triggerBit, 3);
    EXPECT_EQ(plotter->mode(), 0);
}

// exit writes the keys in a fixed order, and the file is compared as an exact string. The geometry
// arguments land as Top 200, Left 300, Height 8000 and Width 9500. Trigger bit 4 is stored as
// TrigMask 16, and each bit gets its own BitMask key.
TEST_F(PlotterTest, SettingsAreWrittenInTheirOrder) {
    make();
    plotter->chooseMode(3);
    plotter->setBitEnabled(15, false);
    plotter->selectTriggerBit(4);
    plotter->setWindowGeometry(200, 300, 8000, 9500);
    plotter->exit();
    const auto file = settingsDir.read("bitscope.ini");
    ASSERT_TRUE(file);
    std::string expected =
        "[Bitscope]\nWindow Height=8000\nWindow Width=9500\nWindow Top=200\n"
        "Window Left=300\nTrigPre=100\nChartMode=3\nTrigMask=16\nHiRes=0\n";
    for (int i = 0; i < 16; ++i) {
        expected += "BitMask" + std::to_string(i) + "=" + (i == 15 ? "0" : "1") + "\n";
    }
    EXPECT_EQ(*file, expected);
}

TEST_F(PlotterTest, TheOnlyEnabledBitStaysEnabledAndTheLayoutFollowsTheBits) {
    make();
    for (int i = 1; i < 16; ++i) {
        plotter->setBitEnabled(i, false);
    }
    // Bit 0 is by then the only enabled bit, so the request to clear it is refused.
    plotter->setBitEnabled(0, false);
    EXPECT_EQ(plotter->enabledMask(), 0x0001);
    EXPECT_TRUE(plotter->view().bitEnabled[0]);

    plotter->setBitEnabled(5, true);
    plotter->setBitEnabled(9, true);
    // Bits 0, 5 and 9 give the mask 0x0221 and three bands of 320 / 3 pixels, sent in hundredths.
    EXPECT_EQ(chart.bitMask(), 0x0221);
    EXPECT_EQ(chart.bitBandHeight(), -10666);  // 320 / 3 pixels
    plotter->chooseMode(2);
    plotter->selectTriggerBit(9);
    plotter->setBitEnabled(9, false);  // its option moves up, then from bit 0
    EXPECT_EQ(plotter->view().triggerBit, 0);
    plotter->selectTriggerBit(5);
    const auto& labels = plotter->view().labels;
    // Chart top 10, height 320, E = 2: bands of 160 pixels, labels mid-band.
    EXPECT_TRUE(labels[0].visible);
    EXPECT_EQ(labels[0].top, 10 + 0 + 80);
    EXPECT_EQ(labels[5].top, 10 + 160 + 80);
    EXPECT_FALSE(labels[9].visible);
    EXPECT_FALSE(plotter->view().optionEnabled[9]);
    // The label of the chosen trigger bit is blue with a border; other enabled bits are red
    // without one.
    EXPECT_EQ(labels[5].colour, 0x0000FFu);
    EXPECT_TRUE(labels[5].border);
    EXPECT_EQ(labels[0].colour, 0xFF0000u);
    EXPECT_FALSE(labels[0].border);
    EXPECT_EQ(plotter->triggerMask(), 0x20);
    EXPECT_EQ(plotter->triggerLevel(), 0x20);
    // Trigger- triggers on a falling edge, so its level for the same mask is 0.
    plotter->chooseMode(3);
    EXPECT_EQ(plotter->triggerLevel(), 0);
    plotter->clickBitLabel(0);
    EXPECT_EQ(plotter->view().triggerBit, 0);
    // Sweep hides the trigger options. That removes the border and the marker (-1), and label
    // clicks no longer choose a bit.
    plotter->chooseMode(1);
    EXPECT_FALSE(labels[0].border);
    EXPECT_EQ(chart.firstMarker(), -1);
    plotter->clickBitLabel(5);  // options hidden: the click selects nothing
    EXPECT_EQ(plotter->view().triggerBit, 0);
}

TEST_F(PlotterTest, NoDigitalChannelEndsTheProgram) {
    // With no channel marked -1, start fails, shows the warning and asks the program to quit.
    acquisition.channel(kDigital).physical = 3;
    make();
    EXPECT_FALSE(plotter->start());
    EXPECT_THAT(dialogs.messages(),
                ElementsAre(support::ShownMessage{"No digital channel is enabled in Lumbex",
                                                  "Error", ui::Icon::Warning}));
    EXPECT_TRUE(plotter->view().quit);
    EXPECT_FALSE(plotter->running());
}

TEST_F(PlotterTest, SearchStartFromTheThirdToken) {
    // Replaced before make, so that every plotter in the loop searches ten channels, of which 2
    // and 7 are digital.
    acquisition = acq::ScriptedAcquisition(10);
    acquisition.channel(2).physical = -1;
    acquisition.channel(7).physical = -1;
    struct Case {
        std::vector<std::string> tokens;
        int found;
    };
    // A third token "-i" or "-I" gives the index where the search starts, read past a leading
    // space and up to trailing text. When nothing is found from there on, or the index is
    // negative, or the dash is missing, the search runs from 0. From 5 it finds 7; from 8 there is
    // none, so it finds 2.
    const Case cases[] = {
        {{}, 2},
        {{"-dSIM", "-nBitscope", "-i5"}, 7},
        {{"-dSIM", "-nBitscope", "-I 7x"}, 7},
        {{"-dSIM", "-nBitscope", "-i8"}, 2},  // none from 8 up: from 0
        {{"-dSIM", "-nBitscope", "-i-1"}, 2},
        {{"-dSIM", "-nBitscope", "i5"}, 2},
        {{"-dSIM", "-i5"}, 2},  // only a third token counts
    };
    for (const auto& c : cases) {
        make(c.tokens);
        ASSERT_TRUE(plotter->start());
        EXPECT_EQ(plotter->digitalChannel(), c.found);
        EXPECT_EQ(chart.sourceChannel(), c.found);
        plotter->stop();
    }
}

TEST_F(PlotterTest, StartAndStop) {
    make();
    ASSERT_TRUE(plotter->start());
    // Start sets the acquisition mode before attaching.
    EXPECT_THAT(acquisition.calls(), ElementsAre("mode 1", "attach"));
    EXPECT_TRUE(plotter->view().timerOn);
    EXPECT_FALSE(plotter->view().startEnabled);
    EXPECT_TRUE(plotter->view().stopEnabled);
    plotter->stop();
    EXPECT_FALSE(acquisition.attached());
    EXPECT_FALSE(plotter->view().timerOn);
    EXPECT_FALSE(plotter->view().bitBoxesEnabled);
    EXPECT_TRUE(plotter->view().startEnabled);

    // The acquisition's stop: nothing runs, and the buttons and the status
    // say so; its running notice starts the run again.
    ASSERT_TRUE(plotter->start());
    // The acquisition's stop notice mirrors a stop in the view, with the halt text as status. The
    // running notice that follows restarts the run only if the user had not stopped it.
    acquisition.fireStopped();
    EXPECT_FALSE(plotter->view().timerOn);
    EXPECT_FALSE(plotter->running());
    EXPECT_FALSE(acquisition.attached());
    EXPECT_TRUE(plotter->view().startEnabled);
    EXPECT_FALSE(plotter->view().stopEnabled);
    EXPECT_EQ(plotter->view().statusLabel, acq::haltText(acq::Halt::Stopped));
    acquisition.fireRunning();
    EXPECT_TRUE(plotter->running());
    EXPECT_TRUE(plotter->view().timerOn);
    EXPECT_TRUE(acquisition.attached());
    EXPECT_FALSE(plotter->view().startEnabled);
    EXPECT_TRUE(plotter->view().stopEnabled);
    EXPECT_EQ(plotter->view().statusLabel, "");
    // A run the user stopped stays stopped.
    plotter->stop();
    acquisition.fireStopped();
    acquisition.fireRunning();
    EXPECT_FALSE(plotter->running());

    // The server's end keeps the session's settings, as closing the window does.
    ASSERT_TRUE(plotter->start());
    plotter->chooseMode(1);
    plotter->setBitEnabled(5, false);
    // The server's end asks to quit and saves this session's mode and bits before doing so.
    acquisition.fireServerClosed();
    EXPECT_TRUE(plotter->view().quit);
    const settings::Profile file("bitscope.ini");
    EXPECT_EQ(file.get("Bitscope", "ChartMode", ""), "1");
    EXPECT_EQ(file.get("Bitscope", "BitMask5", ""), "0");
}

// While a trigger mode has no trigger bit, the status stays on the no-trigger-bit text through
// start and ticks. Choosing bit 2 lets the capture begin filling its pre-trigger.
TEST_F(PlotterTest, ATriggerModeWithoutATriggerBitSaysSo) {
    make();  // "TrigMask" 100 chooses no bit
    plotter->chooseMode(2);
    EXPECT_EQ(plotter->view().statusLabel, text::kNoTriggerBit);
    ASSERT_TRUE(plotter->start());
    EXPECT_EQ(plotter->view().statusLabel, text::kNoTriggerBit);
    // Alternating 0 and 4 toggles bit 2.
    ASSERT_TRUE(acquisition.deliver(block({0, 4, 0, 4})));
    plotter->tick();
    EXPECT_EQ(plotter->view().statusLabel, text::kNoTriggerBit);
    plotter->selectTriggerBit(2);
    ASSERT_TRUE(acquisition.deliver(block({0, 4, 0, 4})));
    plotter->tick();
    EXPECT_EQ(plotter->view().statusLabel, text::kFillingPreTrigger);
}

TEST_F(PlotterTest, ScrollTickDrawsTheBlockWithTheLowBitFixAndShowsThePackedValue) {
    make();
    plotter->setBitEnabled(1, false);
    plotter->setBitEnabled(2, false);
    for (int i = 4; i < 15; ++i) {
        plotter->setBitEnabled(i, false);
    }  // bits 0, 3 and 15
    ASSERT_TRUE(plotter->start());
    // Only bits 0, 3 and 15 are enabled, so 0x8009 packs to 7 in the value label. The first word,
    // 0, becomes 0x0001 through the low-bit fix.
    acquisition.deliver(block({0x0000, 0x8009}, 0b10));  // channel 0 ends in 10: bits 1, 0 = 0, 1
    plotter->tick();
    ASSERT_EQ(chart.blocks().size(), 1u);
    EXPECT_EQ(chart.blockSources().back(), kDigital);
    EXPECT_EQ(static_cast<std::uint16_t>(chart.blocks()[0].at(kDigital, 0)), 0x0001);
    EXPECT_EQ(static_cast<std::uint16_t>(chart.blocks()[0].at(kDigital, 1)), 0x8009);
    EXPECT_EQ(plotter->view().valueLabel, "7");
    // In Scroll the history keeps the newest words last.
    const auto h = plotter->capture().history();
    EXPECT_EQ(h.back(), 0x8009);
    EXPECT_EQ(h[h.size() - 2], 0x0001);

    plotter->tick();  // nothing new: nothing drawn
    EXPECT_EQ(chart.blocks().size(), 1u);
    // failNext makes the next newest-block read fail. In Scroll that tick is skipped and the run
    // goes on, while in a trigger mode a failed read ends the run.
    acquisition.failNext(Member::NewestBlock);
    acquisition.deliver(block({0xFFFF}));
    plotter->tick();  // a failed read skips the tick and keeps running
    EXPECT_TRUE(plotter->running());
}

TEST_F(PlotterTest, AfterAStallATickDrawsOnlyTheNewestHistory) {
    make();
    plotter->setHiRes(true);
    ASSERT_TRUE(plotter->start());
    // 1200 unread scans is more than the 500 points across, so the tick draws only the newest 500,
    // scans 700 to 1199.
    std::vector<std::uint16_t> words(1200);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<std::uint16_t>(i);
    }
    acquisition.deliver(block(words));
    plotter->tick();
    ASSERT_EQ(chart.blocks().size(), 1u);
    const acq::CountBlock& drawn = chart.blocks()[0];
    ASSERT_EQ(drawn.scans(), 500);
    EXPECT_EQ(drawn.at(kDigital, 0), 700);
    EXPECT_EQ(drawn.at(kDigital, 499), 1199);
    EXPECT_EQ(acquisition.calls().back(), "mode 1");
    plotter->tick();
    // Everything was read in the first tick, so a second tick has nothing new to draw.
    EXPECT_EQ(chart.blocks().size(), 1u) << "the newest read passed every scan";
}

TEST_F(PlotterTest, TriggerPlusCaptureIsDrawnAsOneChannelWithTheEdgeAtTheMarker) {
    make();
    plotter->setHiRes(true);
    plotter->chooseMode(2);
    plotter->selectTriggerBit(2);
    ASSERT_TRUE(plotter->start());
    // In Trigger+ the marker sits at the pre-trigger index, 100.
    EXPECT_EQ(chart.firstMarker(), 100);
    // Bits 3 and up count the scans; bit 2 rises at scan 700.
    std::vector<std::uint16_t> words(1500);
    for (int s = 0; s < 1500; ++s) {
        words[static_cast<std::size_t>(s)] =
            static_cast<std::uint16_t>((s << 3) | (s >= 700 ? 4 : 0));
    }
    // The first 300 scans hold no rising edge, so the capture is still armed.
    acquisition.deliver(block({words.begin(), words.begin() + 300}));
    plotter->tick();
    EXPECT_EQ(plotter->view().statusLabel, "Waiting for Trigger");
    acquisition.deliver(block({words.begin() + 300, words.end()}));
    // Clearing pending failures and noting the call count lets the test see only this tick's
    // calls.
    acquisition.clearFailures();
    const auto callsBefore = acquisition.calls().size();
    plotter->tick();
    ASSERT_EQ(chart.blocks().size(), 1u);
    const acq::CountBlock& capture = chart.blocks()[0];
    ASSERT_EQ(capture.channels(), 1);
    ASSERT_EQ(capture.scans(), 501);
    EXPECT_EQ(chart.blockSources()[0], 0);
    // The capture is drawn as one channel from source 0. The edge scan, 700, sits at index 100,
    // the last word is 400 scans later at 1100, and index 0 repeats the newest word.
    EXPECT_EQ(static_cast<std::uint16_t>(capture.at(0, 100)) >> 3, 700);
    EXPECT_EQ(static_cast<std::uint16_t>(capture.at(0, 99)) >> 3, 699);
    EXPECT_EQ(static_cast<std::uint16_t>(capture.at(0, 500)) >> 3, 1100);
    EXPECT_EQ(capture.at(0, 0), capture.at(0, 500));
    std::vector<std::string> after(acquisition.calls().begin() + static_cast<long>(callsBefore),
                                   acquisition.calls().end());
    // After a capture the plotter detaches and reattaches, which drops the rest of the block.
    EXPECT_THAT(after, ElementsAre("detach", "attach"));
    // The rest of that block was dropped: the next capture starts afresh.
    EXPECT_EQ(plotter->capture().state(), Capture::State::Starting);

    // A click while running moves the pre-trigger length and the marker.
    chart.click(250);
    // A click at 250 sets the pre-trigger, and with it the marker and the post-trigger count: 500
    // - 250 = 250.
    EXPECT_EQ(plotter->pretrigger(), 250);
    EXPECT_EQ(chart.firstMarker(), 250);
    EXPECT_EQ(plotter->capture().postCount(), 250);

    // A failing read stops the run.
    acquisition.failNext(Member::NewestBlock);
    plotter->tick();
    EXPECT_FALSE(plotter->running());
    EXPECT_FALSE(acquisition.attached());
}

TEST_F(PlotterTest, ClicksWhileStoppedShowTheValueAndTimeOfAHistoryWord) {
    acquisition.setSampleRate(1000);
    make();
    plotter->setHiRes(true);
    ASSERT_TRUE(plotter->start());
    std::vector<std::uint16_t> words(501);
    for (int s = 0; s < 501; ++s) {
        words[static_cast<std::size_t>(s)] = static_cast<std::uint16_t>(s);
    }
    acquisition.deliver(block(words));
    plotter->tick();
    plotter->stop();

    // At 1000 scans per second, point 40 holds word 40, shown as 0x28 at 0.04 sec.
    chart.click(40);  // Scroll: the index is the point
    EXPECT_EQ(plotter->view().valueLabel, "28  @0.04sec");
    plotter->chooseMode(1);
    chart.setSweepPosition(100);
    // In Sweep the index is the clicked point minus the sweep position plus 500, so 440, shown as
    // 0x1B8 at 0.44 sec.
    chart.click(40);  // Sweep: 40 - 100 + 500 = 440
    EXPECT_EQ(chart.calls().end()[-1], "command(s)");
    EXPECT_EQ(plotter->view().valueLabel, "1B8  @0.44sec");
    // A click left of the chart (-1) leaves the last value in place.
    chart.click(-1);
    EXPECT_EQ(plotter->view().valueLabel, "1B8  @0.44sec");

    // redraw draws the whole stopped history, 501 words, as one channel.
    plotter->redraw();
    EXPECT_EQ(chart.blockSources().back(), 0);
    EXPECT_EQ(chart.blocks().back().scans(), 501);
}

/// The chart the window uses, without its widget: the scope model behind the
/// chart interface, so that its sweep position moves as blocks are appended.
class ModelChart : public chart::Chart {
  public:
    // Forwards each chart call to the scope model, so that appends move the model's real sweep
    // position.
    ModelChart(int width, int height) { model.setSize(width, height); }

    void setActiveTrace(std::int16_t trace) override { model.setActiveTrace(trace); }
    void setMarkActiveTrace(bool on) override { model.setMarkActiveTrace(on); }
    std::int32_t channelMask() const override { return model.channelMask(); }
    void setChannelMask(std::int32_t mask) override { model.setChannelMask(mask); }
    void setSourceChannel(std::int32_t channel) override { model.setSourceChannel(channel); }
    chart::Colour traceColour(std::int16_t trace) const override {
        return model.traceColour(trace);
    }
    void setTraceColour(std::int16_t trace, chart::Colour colour) override {
        model.setTraceColour(trace, colour);
    }
    std::int32_t traceTop(std::int16_t trace) const override { return model.traceTop(trace); }
    void setTraceTop(std::int16_t trace, std::int32_t counts) override {
        model.setTraceTop(trace, counts);
    }
    std::int32_t traceBottom(std::int16_t trace) const override { return model.traceBottom(trace); }
    void setTraceBottom(std::int16_t trace, std::int32_t counts) override {
        model.setTraceBottom(trace, counts);
    }
    void setTraceBaseline(std::int16_t trace, std::int32_t counts) override {
        model.setTraceBaseline(trace, counts);
    }
    void setScrollMode(bool scroll) override { model.setScrollMode(scroll); }
    void setEraseBar(bool on) override { model.setEraseBar(on); }
    double step() const override { return model.step(); }
    void setStep(double step) override { model.setStep(step); }
    std::int32_t pointsAcross() const override { return model.pointsAcross(); }
    void setGrid(bool on) override { model.setGrid(on); }
    void setMarkers(std::int32_t first, std::int32_t second) override {
        model.setMarkers(first, second);
        // Keeps the first marker so a test can read it.
        marker = first;
    }
    void setBitMask(std::int32_t mask) override { model.setBitMask(mask); }
    void setBitBandHeight(std::int32_t height) override { model.setBitBandHeight(height); }
    void append(const acq::CountBlock& block) override { model.append(block); }
    void command(std::string_view text) override { model.command(text); }
    std::string commandResult() const override { return model.commandResult(); }
    void copyToClipboard() override {}

    // Raises the chart's click event, as a mouse click on the chart would.
    void click(std::int32_t point) const { raiseClick(point); }

    scope::ScopeModel model;
    std::int32_t marker = -1;
};

/// What the scope model draws at each point across, decoded from its scene:
/// the word whose enabled bits (all sixteen here) the bit bands show, or -1
/// where nothing is drawn.
std::vector<int> drawnWords(const scope::ScopeModel& model) {
    scope::Scene scene;
    model.buildScene(scene);
    // Each enabled bit has its own band of this height, with bit 0 at the top.
    const double band = model.bandHeight();
    std::vector<int> words(static_cast<std::size_t>(model.pointsAcross()), -1);
    for (std::size_t i = 0; i < scene.count; ++i) {
        const scope::Stroke& stroke = scene.strokes[i];
        // Only strokes in trace 0's colour that are not dotted carry bit levels.
        if (stroke.dotted || stroke.colour != model.traceColour(0)) {
            continue;  // band separators and the marker
        }
        for (const scope::PointF& p : stroke.points) {
            const auto column = static_cast<std::size_t>(p.x);
            // The band a point falls in gives its bit. It is read as high when it lies in the
            // upper half of that band: with a band of 20, y = 3 is bit 0, and 3 < 10 makes it
            // high.
            const int bit = static_cast<int>(p.y / band);
            const bool high = p.y - bit * band < band / 2;
            int& w = words[column];
            // max turns the -1 of an undrawn column into 0 before the first bit is set.
            w = std::max(w, 0) | (high ? 1 << bit : 0);
        }
    }
    return words;
}

/// The marker lines of the scene, by their point.
std::vector<int> drawnMarkers(const scope::ScopeModel& model) {
    scope::Scene scene;
    model.buildScene(scene);
    std::vector<int> out;
    for (std::size_t i = 0; i < scene.count; ++i) {
        const scope::Stroke& s = scene.strokes[i];
        // A marker is drawn as a two-point line in the marker colour, and its x is the marker's
        // point.
        if (s.colour == scope::kMarkerColour && s.points.size() == 2) {
            out.push_back(static_cast<int>(s.points[0].x));
        }
    }
    return out;
}

/// Every Trigger+ capture is drawn whole with its edge word under the
/// marker at P: after Scroll has moved the chart's sweep anywhere, over many
/// captures of blocks of every size, and a click after Stop reads the word
/// drawn at the clicked point.
TEST(PlotterOnTheScope, EveryCaptureIsDrawnWithItsEdgeUnderTheMarker) {
    support::TempSettingsDir settingsDir;
    acq::ScriptedAcquisition acquisition(4);
    acquisition.channel(kDigital).physical = -1;
    acquisition.setSampleRate(1000);
    ModelChart chart(500, 320);
    support::ScriptedDialogs dialogs;
    Plotter plotter(Ports{acquisition, chart, dialogs}, "Bitscope", {});
    plotter.load();
    plotter.resized(10, 320);
    plotter.setHiRes(true);
    // Scroll first, so that the later trigger captures start from a sweep position that is not 0.
    plotter.chooseMode(0);
    ASSERT_TRUE(plotter.start());
    ASSERT_EQ(plotter.capture().points(), 500);

    // The word of scan s: bit 2 high for 300 scans of every 800, bits 3 and
    // up count the scans, so each word is told from its neighbours.
    long scan = 0;
    // Keeping 13 bits of the count lets the shift by 3 fit in 16 bits. Bit 2 is high for scans 500
    // to 799 of every 800.
    const auto word = [](long s) {
        return static_cast<std::uint16_t>(((s & 0x1FFF) << 3) | (s % 800 >= 500 ? 4 : 0));
    };
    const auto deliver = [&](int scans) {
        acq::CountBlock b(4, scans);
        for (int i = 0; i < scans; ++i) {
            b.at(kDigital, i) = static_cast<std::int16_t>(word(scan++));
        }
        ASSERT_TRUE(acquisition.deliver(b));
        plotter.tick();
    };
    // Scrolling first leaves the sweep somewhere in the middle.
    deliver(137);
    deliver(59);
    ASSERT_NE(chart.model.sweepPosition(), 0);

    plotter.chooseMode(2);
    plotter.selectTriggerBit(2);
    const int p = plotter.pretrigger();
    ASSERT_EQ(p, 100);
    // Blocks both smaller and larger than the 500-point ring and the 800-scan period, so that
    // edges fall anywhere within a block.
    const int sizes[] = {1, 7, 50, 333, 799, 800, 1000, 2500};
    int captures = 0;
    for (int round = 0; round < 40; ++round) {
        // Each capture puts a different edge word at P, so a change there means a capture was
        // completed in this block.
        const auto before = plotter.capture().history()[static_cast<std::size_t>(p)];
        deliver(sizes[round % 8]);
        const auto history = plotter.capture().history();
        if (history[static_cast<std::size_t>(p)] == before) {
            continue;  // no capture completed in this block
        }
        ++captures;
        const std::vector<int> drawn = drawnWords(chart.model);
        ASSERT_EQ(drawn[static_cast<std::size_t>(p)], history[static_cast<std::size_t>(p)])
            << "capture " << captures << ": the edge word under the marker";
        EXPECT_EQ(drawn[static_cast<std::size_t>(p)] & 4, 4);
        EXPECT_EQ(drawn[static_cast<std::size_t>(p - 1)] & 4, 0);
        for (int x = 0; x < 500; ++x) {
            ASSERT_EQ(drawn[static_cast<std::size_t>(x)], history[static_cast<std::size_t>(x)])
                << "capture " << captures << ", point " << x;
        }
        EXPECT_THAT(drawnMarkers(chart.model), ElementsAre(p));
    }
    // At least ten of the forty blocks must complete a capture for the checks above to mean
    // anything.
    EXPECT_GE(captures, 10);

    plotter.stop();
    const auto history = plotter.capture().history();
    // The value label is the word in hex, then the point's time at 1000 scans per second: P = 100
    // is 0.1 sec, 98 is 0.098 sec, and 499 is 0.499 sec.
    const auto label = [](std::uint16_t w, const char* time) {
        char text[32];
        std::snprintf(text, sizeof text, "%X  @%ssec", static_cast<unsigned>(w), time);
        return std::string(text);
    };
    chart.click(p);
    EXPECT_EQ(plotter.view().valueLabel, label(history[static_cast<std::size_t>(p)], "0.1"));
    chart.click(p - 2);
    EXPECT_EQ(plotter.view().valueLabel, label(history[static_cast<std::size_t>(p - 2)], "0.098"));
    chart.click(499);
    EXPECT_EQ(plotter.view().valueLabel, label(history[499], "0.499"));
}

/// The simulated acquisition at 100,000 scans per second in 1000-scan
/// blocks, its digital word counting one per scan.
TEST(PlotterOnTheSimulation, NoScanIsDrawnTwiceAtAHundredThousandScansPerSecond) {
    using namespace std::chrono_literals;
    support::TempSettingsDir settingsDir;
    clk::ManualClock clock;
    acqsim::Config config;
    // A 10 ms block period at 100,000 scans per second gives blocks of 1000 scans.
    config.sampleRate = 100000;
    config.blockPeriodMs = 10;
    acqsim::ChannelConfig analog;
    analog.signal = acqsim::Signal::Sine;
    config.channels.push_back(analog);
    // The physical number -1 makes the second channel the digital one, so its counting words are
    // found at block channel 1.
    acqsim::ChannelConfig digital;
    digital.physical = -1;
    digital.scale = {4.0, 0.0};
    digital.signal = acqsim::Signal::Count;
    digital.frequency = 100000;
    config.channels.push_back(digital);
    auto simulation = acqsim::Simulation::create(config, clock);
    acqsim::SimControl acquisition(simulation);
    support::RecordingChart chart;
    chart.setPointsAcross(600);
    support::ScriptedDialogs dialogs;
    Plotter plotter(Ports{acquisition, chart, dialogs}, "Bitscope", {});
    plotter.load();
    plotter.resized(0, 400);
    plotter.setHiRes(true);
    ASSERT_TRUE(plotter.start());

    // Ticks every 10 ms, blocks of 1000 scans: the block size runs ahead of
    // and behind the ticks, with a stall of 300 ms in the middle.
    const std::chrono::milliseconds steps[] = {10ms, 3ms, 17ms, 10ms, 7ms, 300ms, 10ms, 25ms, 1ms};
    for (int round = 0; round < 20; ++round) {
        for (auto step : steps) {
            clock.advance(step);
            simulation->tick();
            plotter.tick();
        }
    }
    ASSERT_GT(chart.blocks().size(), 50u);
    long long drawn = 0;
    std::uint16_t last = 0;
    bool first = true;
    for (const auto& b : chart.blocks()) {
        ASSERT_LE(b.scans(), 600) << "a tick appends at most what the history holds";
        for (int s = 0; s < b.scans(); ++s) {
            const auto w = static_cast<std::uint16_t>(b.at(1, s));
            if (!first) {
                // Each word follows the last one drawn, except where a tick had
                // more unread than the history holds and drew the newest 600.
                const auto ahead = static_cast<std::uint16_t>(w - last);
                ASSERT_NE(ahead, 0) << "scan drawn twice";
                if (ahead != 1) {
                    ASSERT_EQ(s, 0) << "a gap inside a block";
                    ASSERT_EQ(b.scans(), 600) << "a gap before a block that is not the newest N";
                }
            }
            first = false;
            last = w;
            ++drawn;
        }
    }
    // Twenty rounds must draw more than 80,000 words, so gaps stay limited to the stalls.
    EXPECT_GT(drawn, 20 * 4000);
}

}  // namespace
}  // namespace bitscope
