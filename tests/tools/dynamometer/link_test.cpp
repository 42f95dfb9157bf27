/*
 * Drives Link against a fake serial port, a manual clock and timer, and scripted dialogs, so each
 * write's bytes and its time since the test began can be checked exactly. The wait callback
 * records every pause Link asks for and advances the clock, which is how the 200 ms gap after each
 * init line shows in the write times. The tests cover opening and init lines, polling periods and
 * character mode, lenient interval parsing, the stale-reading error status, timer error boxes,
 * skipped polls and stop. A second group checks how link and channel settings are written to and
 * read from the ini profile.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/clock/manual_clock.h"
#include "tests/support/clock/manual_timer.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/serial/fake_serial_link.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/dynamometer/core/channel_settings.h"
#include "tools/dynamometer/core/link.h"
#include "tools/dynamometer/core/link_texts.h"

namespace dynamometer {
namespace {

using namespace std::chrono_literals;
using support::ShownMessage;

class LinkTest : public ::testing::Test {
  protected:
    clk::ManualClock clock;
    clk::ManualTimer timer{clock};
    support::FakeSerialLink port{clock};
    support::ScriptedDialogs dialogs;
    std::vector<std::chrono::milliseconds> waits;
    // "Dynamometer" is the title Link puts on its message boxes, as the timer-error test below
    // shows.
    Link link{{port, clock, timer,
               [this](std::chrono::milliseconds d) {
                   // Keeping each pause lets a test see whether open waited at all, as character
                   // mode must not.
                   waits.push_back(d);
                   clock.advance(d);
               },
               dialogs},
              "Dynamometer"};
    LinkSettings settings;

    // Set when the fixture is built, before any open, so write times count from the first init
    // line at 0.
    clk::Clock::TimePoint start = clock.now();
    long long msSinceStart(clk::Clock::TimePoint t) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count();
    }
    std::vector<long long> writeTimes() const {
        std::vector<long long> times;
        for (const auto& w : port.writes()) {
            times.push_back(msSinceStart(w.at));
        }
        return times;
    }
    std::vector<std::string> writeBytes() const {
        std::vector<std::string> bytes;
        for (const auto& w : port.writes()) {
            bytes.push_back(w.bytes);
        }
        return bytes;
    }
};

// The init splits at CR LF into "H<cr>" and "M1<cr><lf>", whose escapes become CR and LF. Each
// line is flushed and then followed by a 200 ms wait, so the writes land at 0 and 200 and open
// returns at 400.
TEST_F(LinkTest, OpensThePortAndSendsTwoInitLinesWholeTwoHundredMillisecondsApart) {
    settings.com = "3";
    settings.baud = "2400";
    settings.init = "H<cr>\r\nM1<cr><lf>";
    ASSERT_TRUE(link.open(settings));
    EXPECT_EQ(port.openedNumber(), 3);
    // The settings string is the baud followed by a fixed "n,8,1".
    EXPECT_EQ(port.openedSettings(), "2400,n,8,1");
    EXPECT_EQ(writeBytes(), (std::vector<std::string>{"H\r", "M1\r\n"}));
    EXPECT_EQ(writeTimes(), (std::vector<long long>{0, 200}));
    EXPECT_EQ(msSinceStart(clock.now()), 400);
    EXPECT_EQ(port.flushes(), 2);  // each line leaves before the wait starts
    EXPECT_FALSE(link.characterMode());
    EXPECT_FALSE(timer.active());  // polling starts later, when the recorder says

    link.startPolling();
    EXPECT_EQ(timer.interval(), 40ms);
    timer.advance(120ms);
    EXPECT_EQ(writeBytes(), (std::vector<std::string>{"H\r", "M1\r\n", "OD\r", "OD\r", "OD\r"}));
    // The 40 ms period starts counting at 400, so 120 ms of timer gives polls at 440, 480 and 520.
    EXPECT_EQ(writeTimes(), (std::vector<long long>{0, 200, 440, 480, 520}));
}

// The init splits into "H<cr>", an empty line and "A". With a negative interval nothing is sent at
// open; each 20 ms tick sends one character, so H goes at 20, CR at 40, the empty line uses the
// tick at 60, A goes at 80, and "OD<cr>" follows one character per tick.
TEST_F(LinkTest, NegativeIntervalSendsOneCharacterPerTickInitFirstThenTheReadCommandOverAndOver) {
    settings.init = "H<cr>\r\n\r\nA";
    settings.interval = "-20";
    ASSERT_TRUE(link.open(settings));
    EXPECT_TRUE(port.writes().empty());
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(link.characterMode());
    link.startPolling();
    EXPECT_EQ(timer.interval(), 20ms);
    timer.advance(20ms * 10);
    // The empty second line takes a tick of its own and sends nothing.
    EXPECT_EQ(writeBytes(),
              (std::vector<std::string>{"H", "\r", "A", "O", "D", "\r", "O", "D", "\r"}));
    EXPECT_EQ(writeTimes(), (std::vector<long long>{20, 40, 80, 100, 120, 140, 160, 180, 200}));
}

// An interval of 0 is raised to a 1 ms period, so 10 ms gives ten polls after the default init
// line, eleven writes in all.
TEST_F(LinkTest, IntervalZeroPollsEveryMillisecondAndAnEmptyReadCommandSendsNothing) {
    settings.interval = "0";
    ASSERT_TRUE(link.open(settings));
    link.startPolling();
    EXPECT_EQ(timer.interval(), 1ms);
    timer.advance(10ms);
    EXPECT_EQ(port.writes().size(), 11u);
    std::string tenPolls;
    for (int i = 0; i < 10; ++i) {
        tenPolls += "OD\r";
    }
    EXPECT_EQ(port.written(), "H\r" + tenPolls);

    // The count is taken after the reopen, so only polls would add writes; with an empty read
    // command no poll writes anything.
    settings.read = "";
    ASSERT_TRUE(link.open(settings));
    const std::size_t opened = port.writes().size();
    link.startPolling();
    timer.advance(10ms);
    EXPECT_EQ(port.writes().size(), opened);
}

// The leading number is taken and its fraction dropped: " 25ms" gives 25 and "-7.9" gives
// character mode at 7 ms. "-0.5" drops to zero and so is not character mode; anything that reads
// as zero or cannot be read polls every 1 ms.
TEST_F(LinkTest, IntervalSettingsAreReadLeniently) {
    struct Case {
        const char* setting;
        bool characterMode;
        std::chrono::milliseconds period;
    };
    for (const Case& c :
         {Case{"40", false, 40ms}, Case{" 25ms", false, 25ms}, Case{"-7.9", true, 7ms},
          Case{"abc", false, 1ms}, Case{"0.5", false, 1ms}, Case{"-0.5", false, 1ms}}) {
        settings.interval = c.setting;
        ASSERT_TRUE(link.open(settings)) << c.setting;
        EXPECT_EQ(link.characterMode(), c.characterMode) << c.setting;
        EXPECT_EQ(link.period(), c.period) << c.setting;
    }
}

// refuse(2) makes COM 2 fail to open, and an unreadable baud fails the open as well. Neither case
// writes anything or shows a box.
TEST_F(LinkTest, APortThatCannotBeOpenedFailsTheOpen) {
    port.refuse(2);
    settings.com = "2";
    EXPECT_FALSE(link.open(settings));
    settings.com = "1";
    settings.baud = "fast";
    EXPECT_FALSE(link.open(settings));
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(port.writes().empty());
    EXPECT_TRUE(dialogs.messages().empty());  // the recorder words the message
}

// The reply's L sign gives positive torque under the default leftPositive.
TEST_F(LinkTest, SilenceForMoreThanFiveIntervalsAndFiveSecondsShowsDynoErrorAndAGoodLineClearsIt) {
    ASSERT_TRUE(link.open(settings));  // one init line and its 200 ms
    const auto opened = clock.now();
    link.startPolling();
    port.receive("S1000T10L\r\n");
    timer.advance(100ms);
    EXPECT_EQ(link.collect().readings, (std::vector<Reading>{{10, 1000}}));
    const auto good = clock.now();
    ASSERT_GT(good, opened);

    // 5 x 40 + 5000 = 5200 ms of blocks without a reply line.
    timer.advance(5200ms);
    const Collection& atLimit = link.collect();
    EXPECT_TRUE(atLimit.stale);
    EXPECT_EQ(atLimit.readings, (std::vector<Reading>{{10, 1000}}));
    EXPECT_EQ(link.status(), "");
    timer.advance(1ms);
    link.collect();
    EXPECT_EQ(link.status(), text::kDynoError);
    timer.advance(1000ms);
    link.collect();
    EXPECT_EQ(link.status(), text::kDynoError);

    port.receive("S1200T11L\r\n");
    EXPECT_EQ(link.collect().readings, (std::vector<Reading>{{11, 1200}}));
    EXPECT_EQ(link.status(), "");
}

// With no polling the clock alone moves here, and the limit is 5 x 100 + 5000 = 5500 ms.
TEST_F(LinkTest, TheErrorTimeFollowsThePollingPeriodAndRestartsAtEveryOpen) {
    settings.interval = "-100";  // 5 x 100 + 5000 = 5500 ms
    ASSERT_TRUE(link.open(settings));
    clock.advance(5500ms);
    link.collect();
    EXPECT_EQ(link.status(), "");
    clock.advance(1ms);
    link.collect();
    EXPECT_EQ(link.status(), text::kDynoError);

    // The status survives a stop; the time of the last good reading starts again.
    link.stop();
    EXPECT_EQ(link.status(), text::kDynoError);
    ASSERT_TRUE(link.open(settings));
    clock.advance(5000ms);
    link.collect();
    EXPECT_EQ(link.status(), text::kDynoError);  // only a good reading clears it
    port.receive("S1T1L\r\n");
    link.collect();
    EXPECT_EQ(link.status(), "");
}

// Reopening drops the held "S2", so the next bytes cannot join it into a reading.
TEST_F(LinkTest, ARestartForgetsAHalfLine) {
    ASSERT_TRUE(link.open(settings));
    port.receive("S1T1L\r\nS2");
    link.collect();
    EXPECT_EQ(link.remainder(), "S2");
    ASSERT_TRUE(link.open(settings));
    EXPECT_EQ(link.remainder(), "");
    port.receive("00T5L\r\n");
    // "00T5L" alone has no "S": the last reading is carried.
    EXPECT_EQ(link.collect().readings, (std::vector<Reading>{{1, 1}}));
}

// With a 1 ms period, 40 failing ticks after the unplug still give a single box, and the timer
// goes on running.
TEST_F(LinkTest, AFailingPortShowsTheTimerErrorOncePerStretchOfFailures) {
    settings.interval = "1";
    ASSERT_TRUE(link.open(settings));
    link.startPolling();
    timer.advance(5ms);
    port.unplug();
    timer.advance(40ms);  // 40 failing ticks
    const ShownMessage error{std::string(text::kTimerError), "Dynamometer", ui::Icon::None};
    EXPECT_EQ(dialogs.messages(), (std::vector<ShownMessage>{error}));
    EXPECT_TRUE(timer.active());  // the timer keeps running

    // Reading the port fails too: the block carries the last reading.
    const Collection& c = link.collect();
    EXPECT_TRUE(c.stale);
    EXPECT_EQ(c.readings.size(), 1u);

    // Back again, then a new stretch of failures gets one box of its own.
    ASSERT_TRUE(link.open(settings));
    link.startPolling();
    timer.advance(5ms);
    EXPECT_EQ(dialogs.messages().size(), 1u);
    port.unplug();
    timer.advance(5ms);
    EXPECT_EQ(dialogs.messages(), (std::vector<ShownMessage>{error, error}));
}

// While a write is held, ticks send nothing new, so 50 ms yields only the init line and one poll.
// After release the next tick writes again, and with holding off, 3 ms gives three more writes.
TEST_F(LinkTest, APollIsSkippedWhileThePreviousOneIsStillUnsent) {
    settings.interval = "1";
    ASSERT_TRUE(link.open(settings));
    link.startPolling();
    port.holdWrites(true);
    timer.advance(50ms);
    EXPECT_EQ(port.writes().size(), 2u);  // the init line and one poll
    port.release();
    timer.advance(1ms);
    EXPECT_EQ(port.writes().size(), 3u);
    port.holdWrites(false);
    port.release();
    timer.advance(3ms);
    EXPECT_EQ(port.writes().size(), 6u);
}

// Stop closes the port and stops the timer, so a further second of timer time writes nothing.
TEST_F(LinkTest, StopEndsPollingAndClosesThePort) {
    ASSERT_TRUE(link.open(settings));
    link.startPolling();
    link.stop();
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(timer.active());
    const std::size_t writes = port.writes().size();
    timer.advance(1000ms);
    EXPECT_EQ(port.writes().size(), writes);
}

// An empty profile reads as default LinkSettings. On write, CR LF between init lines is stored as
// "<p>" and leftPositive false as LPRM=0, and reading the file back gives the same settings.
TEST(LinkSettingsTest, ReadWriteAndTextConventions) {
    support::TempSettingsDir dir;
    settings::Profile profile("LumbexDyno.ini");
    EXPECT_EQ(readLinkSettings(profile, "Lumbex Dynamometer"), LinkSettings{});

    LinkSettings s;
    s.com = "4";
    s.baud = "19200";
    s.init = "H<cr>\r\nM<cr>";
    s.read = "RD<cr><lf>";
    s.interval = "-20";
    s.leftPositive = false;
    settings::Batch batch;
    writeLinkSettings([&](const std::string& key,
                          std::string_view value) { batch.put("Lumbex Dynamometer", key, value); },
                      s);
    ASSERT_TRUE(profile.put(batch));
    const std::string file = dir.read("LumbexDyno.ini").value_or("");
    EXPECT_NE(file.find("DynoInit=H<cr><p>M<cr>\n"), std::string::npos) << file;
    EXPECT_NE(file.find("LPRM=0\n"), std::string::npos) << file;
    EXPECT_EQ(readLinkSettings(profile, "Lumbex Dynamometer"), s);

    // A lone line end typed into a box is kept as its escape.
    EXPECT_EQ(toFileText("A\rB\nC\r\nD"), "A<cr>B<lf>C<p>D");
    EXPECT_EQ(applyEscapes(toFileText("A\rB\nC")), "A\rB\nC");
    EXPECT_EQ(applyEscapes("<CR>x<cr><lf>"), "<CR>x\r\n");
    // Empty text has no lines, a trailing CR LF gives a final empty line, and a lone CR does not
    // split a line.
    EXPECT_EQ(splitLines(""), std::vector<std::string>{});
    EXPECT_EQ(splitLines("A\r\n"), (std::vector<std::string>{"A", ""}));
    EXPECT_EQ(splitLines("A\rB\r\nC"), (std::vector<std::string>{"A\rB", "C"}));
}

}  // namespace
}  // namespace dynamometer

namespace dynamometer {
namespace {

// Defaults are MaxCalChn "2", torque -100..100 ozin and speed 0..8000 RPM. MaxCalChn and Max1 are
// read from the file, but MathExpression1 is not: on write it becomes the channel label, here with
// leftPositive false. The round trip still compares equal.
TEST(ChannelSettingsTest, DefaultsMaxCalChnKeptAndLabelsWrittenButNeverRead) {
    support::TempSettingsDir dir;
    settings::Profile profile("LumbexDyno.ini");
    const ChannelSettings defaults = readChannelSettings(profile, "Lumbex Dynamometer");
    EXPECT_EQ(defaults, defaultChannelSettings());
    EXPECT_EQ(defaults.maxCalChn, "2");
    EXPECT_EQ(defaults.channels[0], (DynoChannel{100, -100, "ozin", "Dyno Torque"}));
    EXPECT_EQ(defaults.channels[1], (DynoChannel{8000, 0, "RPM", "Dyno Speed"}));

    dir.write("LumbexDyno.ini",
              "[Lumbex Dynamometer]\nMaxCalChn=7\nMathExpression1=#3*2\nMax1=6000.5\n");
    ChannelSettings s = readChannelSettings(profile, "Lumbex Dynamometer");
    EXPECT_EQ(s.maxCalChn, "7");
    EXPECT_EQ(s.channels[1].max, 6000.5);

    s.channels[0].unit = "Nm";
    settings::Batch batch;
    writeChannelSettings(
        [&](const std::string& key, std::string_view value) {
            batch.put("Lumbex Dynamometer", key, value);
        },
        s, false);
    ASSERT_TRUE(profile.put(batch));
    const std::string file = dir.read("LumbexDyno.ini").value_or("");
    for (const char* line : {"MaxCalChn=7\n", "MathExpression0=Torque (Left - ...Right +)\n",
                             "MathExpression1=Speed\n", "Max0=100\n", "Min0=-100\n", "Unit0=Nm\n",
                             "Max1=6000.5\n", "Annotation1=Dyno Speed\n"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line << file;
    }
    EXPECT_EQ(readChannelSettings(profile, "Lumbex Dynamometer"), s);
}

}  // namespace
}  // namespace dynamometer
