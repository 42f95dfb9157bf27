// The sound and e-mail rows' alarm delivery: when the agent is started and
// with which command line, the hold-off and keep-alive timers, the exit
// message, the configuration dialog and the status line of failed starts.

#include <gtest/gtest.h>

#include "tests/tools/relaydrive/controller_fixture.h"

namespace relaydrive {
namespace {

using support::AskedInput;

class EmailTest : public ControllerTest {
  protected:
    /// The e-mail row in mode "Set" with "#0>3.3", every other row off,
    /// three channels with a range of ±10 and the given units.
    void loadEmail(const std::string& extra = "", const std::string& sender = "",
                   std::vector<std::string> units = {"V", "V", "V"}) {
        // The empty default sender leaves the body without a prefix (see the first alarm test),
        // while a non-empty one is put in front of the time with "@" and its blanks made "_".
        emailService();
        senderId(sender);
        // One channel per unit, each with a range of -10 to 10, so the number of units sets the
        // channel count; the exit-message test passes a single unit.
        std::vector<acq::ScriptedAcquisition::Channel> channels(units.size());
        for (std::size_t c = 0; c < units.size(); ++c) {
            channels[c].unit = units[c];
            channels[c].high = 10;
            channels[c].low = -10;
        }
        // The acquisition is rebuilt with the channel count so that value() sizes its block from
        // it.
        acquisition = acq::ScriptedAcquisition(static_cast<int>(units.size()));
        acquisition.setLive(true);
        acquisition.setChannels(channels);
        acquisition.setModelNumber(600);
        // The extra settings lines go in front of the rows, so a test can add a timer interval or
        // a mode line for row 9.
        vigil(extra + onlyRows({{9, "#0>3.3"}}));
        // A zero on channel 0 before load() makes the first cycles see the equation false, so
        // nothing is sent until a test raises the value.
        value(0);
        load();
    }
    // Writes a single scan: channel 0 gets the given value, channel 1 always gets 12.3456789
    // (shown as 12.3457 in the messages), and any further channel stays 0. If the channel count is
    // unknown, three channels are used.
    void value(double v0) {
        acq::ValueBlock block(acquisition.channelCount().valueOr(3), 1);
        block.at(0, 0) = v0;
        if (block.channels() > 1) {
            block.at(1, 0) = 12.3456789;
        }
        acquisition.setHistory(block);
    }
    // The expected start of every command line: agent program, two fixed words and the message
    // kind.
    static std::string agent(std::string_view kind) {
        return std::string(mail::kAgentProgram) + " Global Mirevan " + std::string(kind);
    }
};

TEST_F(EmailTest, OneAlarmPerTrueStretchAndAnotherAfterTheHoldOff) {
    loadEmail("EmailRealAlarmInterval=120\n");
    ticks(10);
    EXPECT_TRUE(commandLines().empty());
    EXPECT_EQ(row(9).indicator.colour(), alarms::kGreen);

    value(5);
    // The alarm is sent on the first true cycle; after that, row 9 stays red and e-mail is
    // disarmed however long the value stays true.
    timers.advance(std::chrono::seconds(60));  // true for a minute
    ASSERT_EQ(commandLines().size(), 1u);
    EXPECT_EQ(commandLines()[0], agent("Alarm") +
                                     " 05:06:07<br>KV600#Relaydrive<br>#0>3.3<br><br>#0=5_V<br>"
                                     "#1=12.3457_V<br>#2=0_V<br>");
    EXPECT_FALSE(controller->email().armed);
    EXPECT_EQ(row(9).indicator.colour(), alarms::kRed);

    // False again: re-armed only once the hold-off (counted from the alarm)
    // has run down.
    value(0);
    ticks();
    EXPECT_FALSE(controller->email().armed);
    // The hold-off of 120 s is counted from the alarm, and 60 s of it passed while the value was
    // true, so 60 remain: 59 more seconds leave it disarmed and the next second re-arms it.
    EXPECT_EQ(controller->email().holdOffCounter, 60);
    value(5);
    ticks();
    EXPECT_EQ(commandLines().size(), 1u);
    value(0);
    timers.advance(std::chrono::seconds(59));
    EXPECT_FALSE(controller->email().armed);
    timers.advance(std::chrono::seconds(1));
    EXPECT_TRUE(controller->email().armed);
    value(5);
    ticks();
    EXPECT_EQ(commandLines().size(), 2u);
}

// Without a hold-off, true, false, true gives two alarms, one for each true stretch.
TEST_F(EmailTest, HoldOffZeroSendsForEveryTrueStretch) {
    loadEmail();
    for (const double v : {5.0, 0.0, 5.0}) {
        value(v);
        ticks();
    }
    EXPECT_EQ(commandLines().size(), 2u);
}

TEST_F(EmailTest, OnlyModeSetSends) {
    // Each mode reloads the fixture, so the commands checked are only those from that mode's run.
    for (const std::string mode : {"Reset", "Force Set", "Force Reset"}) {
        SCOPED_TRACE(mode);
        loadEmail("S9=" + mode + "\n");
        value(5);
        ticks(3);
        value(0);
        ticks(3);
        EXPECT_TRUE(commandLines().empty());
    }
}

TEST_F(EmailTest, KeepAliveEveryTwentyPeriodsButNotWhileTheAlarmHolds) {
    loadEmail();
    // 10 ms short of the 10-minute keep-alive interval nothing has gone out yet; the next tick
    // crosses it. The stamp 05:16:07 is ten minutes after the alarm test's 05:06:07.
    timers.advance(std::chrono::minutes(10) - std::chrono::milliseconds(10));
    EXPECT_TRUE(commandLines().empty());
    ticks();
    ASSERT_EQ(commandLines().size(), 1u);
    EXPECT_EQ(commandLines()[0], agent("Monitor") +
                                     " 05:16:07<br>KV600#Relaydrive<br>#0=0_V<br>#1=12.3457_V<br>"
                                     "#2=0_V<br>");
    timers.advance(std::chrono::minutes(10));
    EXPECT_EQ(commandLines().size(), 2u);

    // While the equation stays true: one alarm, no keep-alive.
    value(5);
    // Thirty minutes true would span three keep-alive intervals, but only the single alarm is
    // added.
    timers.advance(std::chrono::minutes(30));
    ASSERT_EQ(commandLines().size(), 3u);
    EXPECT_EQ(commandLines()[2].find(agent("Alarm")), 0u);
    // False again: the countdown restarted at the last true cycle, so the
    // next keep-alive comes within the twentieth period after it.
    value(0);
    timers.advance(std::chrono::minutes(9));
    EXPECT_EQ(commandLines().size(), 3u);
    timers.advance(std::chrono::minutes(1));
    ASSERT_EQ(commandLines().size(), 4u);
    EXPECT_EQ(commandLines()[3].find(agent("Monitor")), 0u);
}

TEST_F(EmailTest, KeepAliveTimerFollowsRowNineMode) {
    // Under "Reset" the keep-alive timer is stopped; it follows the mode of row 9 and is also
    // stopped by stop(), and a restart under "Force Reset" leaves it off.
    loadEmail("EmailAlarmInterval=1\nS9=Reset\n");
    EXPECT_FALSE(keepAlive.active());
    controller->moveSwitch(9, kSwitchTrue);  // "Force Set"
    EXPECT_TRUE(keepAlive.active());
    timers.advance(std::chrono::seconds(30));
    EXPECT_EQ(commandLines().size(), 1u);
    controller->stop();
    EXPECT_FALSE(keepAlive.active());
    controller->moveSwitch(9, kSwitchFalse);
    controller->start();
    EXPECT_FALSE(keepAlive.active());
    // A failed read skips the message.
    controller->moveSwitch(9, kSwitchProg);
    // The newest-scans read now always fails, so calling the tick directly under "Prog" sends no
    // keep-alive.
    acquisition.failAlways(acq::ScriptedAcquisition::Member::NewestScans);
    controller->keepAliveTick();
    EXPECT_EQ(commandLines().size(), 1u);
}

TEST_F(EmailTest, KeepAliveIntervalZeroSendsNothing) {
    // An interval of 0 disables the keep-alive, so even an hour sends nothing.
    loadEmail("EmailAlarmInterval=0\n");
    timers.advance(std::chrono::hours(1));
    EXPECT_TRUE(commandLines().empty());
}

TEST_F(EmailTest, SenderIdWithSpacesAndUnitsWithSpaces) {
    // Spaces in the sender and in the units become "_" in the alarm body. That keeps the body one
    // argument, so argv has five entries.
    loadEmail("", "Line 3 north", {"deg C", "bar  g", "V"});
    value(5);
    ticks();
    ASSERT_EQ(launcher.started().size(), 1u);
    EXPECT_EQ(commandLines()[0], agent("Alarm") +
                                     " Line_3_north@05:06:07<br>KV600#Relaydrive<br>#0>3.3<br><br>"
                                     "#0=5_deg_C<br>#1=12.3457_bar__g<br>#2=0_V<br>");
    // The alarm body has no blank left: program, three words, sender + body.
    EXPECT_EQ(launcher.started()[0].size(), 5u);

    // The keep-alive body keeps the blanks in the units, so the launcher splits it at each blank.
    // Index 4 is the first piece after the program and three words, and "bar  g" leaves an empty
    // argument between its two blanks.
    value(0);
    timers.advance(std::chrono::minutes(10));
    ASSERT_EQ(commandLines().size(), 2u);
    EXPECT_EQ(commandLines()[1], agent("Monitor") +
                                     " Line_3_north@05:16:07<br>KV600#Relaydrive<br>#0=0_deg C<br>"
                                     "#1=12.3457_bar  g<br>#2=0_V<br>");
    // Each blank splits; the double blank gives an empty argument.
    const auto& argv = launcher.started()[1];
    EXPECT_EQ(argv[4], "Line_3_north@05:16:07<br>KV600#Relaydrive<br>#0=0_deg");
    EXPECT_EQ(argv[5], "C<br>#1=12.3457_bar");
    EXPECT_EQ(argv[6], "");
    EXPECT_EQ(argv[7], "g<br>#2=0_V<br>");
}

TEST_F(EmailTest, ExitMessageWhenTheServerCloses) {
    loadEmail("", "", {"V"});
    // The exit message is sent even after stop(). Its stamp carries the date before the time, and
    // the settings, including an equation changed while stopped, are written before quitting.
    controller->stop();
    controller->setEquation(9, "#0 > 1");
    controller->setDataWindowText("42");
    acquisition.fireServerClosed();
    ASSERT_EQ(commandLines().size(), 1u);
    EXPECT_EQ(commandLines()[0], agent("Lumbex_Exits") +
                                     " 03-04-202605:06:07<br>Lumbex_ID=Relaydrive<br>"
                                     "Devce=600<br>");
    EXPECT_TRUE(controller->view().quit);
    // The settings were written.
    const std::string file = *settings.read("Vigil.ini");
    EXPECT_NE(file.find("MathExpression9=#0 > 1"), std::string::npos);
    EXPECT_NE(file.find("DataWindow=42"), std::string::npos);
}

TEST_F(EmailTest, NoExitMessageWhenTheRowIsAtFalse) {
    // A row forced to Reset, or EmailService set to FALSE, suppresses the exit message but the
    // view still quits.
    loadEmail("S9=Force Reset\n");
    acquisition.fireServerClosed();
    EXPECT_TRUE(commandLines().empty());
    EXPECT_TRUE(controller->view().quit);

    emailService("FALSE");
    vigil("S9=Set\n");
    load();
    acquisition.fireServerClosed();
    EXPECT_TRUE(commandLines().empty());
}

TEST_F(EmailTest, StationNameWithSpaces) {
    emailService();
    acquisition.setModelNumber(600);
    // The blank in the station name becomes "_" in the body. The equation "1" is true on the first
    // tick, so one alarm goes out.
    vigil(onlyRows({{9, "1"}}), "Oven left");
    load("Oven left");
    ticks();
    ASSERT_EQ(commandLines().size(), 1u);
    EXPECT_NE(commandLines()[0].find("KV600#Oven_left<br>1<br><br>"), std::string::npos);
}

TEST_F(EmailTest, ConfigurationDialog) {
    loadEmail();
    // The first dialog offers the defaults 10 minutes and 0 seconds. The answers 2.5 and 7.6 come
    // back as the next defaults 2.5 and 8, the hold-off rounded to whole seconds. The stored
    // keep-alive interval is 5 for 2.5 minutes, and -1 leaves it at 5.
    dialogs.answerInput("2.5");
    dialogs.answerInput("7.6");
    controller->configureEmail();
    dialogs.answerInput("-1");   // refused: stays 5 periods
    // A non-number reads as 0, which clears both the hold-off and its running counter.
    dialogs.answerInput("abc");  // reads as 0
    controller->configureEmail();
    const std::string keepAlivePrompt =
        "Email configuration can be found in Lumbex's add-on menu\r\n\r\nPlease specify the "
        "interval (in minutes) between keep alive emails (0 to disable keep alive) ";
    const std::string holdOffPrompt =
        "Please specify the time (in seconds) to hold off testing once an alarm is triggered (0 "
        "to disable the holdoff) ";
    EXPECT_EQ(dialogs.inputsAsked(),
              (std::vector<AskedInput>{{"Email Configuration", keepAlivePrompt, "10"},
                                       {"Email Configuration", holdOffPrompt, "0"},
                                       {"Email Configuration", keepAlivePrompt, "2.5"},
                                       {"Email Configuration", holdOffPrompt, "8"}}));
    EXPECT_EQ(controller->email().keepAliveInterval, 5);
    EXPECT_EQ(controller->email().holdOff, 0);
    EXPECT_EQ(controller->email().holdOffCounter, 0);

    // Sound: the shared dialog.
    dialogs.answerInput("/tmp/a b.wav");
    dialogs.answerInput("3");
    controller->configureSound();
    EXPECT_EQ(controller->soundAlarm().file(), "/tmp/a b.wav");
    EXPECT_EQ(controller->soundAlarm().interval(), 3);
}

TEST_F(EmailTest, FailedAgentStartsShowOnTheStatusLineOnce) {
    loadEmail();
    launcher.refuse(std::string(mail::kAgentProgram));
    // Three true stretches make three refused starts. The cycle keeps running, no dialog appears,
    // and the failure shows only on the status line.
    for (int i = 0; i < 3; ++i) {
        value(5);
        ticks();
        value(0);
        ticks();
    }
    EXPECT_EQ(launcher.attempts(), 3);
    EXPECT_TRUE(controller->running());  // the cycle goes on
    EXPECT_TRUE(dialogs.messages().empty());
    const std::string line = controller->view().statusLine;
    EXPECT_EQ(line.find("The e-mail agent could not be started: "), 0u) << line;
    // A start that works clears it.
    launcher = support::RecordingLauncher();
    launcher.install(std::string(mail::kAgentProgram));
    value(5);
    ticks();
    EXPECT_EQ(controller->view().statusLine, "");
}

}  // namespace
}  // namespace relaydrive
