// The alarm monitor's core: Start and Stop, the monitoring cycle of both rule
// kinds, the outputs and the sound alarm, the device adaptations.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/tools/vigilii/monitor_fixture.h"

namespace vigilii {
namespace {

using support::ShownMessage;
using Member = acq::ScriptedAcquisition::Member;

// Caption expected on every error box below; it equals the default station name that load()
// passes, as the title check in the first test shows.
constexpr std::string_view kTitle = "Vigilii";

// Runs on the private, untouched settings directory, so every value checked here is a built-in
// default rather than one read from a file.
TEST_F(MonitorTest, StartsWithTheDefaultsAndTouchesNoOutput) {
    load();
    const View& v = monitor->view();
    EXPECT_EQ(v.title, "Vigilii");
    EXPECT_TRUE(v.mathExpression);
    EXPECT_EQ(row(0).expression, "#0>3.3");
    EXPECT_EQ(row(5).expression, "avg(#0,#2,#5,#5)<8 ");
    EXPECT_EQ(row(8).expression, "#dig0==1");
    EXPECT_EQ(row(0).label, "D0 when");
    EXPECT_EQ(row(7).label, "D7 when");
    EXPECT_EQ(row(8).label, " if");
    // The condition row's channel default is the text "Skip", which Start turns into channel 0, as
    // the normalising test shows for row 8.
    EXPECT_EQ(row(3).rule.channel, "Skip");
    EXPECT_EQ(row(3).unit, "");  // "Skip" has no unit at load
    EXPECT_EQ(row(3).mode, "Set");
    EXPECT_EQ(row(3).indicator.colour(), alarms::kNeutral);
    // The sound alarm starts with this file and an interval of 1, which the sound test turns into
    // plays 2 s apart.
    EXPECT_EQ(monitor->soundAlarm().file(), "c:\\windows\\media\\ding.wav");
    EXPECT_EQ(monitor->soundAlarm().interval(), 1);
    EXPECT_EQ(v.dataWindow, "100");
    EXPECT_EQ(v.startCaption, "Start");
    EXPECT_FALSE(v.messageLineVisible);
    EXPECT_FALSE(monitor->running());
    // Loading asks for delivery and ends by stopping it; it writes nothing.
    EXPECT_EQ(acquisition.calls(), (std::vector<std::string>{"attach", "detach"}));
    // Loading leaves the cycle timer idle; the tests below see it armed after Start and idle again
    // after a refused or ended run.
    EXPECT_FALSE(cycle.active());
}

// Each case is one refused Start; the text depends on whether a token names a channel the device
// lacks or the expression fails to evaluate.
TEST_F(MonitorTest, ValidationFailuresKeepMonitoringOff) {
    struct Case {
        std::string expression;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"#12>1", "Channel(s) not found in Lumbex (#12>1)"},
        {"#4>1", "Channel(s) not found in Lumbex (#4>1)"},
        {"#Rms0>1", "Channel(s) not found in Lumbex (#Rms0>1)"},
        {"#rms0>", "Failed to evaluate the equation. Please fix the error and start again"},
        {"1+", "Failed to evaluate the equation. Please fix the error and start again"},
    };
    // A four-channel device, so "#4" is already out of range, like "#12".
    acquisition = acq::ScriptedAcquisition(4);
    load();
    // Every row first gets a valid expression, so only row 2 and row 3 can fail.
    for (int i = 0; i < kRowCount; ++i) {
        monitor->setExpression(i, "#0>1");
    }
    // "#Rms0>1" is refused as an unknown channel while "#rms0>" passes that check and fails only
    // at evaluation, so token matching is case-sensitive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        dialogs.clearMessages();
        monitor->setExpression(2, c.expression);
        monitor->setExpression(3, "#9>1");  // never reached: the first failure ends Start
        EXPECT_FALSE(monitor->start());
        // The validation's own text, then the row it is about.
        EXPECT_EQ(dialogs.messages(),
                  (std::vector<ShownMessage>{
                      {c.message + "\nIn row D2.", std::string(kTitle), ui::Icon::Error}}));
        EXPECT_FALSE(monitor->running());
        EXPECT_FALSE(cycle.active());
        EXPECT_EQ(monitor->view().startCaption, "Start");
        // After a refused Start the row stays editable and keeps the rejected text, so the user
        // can correct it in place.
        EXPECT_TRUE(row(2).expressionEnabled);
        EXPECT_TRUE(monitor->view().mathExpressionEnabled);
        EXPECT_EQ(row(2).expression, c.expression);
        // A refused Start leaves delivery detached, and the check after the loop shows none of the
        // five cases wrote an output.
        EXPECT_FALSE(acquisition.attached());
    }
    EXPECT_TRUE(writes().empty());
}

