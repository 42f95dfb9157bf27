/*
 * Tests SoundAlarm, which plays its file at once when switched on and again every
 * interval-plus-one seconds on a repeat timer until switched off. It also tests the dialog that
 * sets the file and interval, the Indicator's repaint counting and the check for the default
 * system alarm path. A ManualClock drives time, ManualTimers fires the repeat timer as the test
 * advances the clock, and RecordingSound logs each play with its time and path.
 */
#include "common/alarms/sound_alarm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "common/alarms/indicator.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/sound/recording_sound.h"
#include "tests/support/timer/manual_timers.h"

namespace alarms {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class SoundAlarmTest : public ::testing::Test {
  protected:
    /// Seconds since the test began at which the sound played.
    std::vector<double> playedAt() const {
        std::vector<double> at;
        for (const auto& p : sound.played()) {
            // Plays are stored as time points and converted to seconds since start as doubles, so
            // a play at 3.5 s compares exactly.
            at.push_back(std::chrono::duration<double>(p.at - start).count());
        }
        return at;
    }

    clk::ManualClock clock;
    clk::Clock::TimePoint start = clock.now();
    support::ManualTimers timers{clock};
    clk::Timer& repeat = timers.make();
    support::RecordingSound sound{clock};
    // Declared last because it is built from the sound and the timer declared above it.
    SoundAlarm alarm{sound, repeat};
};

TEST_F(SoundAlarmTest, PlaysAtOnceThenEveryIntervalPlusOneSeconds) {
    for (const int interval : {0, 1, 3}) {
        SCOPED_TRACE(interval);
        sound.clear();
        // Each interval's plays are timed from its own on() call.
        start = clock.now();
        alarm.setInterval(static_cast<std::int16_t>(interval));
        alarm.on();
        timers.advance(milliseconds(9500));
        std::vector<double> expected;
        // Interval 0 plays every second from 0 to 9; interval 3 plays every 4 s, at 0, 4 and 8.
        for (int t = 0; t <= 9; t += interval + 1) {
            expected.push_back(t);
        }
        EXPECT_EQ(playedAt(), expected);
        alarm.off();
        EXPECT_FALSE(repeat.active());
        timers.advance(seconds(5));
        EXPECT_EQ(playedAt(), expected);
    }
}

TEST_F(SoundAlarmTest, OnWhileOnKeepsTheRhythmAndOffThenOnPlaysAtOnce) {
    alarm.setInterval(1);
    alarm.on();
    for (int i = 0; i < 30; ++i) {
        timers.advance(milliseconds(100));
        alarm.on();  // a rule that holds asks every cycle
    }
    // Calling on() while already on does not restart the timer, so with interval 1 the plays stay
    // at 0 s and 2 s across three seconds of calls.
    EXPECT_EQ(playedAt(), (std::vector<double>{0, 2}));
    timers.advance(milliseconds(500));  // 3.5 s
    alarm.off();
    alarm.on();
    // After off, on() plays at once at 3.5 s instead of waiting for the old rhythm.
    EXPECT_EQ(playedAt(), (std::vector<double>{0, 2, 3.5}));
    EXPECT_EQ(sound.played().back().path, sound::kSystemAlarm);
}

TEST_F(SoundAlarmTest, ANegativeIntervalRepeatsEverySecond) {
    // A negative interval gives the same one-second period as 0.
    alarm.setInterval(-4);
    alarm.on();
    timers.advance(milliseconds(3500));
    EXPECT_EQ(playedAt(), (std::vector<double>{0, 1, 2, 3}));
}

TEST_F(SoundAlarmTest, NewFileAndIntervalApplyAtTheNextPlay) {
    alarm.setInterval(0);
    alarm.on();
    alarm.setFile("/tmp/other.wav");
    alarm.setInterval(2);
    timers.advance(milliseconds(4500));
    // The play at 1 s was scheduled under interval 0 but already uses the new file, and it
    // schedules the next play 2 + 1 s later, at 4 s.
    ASSERT_EQ(playedAt(), (std::vector<double>{0, 1, 4}));
    EXPECT_EQ(sound.played()[0].path, sound::kSystemAlarm);
    EXPECT_EQ(sound.played()[1].path, "/tmp/other.wav");
}

TEST_F(SoundAlarmTest, ConfigurationDialog) {
    support::ScriptedDialogs dialogs;
    // Cancelling the first box changes nothing and asks nothing more.
    dialogs.cancelInput();
    configureSoundAlarm(alarm, dialogs);
    ASSERT_EQ(dialogs.inputsAsked().size(), 1u);
    EXPECT_EQ(dialogs.inputsAsked()[0],
              (support::AskedInput{"Alarm Configuration",
                                   "You may modify the filepath for the Alarm sound (.wav) file",
                                   "c:\\windows\\media\\ding.wav"}));
    EXPECT_EQ(alarm.file(), sound::kSystemAlarm);
    EXPECT_EQ(alarm.interval(), 1);

    struct Case {
        std::string answer;
        std::int16_t interval;
    };
    // Answers are read by their leading number and rounded (0.5 gives 1, 2.6 gives 3, 7s gives 7).
    // A text with no number leaves the interval as it was, and -3 and 40000 each end at 1.
    for (const Case& c : std::vector<Case>{{"0.5", 1},
                                           {"2.6", 3},
                                           {"5", 5},
                                           {"x", 5},
                                           {"1", 1},
                                           {"-3", 1},
                                           {"40000", 1},
                                           {"7s", 7}}) {
        dialogs.answerInput("/media/alarm.wav");
        dialogs.answerInput(c.answer);
        configureSoundAlarm(alarm, dialogs);
        EXPECT_EQ(alarm.interval(), c.interval) << c.answer;
    }
    EXPECT_EQ(alarm.file(), "/media/alarm.wav");
    // The interval box offers the interval held before the answer, here 1, as its default.
    EXPECT_EQ(
        dialogs.inputsAsked().back(),
        (support::AskedInput{"Alarm Configuration",
                             "Please specify the interval (in seconds) between each alarm", "1"}));
    // No scripted answer is left over, so each call asked exactly its boxes.
    EXPECT_EQ(dialogs.pendingAnswers(), 0u);
}

// paint reports and counts a repaint only when the colour changes; true paints the same colour as
// kRed, so painting kRed next changes nothing.
TEST(Indicator, RepaintsOnlyOnAColourChange) {
    Indicator indicator;
    EXPECT_EQ(indicator.colour(), kNeutral);
    EXPECT_FALSE(indicator.paint(kNeutral));
    EXPECT_TRUE(indicator.paint(true));
    EXPECT_FALSE(indicator.paint(kRed));
    EXPECT_TRUE(indicator.paint(false));
    EXPECT_EQ(indicator.colour(), 49152u);
    EXPECT_EQ(indicator.repaints(), 2);
}

TEST(SystemAlarm, TheDefaultPathInAnyCaseOrSlashes) {
    EXPECT_TRUE(sound::isSystemAlarm("c:\\windows\\media\\ding.wav"));
    EXPECT_TRUE(sound::isSystemAlarm("C:\\WINDOWS\\Media\\Ding.WAV"));
    EXPECT_TRUE(sound::isSystemAlarm("c:/windows/media/ding.wav"));
    EXPECT_FALSE(sound::isSystemAlarm("c:\\windows\\media\\ding.wa"));
    EXPECT_FALSE(sound::isSystemAlarm("/usr/share/sounds/ding.wav"));
    EXPECT_FALSE(sound::isSystemAlarm(""));
}

}  // namespace
}  // namespace alarms