// The box is parsed at every Start and every Stop: the loop starts on odd cases and stops on even
// ones. "0", "-5" and "abc" become 1; "2.9" gives 2 while the box keeps its text; 40000 is clamped
// to 32767 and the box is rewritten.
TEST_F(MonitorTest, DataWindowIsTakenAtStartAndStop) {
    load();
    struct Case {
        std::string box;
        int window;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{{"0", 1, "1"},
                                           {"-5", 1, "1"},
                                           {"abc", 1, "1"},
                                           {"2.9", 2, "2.9"},
                                           {"1000", 1000, "1000"},
                                           {"40000", 32767, "32767"}}) {
        monitor->setDataWindowText(c.box);
        if (monitor->running()) {
            monitor->stop();
        } else {
            ASSERT_TRUE(monitor->start());
        }
        EXPECT_EQ(monitor->dataWindow(), c.window) << c.box;
        EXPECT_EQ(monitor->view().dataWindow, c.shown) << c.box;
    }
}

TEST_F(MonitorTest, OneBlockServesStatisticsAndHistoryFromItsNewestScan) {
    load();
    only(0, "#0>5");
    monitor->setExpression(1, "#B0>5");
    monitor->setMode(1, "Set");
    monitor->setExpression(2, "#ave1>5");
    monitor->setMode(2, "Set");
    // W = 2 is shorter than the D + 1 = 3 scans the history needs.
    monitor->setDataWindowText("2");
    // Oldest first, channel 1 reads -100, 6, 6, so #ave1 over W = 2 scans is 6; averaging all
    // three would give about -29 and D2 would stay off.
    scans({{10, -100}, {0, 6}, {0, 6}});
    ASSERT_TRUE(monitor->start());
    EXPECT_TRUE(monitor->expressions().statistics);
    EXPECT_EQ(monitor->expressions().depth, 2);
    // The block is the larger of W = 2 and D + 1 = 3 scans.
    EXPECT_EQ(monitor->scansPerTick(), 3);
    ticks();
    // #0 is the newest scan (0), #B0 two scans before it (10), #ave1 the
    // average of the last two scans only (6).
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{0b110}));
    monitor->stop();

    // W = 5: "#0" still reads the newest scan, not row D of the window.
    monitor->setDataWindowText("5");
    // Channel 0 reads 10, 10, 10, 10, 0: #0 is 0 (off) and #B0, two scans before the newest, is 10
    // (on); channel 1 averages 6 (on). The image is 0b110 again and is written because it is this
    // run's first tick.
    scans({{10, 6}, {10, 6}, {10, 6}, {10, 6}, {0, 6}});
    ASSERT_TRUE(monitor->start());
    // The larger of W = 5 and D + 1 = 3.
    EXPECT_EQ(monitor->scansPerTick(), 5);
    ticks();
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{0b110, 0b110}));
    // Now #0 reads 10 (on), #B0 reads the middle scan 0 (off) and #ave1 stays 6 (on): 0b101, so D0
    // is red and D1 green.
    scans({{0, 6}, {0, 6}, {0, 6}, {10, 6}, {10, 6}});
    ticks();
    EXPECT_EQ(writes().back(), 0b101);
    EXPECT_EQ(row(0).indicator.colour(), alarms::kRed);
    EXPECT_EQ(row(1).indicator.colour(), alarms::kGreen);
}

// Only "#A0" needs history, so the block is 2 scans although the window says 1000: the window
// counts only when statistics are read.
TEST_F(MonitorTest, WithoutStatisticsOnlyTheHistoryIsRead) {
    load();
    only(0, "#A0<#0");
    monitor->setExpression(8, "0");  // the default "#dig0==1" is a statistics token
    monitor->setDataWindowText("1000");
    ASSERT_TRUE(monitor->start());
    EXPECT_FALSE(monitor->expressions().statistics);
    EXPECT_EQ(monitor->scansPerTick(), 2);
    // #A0 reads 1 and #0 reads 2, so 1<2 holds and D0 is written on.
    scans({{1}, {2}});
    ticks();
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1}));
}

// In Reset mode a true rule turns the output off and a false one on; the rule kinds differ only in
// what the indicator shows.
TEST_F(MonitorTest, ResetInvertsTheOutputInBothRuleKinds) {
    load();
    // Math expressions: the indicator shows the requested state.
    only(0, "#0>1", "Reset");
    scan({2});
    ASSERT_TRUE(monitor->start());
    ticks();
    // #0 = 2 > 1 holds, so D0 is written 0 and shown green.
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{0}));
    EXPECT_EQ(row(0).indicator.colour(), alarms::kGreen);
    scan({0});
    ticks();
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{0, 1}));
    EXPECT_EQ(row(0).indicator.colour(), alarms::kRed);
    monitor->stop();

    // Channel conditions: the indicator shows the condition.
    useMath(false);
    onlyCondition(0, "0", "Above", "1", "0", "Reset");
    scan({2});
    ASSERT_TRUE(monitor->start());
    ticks();
    // The condition holds (2 above 1): red, yet the image holds 0; at 0 it fails, shows green and
    // the image holds 1.
    EXPECT_EQ(row(0).indicator.colour(), alarms::kRed);
    EXPECT_EQ(monitor->conditionOutputs().image().byteImage(), 0);
    scan({0});
    ticks();
    EXPECT_EQ(row(0).indicator.colour(), alarms::kGreen);
    EXPECT_EQ(monitor->conditionOutputs().image().byteImage(), 1);
    // The first tick of the run writes the image of channel conditions whole
    // (0), then D0 goes on.
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{0, 1, 0, 1}));
}

// This device string makes the monitor pick the word layout, where D7 is bit 15; as a signed
// 16-bit value that bit alone reads -32768.
TEST_F(MonitorTest, WordLayoutPutsD7InBit15AndByteLayoutD3InBit3) {
    acquisition.setDeviceString("KV7000");
    load();
    EXPECT_EQ(monitor->layout(), acq::OutputLayout::Word);
    only(7, "#0>1");
    scan({2});
    ASSERT_TRUE(monitor->start());
    ticks();
    scan({0});
    ticks();
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{-32768, 0}));
    monitor->stop();

    // Channel conditions in byte layout.
    acquisition = acq::ScriptedAcquisition(16);
    load();
    EXPECT_EQ(monitor->layout(), acq::OutputLayout::Byte);
    useMath(false);
    onlyCondition(3, "0", "Above", "1");
    scan({2});
    ASSERT_TRUE(monitor->start());
    ticks();
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{8}));
}

// Math outputs are written only when the image changes, except that the first tick of each run
// writes it whatever it holds.
TEST_F(MonitorTest, MathWritesOnChangeAndOnceAfterEachStartOrStop) {
    load();
    only(0, "#0>1");
    scan({2});
    ASSERT_TRUE(monitor->start());
    EXPECT_TRUE(writes().empty());  // Start itself writes nothing
    // Five ticks on an unchanged value give a single write.
    ticks(5);
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1}));
    monitor->stop();
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1}));  // nor does Stop
    ASSERT_TRUE(monitor->start());
    ticks(3);
    // The first tick after Start writes even an unchanged image.
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1, 1}));
    scan({0});
    // Three ticks after the value drops give one write of 0.
    ticks(3);
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1, 1, 0}));
}

// Row 1 gets only channel 1 and mode Set on top of what it already holds; it reads off at 0 and on
// at 2.
TEST_F(MonitorTest, ConditionsWriteEachChangeOnceAndForceTheFirstAfterStartOrStop) {
    load();
    useMath(false);
    onlyCondition(0, "0", "Above", "1");
    monitor->setChannel(1, "1");
    monitor->setMode(1, "Set");
    scan({2, 0});
    ASSERT_TRUE(monitor->start());
    ticks(5);
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1}));  // D0 on; D1 stays off
    scan({2, 2});
    ticks(5);
    // Both rows on gives 1 | 2 = 3, written once over five ticks.
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1, 3}));
    monitor->stop();
    ASSERT_TRUE(monitor->start());
    // Nothing changes, yet the first tick writes the whole image once: the
    // device may hold another tool's word.
    ticks(5);
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1, 3, 3}));
    scan({0, 2});
    ticks();
    // Channel 0 drops to 0, so only D1 remains: 2.
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1, 3, 3, 2}));
    // This run's forced write was spent on its first tick, so none is pending.
    EXPECT_FALSE(monitor->conditionOutputs().forcePending());
}

// Each row gets a channel choice, condition Above and a threshold; the remaining rows stay in
// Force Reset, whose outputs stay off.
TEST_F(MonitorTest, ChannelChoicesInTheCycle) {
    load();
    useMath(false);
    for (int i = 0; i < kRowCount; ++i) {
        monitor->setMode(i, "Force Reset");
    }
    const auto rule = [&](int i, const std::string& channel, const std::string& mode,
                          const std::string& first = "3") {
        monitor->setChannel(i, channel);
        monitor->setCondition(i, "Above");
        monitor->setFirstValue(i, first);
        monitor->setMode(i, mode);
    };
    rule(0, "16", "Set");     // beyond the 16 channels: fixed on
    rule(1, "16", "Reset");   // fixed off
    rule(2, "n", "Set");      // none: on
    rule(3, "ANY", "Reset");  // no channel above 3: green, on
    rule(4, "ALL", "Set");    // not all above 3: off
    // Every channel, the unscripted ones reading 0, is above -1, so "all" holds: on and red.
    rule(5, "all", "Set", "-1");
    rule(8, "none", "Set");  // none on the sound row does nothing
    scan({0, 1, 2});
    ASSERT_TRUE(monitor->start());
    // Start normalises the choices: "16" stays as typed, "n" becomes "None", "ANY" becomes "Any"
    // and "all" becomes "All".
    EXPECT_EQ(row(0).rule.channel, "16");
    EXPECT_EQ(row(2).rule.channel, "None");
    EXPECT_EQ(row(3).rule.channel, "Any");
    EXPECT_EQ(row(5).rule.channel, "All");
    ticks();
    // Bits 0, 2, 3 and 5 are on: 0b101101 is 45.
    EXPECT_EQ(monitor->conditionOutputs().image().byteImage(), 0b101101);
    // Rows tied to no real channel, 16 and None, leave their indicators neutral.
    EXPECT_EQ(row(0).indicator.colour(), alarms::kNeutral);
    EXPECT_EQ(row(2).indicator.colour(), alarms::kNeutral);
    EXPECT_EQ(row(3).indicator.colour(), alarms::kGreen);
    EXPECT_EQ(row(4).indicator.colour(), alarms::kGreen);
    EXPECT_EQ(row(5).indicator.colour(), alarms::kRed);
    EXPECT_EQ(sound.count(), 0u);
    EXPECT_FALSE(monitor->soundAlarm().isOn());

    // "ANY" on the sound row in mode "Set" with nothing above: silent.
    monitor->setChannel(8, "ANY");
    // 200 ticks are 2 s in which no channel rises above 3, so nothing plays; the channel change
    // during the run is taken up by the cycle.
    ticks(200);
    EXPECT_EQ(sound.count(), 0u);
    // A channel above the threshold sounds it.
    scan({0, 1, 5});
    // Channel 2 reads 5 > 3, so the sound plays on the next tick.
    ticks();
    EXPECT_EQ(sound.count(), 1u);
}

TEST_F(MonitorTest, StartNormalisesChannelsAndOrdersBetweenValues) {
    load();
    // Row 0 will use channel 3, so the normalised row should show this unit.
    acquisition.channel(3).unit = "mV";
    useMath(false);
    const auto set = [&](int i, const std::string& channel, const std::string& condition,
                         const std::string& first, const std::string& second) {
        monitor->setChannel(i, channel);
        monitor->setCondition(i, condition);
        monitor->setFirstValue(i, first);
        monitor->setSecondValue(i, second);
    };
    set(0, "03", "Above", "3.3", "0");
    set(1, "2x", "Between", "5", "1");
    set(2, "any", "Outside", "9", "-9");
    set(3, "nope", "Outside", "1", "2");
    set(4, "-1", "Below", "1", "0");
    // Start rewrites each rule: "03" becomes "3", "2x" becomes "2", "any" becomes "Any", and
    // "nope" and "-1" become "None".
    ASSERT_TRUE(monitor->start());
    EXPECT_EQ(row(0).rule.channel, "3");
    EXPECT_EQ(row(0).unit, "mV");
    EXPECT_EQ(row(0).rule.first, "3.3");
    EXPECT_EQ(row(0).rule.second, "0");
    // Two-value conditions store the smaller value first: Between 5 and 1 becomes 1 and 5, and
    // Outside 9 and -9 starts with -9; row 3's 1 and 2 are already in order.
    EXPECT_EQ(row(1).rule.channel, "2");
    EXPECT_EQ(row(1).rule.first, "1");
    EXPECT_EQ(row(1).rule.second, "5");
    EXPECT_EQ(row(2).rule.channel, "Any");
    EXPECT_EQ(row(2).unit, "");
    EXPECT_EQ(row(2).rule.first, "-9");
    EXPECT_EQ(row(3).rule.channel, "None");
    EXPECT_EQ(row(3).rule.first, "1");
    EXPECT_EQ(row(4).rule.channel, "None");
    EXPECT_EQ(row(8).rule.channel, "0");  // "Skip" is channel 0
    // Delivery is asked for with channel conditions too.
    EXPECT_TRUE(acquisition.attached());
    monitor->stop();
    EXPECT_FALSE(acquisition.attached());
}

TEST_F(MonitorTest, ForceSetHoldsUntilTheModeChangesWhileRunning) {
    load();
    // Force Set drives D0 on although #0 = 0 fails the rule.
    only(0, "#0>1", "Force Set");
    scan({0});
    ASSERT_TRUE(monitor->start());
    ticks(3);
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1}));
    EXPECT_EQ(row(0).indicator.colour(), alarms::kRed);
    // While running only the mode box stays editable; the expression, the rule-kind switch, the
    // window and the quick reference are disabled.
    EXPECT_TRUE(row(0).modeEnabled);
    EXPECT_FALSE(row(0).expressionEnabled);
    EXPECT_FALSE(monitor->view().mathExpressionEnabled);
    EXPECT_FALSE(monitor->view().dataWindowEnabled);
    EXPECT_FALSE(monitor->view().quickReferenceEnabled);
    // A mode change during a run takes effect on the next tick: Set evaluates #0 > 1 as false and
    // writes 0.
    monitor->setMode(0, "Set");
    ticks();
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1, 0}));
    EXPECT_EQ(row(0).indicator.colour(), alarms::kGreen);
    // Switching rule kinds is refused while running.
    monitor->setMathExpression(false);
    EXPECT_TRUE(monitor->view().mathExpression);
    // Stop puts the indicator back to neutral and enables the expression box again.
    monitor->stop();
    EXPECT_TRUE(row(0).expressionEnabled);
    EXPECT_EQ(row(0).indicator.colour(), alarms::kNeutral);
    EXPECT_EQ(monitor->view().startCaption, "Start");
}

TEST_F(MonitorTest, IndicatorsRepaintOnlyOnAColourChange) {
    load();
    only(0, "#0>1");
    scan({2});
    ASSERT_TRUE(monitor->start());
    // Fifty ticks at a steady red repaint once, so repaints follow colour changes, not ticks.
    ticks(50);
    EXPECT_EQ(row(0).indicator.repaints(), 1);
    EXPECT_EQ(row(1).indicator.repaints(), 1);  // Force Reset: green once
}

TEST_F(MonitorTest, SoundRowPlaysAtOnceAndRepeatsWhileItHolds) {
    load();
    // Only row 8, the sound row, is active; it plays on the first true tick and then on the repeat
    // timer.
    only(8, "#0>1");
    monitor->setMode(8, "Set");
    scan({2});
    ASSERT_TRUE(monitor->start());
    const auto begin = clock.now();
    // 5005 ms take in the first tick and two repeats but stop short of 6010.
    timers.advance(std::chrono::milliseconds(5005));
    std::vector<long long> at;
    for (const auto& p : sound.played()) {
        at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(p.at - begin).count());
    }
    // First tick at 10 ms, then every interval + 1 = 2 seconds.
    EXPECT_EQ(at, (std::vector<long long>{10, 2010, 4010}));
    EXPECT_EQ(sound.played()[0].path, "c:\\windows\\media\\ding.wav");
    EXPECT_EQ(row(8).indicator.colour(), alarms::kRed);

    // Force Reset turns the alarm off on the next tick, and no play follows in 5 s.
    monitor->setMode(8, "Force Reset");
    ticks();
    EXPECT_FALSE(monitor->soundAlarm().isOn());
    timers.advance(std::chrono::seconds(5));
    EXPECT_EQ(sound.count(), 3u);

    // "Force Set" plays at the first tick after Start; Stop silences it.
    monitor->stop();
    monitor->setMode(8, "Force Set");
    ASSERT_TRUE(monitor->start());
    ticks();
    EXPECT_EQ(sound.count(), 4u);
    monitor->stop();
    // Stop silences it: the count stays at 4 through the next 5 s.
    EXPECT_FALSE(monitor->soundAlarm().isOn());
    timers.advance(std::chrono::seconds(5));
    EXPECT_EQ(sound.count(), 4u);
}

TEST_F(MonitorTest, M17LocksRowsFourToSevenForGood) {
    // Model number 600 gives model code 17, which locks rows 4 to 7: empty, indicator hidden, mode
    // disabled, and Force Set requests on them change nothing.
    acquisition.setModelNumber(600);
    load();
    EXPECT_EQ(monitor->modelCode(), 17);
    for (int i = 4; i < 8; ++i) {
        EXPECT_TRUE(monitor->locked(i));
        EXPECT_EQ(row(i).expression, "");
        EXPECT_FALSE(row(i).indicatorVisible);
        EXPECT_FALSE(row(i).modeEnabled);
        monitor->setMode(i, "Force Set");
    }
    EXPECT_FALSE(monitor->locked(3));
    // only() puts every row in Force Reset, and the loop then asks Force Set again on the locked
    // rows.
    only(0, "#0>1");
    for (int i = 4; i < 8; ++i) {
        monitor->setMode(i, "Force Set");
    }
    scan({2});
    // Each of three runs writes the whole image on its first tick (1), and after each Stop the
    // locked rows stay disabled and neutral.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(monitor->start());
        ticks(2);
        monitor->stop();
        for (int i = 4; i < 8; ++i) {
            EXPECT_FALSE(row(i).modeEnabled);
            EXPECT_FALSE(row(i).expressionEnabled);
            EXPECT_FALSE(row(i).conditionEnabled);
            EXPECT_FALSE(row(i).labelEnabled);
            EXPECT_EQ(row(i).indicator.colour(), alarms::kNeutral);
        }
    }
    // Only D0 ever went on; the forced rows 4 to 7 never ran.
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1, 1, 1}));
}

TEST_F(MonitorTest, M10HidesRowsZeroAndOneButStillRunsThem) {
    // Model number 510 gives model code 10, whose first usable row is 2.
    acquisition.setModelNumber(510);
    load();
    EXPECT_EQ(monitor->modelCode(), 10);
    EXPECT_EQ(monitor->firstUsableRow(), 2);
    // Loading writes this one value before any Start although the math image holds 0; later writes
    // follow it.
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{-32765}));
    EXPECT_EQ(monitor->mathOutputs().image().byteImage(), 0);
    EXPECT_FALSE(row(0).visible);
    EXPECT_FALSE(row(1).visible);
    EXPECT_TRUE(row(2).visible);
    EXPECT_TRUE(monitor->view().messageLineVisible);
    EXPECT_EQ(monitor->view().messageLine,
              "D0 and D1 are configured by Lumbex as inputs only. You may need to use Tarvo "
              "Hardware Manager to config the remaining DIOs to outputs first");

    // Row 0 is evaluated in the cycle, so Start checks it like every other
    // row ("#Rms0" is no token): the message names the row and, as the
    // window hides it, the settings key to fix. Nothing is written.
    only(2, "#0>1");
    monitor->setExpression(0, "#Rms0>1");
    monitor->setMode(0, "Set");
    scan({2});
    EXPECT_FALSE(monitor->start());
    EXPECT_EQ(dialogs.messages(),
              (std::vector<ShownMessage>{
                  {"Channel(s) not found in Lumbex (#Rms0>1)\nIn row D0, which this device "
                   "hides: fix MathExpression0 in section [Vigilii] of Vigil.ini.",
                   std::string(kTitle), ui::Icon::Error}}));
    // A refused Start writes nothing: the load-time value is still the only write.
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{-32765}));
    // One that fails only at some values still stops the cycle with the row named.
    dialogs.clearMessages();
    // Validation accepts this row; sqrt fails only when the tick meets #0 = -2.
    monitor->setExpression(0, "sqrt(#0)>1");
    ASSERT_TRUE(monitor->start());
    scan({-2});
    ticks();
    EXPECT_FALSE(monitor->running());
    EXPECT_EQ(dialogs.messages(),
              (std::vector<ShownMessage>{
                  {"Error in equation for D0. Please fix the error and start again\nIn row D0, "
                   "which this device hides: fix MathExpression0 in section [Vigilii] of "
                   "Vigil.ini.",
                   std::string(kTitle), ui::Icon::Error}}));
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{-32765}));
    // Channel 0 back at 2 before the next Start.
    scan({2});

    // A usable expression there drives D1 like any other row.
    monitor->setExpression(0, "#0>5");
    monitor->setExpression(1, "#0>1");
    monitor->setMode(1, "Set");
    ASSERT_TRUE(monitor->start());
    ticks();
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{-32765, 0b110}));
}

TEST_F(MonitorTest, M3HidesTheOutputRowsWhichStillRun) {
    // Model number 412 gives model code 3: all eight output rows hidden, the sound row visible,
    // rows usable from 0.
    acquisition.setModelNumber(412);
    load();
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(row(i).visible);
    }
    EXPECT_TRUE(row(8).visible);
    EXPECT_EQ(monitor->firstUsableRow(), 0);
    // Hidden rows are validated like visible ones.
    monitor->setExpression(1, "#77>1");
    // A hidden row with channel 77 still refuses Start with one box.
    EXPECT_FALSE(monitor->start());
    EXPECT_EQ(dialogs.messages().size(), 1u);
    monitor->setExpression(1, "#0>1");
    // D1 alone is on: bit 1, written as 2.
    only(1, "#0>1");
    scan({2});
    ASSERT_TRUE(monitor->start());
    ticks();
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{2}));
}

TEST_F(MonitorTest, AnEvaluationFailureStopsWithItsMessageAndWritesNothing) {
    load();
    only(0, "#0>1");
    monitor->setExpression(2, "sqrt(#1)>1");
    monitor->setMode(2, "Set");
    // With #0 = 2 and #1 = 4, both 2 > 1 and sqrt(4) = 2 > 1 hold, so the first write is 0b101.
    scan({2, 4});
    ASSERT_TRUE(monitor->start());
    ticks();
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{0b101}));
    scan({0, -4});  // D0 would go off, but row 2 fails first
    ticks();
    // The failing tick ends the run and disarms the cycle; the box names D2 in its own text and
    // again in the row suffix.
    EXPECT_FALSE(monitor->running());
    EXPECT_FALSE(cycle.active());
    EXPECT_EQ(monitor->view().startCaption, "Start");
    EXPECT_EQ(dialogs.messages(),
              (std::vector<ShownMessage>{
                  {"Error in equation for D2. Please fix the error and start again\nIn row D2.",
                   std::string(kTitle), ui::Icon::Error}}));
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{0b101}));
}

TEST_F(MonitorTest, AFailedReadHaltsWithItsReasonAndNewScansResume) {
    // Row 0 is set up both as an expression and as a condition, so whichever rule kind is on has
    // one live rule.
    for (const bool math : {true, false}) {
        SCOPED_TRACE(math);
        load();
        useMath(math);
        only(0, "#0>1");
        onlyCondition(0, "0", "Above", "1");
        scan({2});
        ASSERT_TRUE(monitor->start());
        ticks(2);
        ASSERT_EQ(row(0).indicator.colour(), alarms::kRed);
        // Only the next read of the newest scans fails; later reads succeed.
        acquisition.failNext(Member::NewestScans);
        ticks();
        EXPECT_FALSE(monitor->running());
        // A halt is not a Stop: not running but halted, no box, neutral indicators and the reason
        // on the watch line.
        EXPECT_TRUE(monitor->halted());
        EXPECT_EQ(monitor->view().startCaption, "Start");
        EXPECT_EQ(monitor->view().watchLine, "Not watching: the acquisition could not be read.");
        EXPECT_EQ(row(0).indicator.colour(), alarms::kNeutral);
        EXPECT_TRUE(acquisition.attached());  // delivery stays on to see new scans
        EXPECT_TRUE(dialogs.messages().empty());
        // New scans: it goes on by itself, as a Start.
        ticks(2);
        EXPECT_TRUE(monitor->running());
        EXPECT_EQ(monitor->view().watchLine, "");
        EXPECT_EQ(row(0).indicator.colour(), alarms::kRed);
        monitor->stop();
        // A Stop by hand detaches delivery, which the halt did not.
        EXPECT_FALSE(acquisition.attached());
    }
}

TEST_F(MonitorTest, HaltsAndResumesWithTheAcquisition) {
    struct Case {
        const char* name;
        std::function<void()> event;
        const char* line;
    };
    // Each case halts a running monitor in a different way; each is then resumed by the
    // acquisition's running notice.
    const std::vector<Case> cases = {
        {"stopped", [this] { acquisition.fireStopped(); },
         "Not watching: the acquisition stopped."},
        {"overrun", [this] { acquisition.fireOverrun(); },
         "Not watching: scans were lost (data overrun)."},
        {"silence",
         [this] {
             acquisition.setLive(false);
             // 101 ticks are 1010 ms without a new scan, past the 1 s named on the watch line.
             ticks(101);
         },
         "Not watching: no new data for 1 s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        acquisition.setLive(true);
        load();
        only(3, "#0>1");
        scan({2});
        ASSERT_TRUE(monitor->start());
        ticks(2);
        // Row 3 alone on: bit 3, byte image 8.
        ASSERT_EQ(monitor->mathOutputs().image().byteImage(), 8);
        c.event();
        EXPECT_FALSE(monitor->running());
        EXPECT_EQ(monitor->view().watchLine, c.line);
        EXPECT_EQ(row(3).indicator.colour(), alarms::kNeutral);
        // Writes so far, to compare once the run resumes.
        const auto written = writes();
        // Halted, nothing is evaluated or written; after a stop new scans
        // alone do not resume (a stopped acquisition may still answer).
        acquisition.setLive(std::string(c.name) != "stopped");
        ticks(5);
        if (std::string(c.name) == "stopped") {
            EXPECT_FALSE(monitor->running());
            EXPECT_EQ(writes(), written);
        }
        // The running notice resumes it as a Start: the whole image is
        // written once.
        acquisition.setLive(true);
        // The running notice restarts the run, and its first tick writes the whole image again,
        // ending on 8.
        acquisition.fireRunning();
        ticks();
        EXPECT_TRUE(monitor->running());
        EXPECT_EQ(monitor->view().watchLine, "");
        EXPECT_EQ(row(3).indicator.colour(), alarms::kRed);
        EXPECT_EQ(writes().back(), 8);
        EXPECT_GT(writes().size(), written.size());
        EXPECT_TRUE(dialogs.messages().empty());
    }
}

// A resume is validated like a Start; when refused it shows its reason on the watch line, not in a
// box.
TEST_F(MonitorTest, AResumeThatValidationRefusesStaysStoppedWithTheReasonOnTheLine) {
    load();
    only(0, "#0>1");
    scan({2});
    ASSERT_TRUE(monitor->start());
    acquisition.fireStopped();
    // The acquisition comes back with fewer channels.
    acquisition.setChannels({acq::ScriptedAcquisition::Channel{}});
    acquisition.fireRunning();
    EXPECT_FALSE(monitor->running());
    // Refused on resume means neither running nor halted, and the cycle stays disarmed.
    EXPECT_FALSE(monitor->halted());
    EXPECT_TRUE(dialogs.messages().empty());  // no box
    EXPECT_EQ(monitor->view().watchLine,
              "Not watching: the acquisition runs again, but Start was refused: Channel(s) not "
              "found in Lumbex ((#1<3)&(#5<5))\nIn row D1.");
    EXPECT_FALSE(cycle.active());
    // A Stop by hand, or a Start, clears it.
    acquisition.setChannels(std::vector<acq::ScriptedAcquisition::Channel>(16));
    // With 16 channels back a Start by hand succeeds and empties the watch line.
    ASSERT_TRUE(monitor->start());
    EXPECT_EQ(monitor->view().watchLine, "");
}

TEST_F(MonitorTest, DigitalInputTokensReadTheScanThatChannelTokensRead) {
    // Channel 14 is the digital input; a window of 3 scans whose oldest
    // holds the digital word 1 and whose newest holds 0.
    acquisition.channel(14).physical = -1;
    load();
    // Both "#digx0" and "#14" read the newest scan, 0 and 0, so "==" holds; were "#digx0" to read
    // the oldest scan it would compare 1 with 0 and D0 would stay off.
    only(0, "#digx0==#14");
    monitor->setDataWindowText("3");
    std::vector<double> oldest(16, 0.0), newest(16, 0.0);
    oldest[14] = 1;
    newest[14] = 0;
    scans({oldest, oldest, newest});
    ASSERT_TRUE(monitor->start());
    ticks();
    EXPECT_EQ(row(0).indicator.colour(), alarms::kRed);
    EXPECT_TRUE(monitor->mathOutputs().isOn(0));
}

TEST_F(MonitorTest, AFailedWriteIsShownAndNotRepeatedAtOnce) {
    load();
    only(0, "#0>1");
    scan({2});
    // The first write of the run fails once; the image stays unwritten, yet the next four ticks do
    // not try it again.
    acquisition.failNext(Member::WriteOutputs);
    ASSERT_TRUE(monitor->start());
    ticks(5);
    // calls() logs every attempt while writes() holds only the ones that succeeded, which is why
    // the failed 1 is missing below.
    EXPECT_EQ(acquisition.calls().back(), "write 1");
    EXPECT_EQ(std::count(acquisition.calls().begin(), acquisition.calls().end(), "write 1"), 1);
    EXPECT_TRUE(monitor->view().messageLineVisible);
    EXPECT_EQ(monitor->view().messageLine.rfind("Writing the digital outputs", 0), 0u);
    scan({0});
    ticks();
    // The value drops, the image changes, and its write succeeds and hides the message line.
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{0}));
    EXPECT_FALSE(monitor->view().messageLineVisible);
}

TEST_F(MonitorTest, LayoutFollowsTheRuleKindAndTheCondition) {
    // Visibility follows the rule kind: math shows expressions, the quick reference and the
    // window; conditions show channel, condition and unit boxes and relabel output rows such as D2
    // but leave the sound row's label.
    load();
    EXPECT_TRUE(row(2).expressionVisible);
    EXPECT_FALSE(row(2).conditionVisible);
    EXPECT_TRUE(monitor->view().quickReferenceVisible);
    EXPECT_TRUE(monitor->view().dataWindowVisible);
    useMath(false);
    EXPECT_EQ(row(2).label, "D2 when chn");
    EXPECT_EQ(row(8).label, " if");
    EXPECT_FALSE(row(2).expressionVisible);
    EXPECT_TRUE(row(2).conditionVisible);
    EXPECT_TRUE(row(2).unitVisible);
    EXPECT_FALSE(row(2).secondVisible);
    EXPECT_FALSE(monitor->view().quickReferenceVisible);
    EXPECT_FALSE(monitor->view().dataWindowVisible);
    // "Outside" needs a second value and moves the unit after it; "Below" takes one value.
    monitor->setCondition(2, "Outside");
    EXPECT_TRUE(row(2).secondVisible);
    EXPECT_TRUE(row(2).unitAfterSecond);
    monitor->setCondition(2, "Below");
    EXPECT_FALSE(row(2).secondVisible);
    EXPECT_FALSE(row(2).unitAfterSecond);
    useMath(true);
    EXPECT_EQ(row(2).label, "D2 when");
    EXPECT_FALSE(row(2).secondVisible);
}

TEST_F(MonitorTest, AnyChannelChangeRefreshesEveryUnitLabel) {
    load();
    useMath(false);
    // A channel change on any row refreshes all unit labels, which is why row 0 shows channel 0's
    // unit here.
    monitor->setChannel(1, "3");
    EXPECT_EQ(row(1).unit, "V");
    EXPECT_EQ(row(0).unit, "V");  // "Skip" is channel 0 once refreshed
    acquisition.channel(3).unit = "mA";
    // After channel 3's unit changes, a change on row 0 alone brings "mA" to row 1.
    monitor->setChannel(0, "ANY");
    EXPECT_EQ(row(0).unit, "");
    EXPECT_EQ(row(1).unit, "mA");
    // A negative number, a channel beyond the 16 and a non-number all give an empty unit.
    monitor->setChannel(2, "-4");
    monitor->setChannel(3, "16");
    monitor->setChannel(4, "No");
    EXPECT_EQ(row(2).unit, "");
    EXPECT_EQ(row(3).unit, "");
    EXPECT_EQ(row(4).unit, "");
}

TEST_F(MonitorTest, QuickReferenceShowsBothBoxes) {
    load();
    // Two information boxes, operators first, then functions.
    monitor->quickReference();
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].title, "Math Operators");
    EXPECT_EQ(dialogs.messages()[0].icon, ui::Icon::Information);
    EXPECT_EQ(dialogs.messages()[0].text.rfind("+    \tAddition\r\n", 0), 0u);
    EXPECT_EQ(dialogs.messages()[1].title, "Math Functions");
}

TEST_F(MonitorTest, ServerClosedEndsAndKeepsTheRulesEditedInTheSession) {
    load();
    scan({2});
    monitor->setExpression(5, "#3>7.5");
    ASSERT_TRUE(monitor->start());
    ticks();
    // The server's close ends the run, asks the window to quit and saves the settings, keeping row
    // 5's edit from this session.
    acquisition.fireServerClosed();
    EXPECT_TRUE(monitor->view().quit);
    EXPECT_FALSE(monitor->running());
    EXPECT_FALSE(cycle.active());
    const std::string file = settings.read("Vigil.ini").value_or("");
    EXPECT_NE(file.find("MathExpression5=#3>7.5\n"), std::string::npos) << file;
    // The window's close after it writes nothing more.
    settings.write("Vigil.ini", "");
    monitor->exit();
    EXPECT_EQ(settings.read("Vigil.ini").value_or("?"), "");
}

// The acquisition's stopped notice ends the run and puts the Start caption back.
TEST_F(MonitorTest, AcquisitionStoppedStopsMonitoring) {
    load();
    scan({2});
    ASSERT_TRUE(monitor->start());
    acquisition.fireStopped();
    EXPECT_FALSE(monitor->running());
    EXPECT_EQ(monitor->view().startCaption, "Start");
}

TEST_F(MonitorTest, ClosingWhileRunningStopsDeliveryThenWritesTheSettings) {
    load();
    scan({2});
    ASSERT_TRUE(monitor->start());
    // Exit while running disarms the cycle, detaches delivery and leaves a settings file behind.
    monitor->exit();
    EXPECT_FALSE(cycle.active());
    EXPECT_FALSE(acquisition.attached());
    EXPECT_TRUE(settings.read("Vigil.ini").has_value());
}

}  // namespace
}  // namespace vigilii
