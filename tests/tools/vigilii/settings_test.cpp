// "Vigil.ini": the monitor's keys in its own section, read at load and
// written at close; the other tools' sections stay byte for byte.

#include <gtest/gtest.h>

#include "tests/tools/vigilii/monitor_fixture.h"

namespace vigilii {
namespace {

// Another tool's section before ours and an unknown one after it, with
// blanks, quotes, a comment and CRLF line ends that a rewrite must keep.
constexpr std::string_view kBefore =
    "[Relaydrive]\r\n"
    "MathExpression0=#5>1\r\n"
    " S0 = Force Set \r\n"
    "; the e-mail row\r\n"
    "MathExpression9=\"#1<2\"\r\n"
    "AlarmInterval=7\r\n"
    "\r\n";
// Only this section is read: its AlarmInterval of 2 is what the first load must report, not the 7
// in the Relaydrive section above it.
constexpr std::string_view kOurs =
    "[Vigilii]\r\n"
    "AlarmInterval=2\r\n"
    "\r\n";
// The file ends here with no blank line after it, so the suffix check below fails if the rewrite
// adds or drops even one trailing byte.
constexpr std::string_view kAfter =
    "[Vigil]\r\n"
    "Channel0=ANY\r\n";

// The file is written with three sections and loaded. Values are then changed through the
// monitor's setters and the alarm dialog, and exit writes the file. The test checks the raw bytes,
// then loads again and reads the same values back.
TEST_F(MonitorTest, SettingsRoundTripLeavesOtherSectionsIntact) {
    // The three sections are joined with no separator, so kBefore's closing blank line is the only
    // gap between the Relaydrive section and ours.
    settings.write("Vigil.ini", std::string(kBefore) + std::string(kOurs) + std::string(kAfter));
    load();
    EXPECT_EQ(monitor->soundAlarm().interval(), 2);
    EXPECT_EQ(row(0).expression, "#0>3.3");  // missing keys give the defaults

    // An empty expression is written as a single space, as a check below shows, and the second
    // load gives it back as "".
    monitor->setExpression(3, "");
    monitor->setExpression(4, "#rms2 > 1.5");
    monitor->setMathExpression(false);
    monitor->setChannel(2, "ANY");
    monitor->setCondition(2, "Between");
    monitor->setFirstValue(2, "5");
    monitor->setSecondValue(2, "1 V");
    monitor->setMode(2, "Force Set");
    // The answers are queued before configureAlarm asks for them: the sound file first, then the
    // interval.
    dialogs.answerInput("/srv/sounds/siren.wav");
    dialogs.answerInput("5");
    monitor->configureAlarm();
    // exit is what writes Vigil.ini; none of the setters above touch the file.
    monitor->exit();

    const std::string file = settings.read("Vigil.ini").value();
    // The foreign section must come back byte for byte, including its padded key, its comment, its
    // quoted value and its CRLF ends.
    ASSERT_EQ(file.substr(0, kBefore.size()), kBefore);
    ASSERT_GE(file.size(), kAfter.size());
    EXPECT_EQ(file.substr(file.size() - kAfter.size()), kAfter);
    EXPECT_NE(file.find("MathExpression3= \r\n"), std::string::npos);  // empty: one space
    EXPECT_NE(file.find("UseMathExpression=0\r\n"), std::string::npos);
    // These finds include "\r\n": keys rewritten inside the existing file take its CRLF line ends.
    EXPECT_NE(file.find("AlarmInterval=5\r\n"), std::string::npos);

    // The second load reads only what exit wrote, so every value below has gone through the file.
    load();
    EXPECT_FALSE(monitor->view().mathExpression);
    EXPECT_EQ(row(3).expression, "");
    EXPECT_EQ(row(4).expression, "#rms2 > 1.5");
    EXPECT_EQ(row(2).rule.channel, "ANY");
    EXPECT_EQ(row(2).rule.condition, "Between");
    EXPECT_EQ(row(2).rule.first, "5");
    EXPECT_EQ(row(2).rule.second, "1 V");
    EXPECT_EQ(row(2).mode, "Force Set");
    // The Between condition is what makes the second value visible after the reload.
    EXPECT_TRUE(row(2).secondVisible);
    EXPECT_EQ(monitor->soundAlarm().file(), "/srv/sounds/siren.wav");
    EXPECT_EQ(monitor->soundAlarm().interval(), 5);
}

// A station name given to load names the section and the window title. The test reads the new file
// line by line and compares the keys and their order with the expected list.
TEST_F(MonitorTest, SettingsAreWrittenInTheirOrderUnderTheStationName) {
    load("Pump_Room");  // the name option as written, underscores kept
    EXPECT_EQ(monitor->view().title, "Pump_Room");
    monitor->exit();
    const std::string file = settings.read("Vigil.ini").value();
    // rfind from position 0 can only match at the start, so this is a starts-with check. A file
    // written from scratch uses bare line feeds.
    ASSERT_EQ(file.rfind("[Pump_Room]\n", 0), 0u);
    std::vector<std::string> keys;
    // The header line is skipped. Each later line adds its text before the first '=', which is the
    // whole line when it has no '='.
    std::size_t at = file.find('\n') + 1;
    while (at < file.size()) {
        const std::size_t end = file.find('\n', at);
        const std::string line = file.substr(at, end - at);
        keys.push_back(line.substr(0, line.find('=')));
        at = end + 1;
    }
    std::vector<std::string> expected;
    // Each row gives six keys with the row number appended, so row 0 gives MathExpression0, S0,
    // Condition0, Channel0, FirstV0 and SecondV0. The three global keys follow after the last row.
    for (int i = 0; i < kRowCount; ++i) {
        for (const char* key :
             {"MathExpression", "S", "Condition", "Channel", "FirstV", "SecondV"}) {
            expected.push_back(key + std::to_string(i));
        }
    }
    expected.insert(expected.end(), {"UseMathExpression", "SoundFile", "AlarmInterval"});
    EXPECT_EQ(keys, expected);
    // These are defaults written with no prior file. Row 5's expression keeps its trailing space
    // before the line feed.
    EXPECT_NE(file.find("MathExpression5=avg(#0,#2,#5,#5)<8 \n"), std::string::npos);
    EXPECT_NE(file.find("SoundFile=c:\\windows\\media\\ding.wav\n"), std::string::npos);
    EXPECT_NE(file.find("Channel8=Skip\n"), std::string::npos);
}

// Interval and flag text that is not a clean integer is still read, as the cases below show.
TEST_F(MonitorTest, LenientSettingValues) {
    struct Case {
        std::string interval;
        std::string useMath;
        std::int16_t expectedInterval;
        bool expectedMath;
    };
    // "x" and "abc" give 0 and false, and a leading space is skipped. "2.6" rounds up to 3 and
    // "0.4" rounds to 0, so false. "0.6" rounds to 1, so true. "99999" is held at 32767, the int16
    // maximum, and "1." reads as 1.
    for (const Case& c : std::vector<Case>{{"x", "abc", 0, false},
                                           {" 3", "1", 3, true},
                                           {"2.6", "0.4", 3, false},
                                           {"-2", "0.6", -2, true},
                                           {"99999", "1.", 32767, true}}) {
        // Each case overwrites the whole file, with LF ends, and loads it again, so no value
        // carries over from the case before.
        settings.write("Vigil.ini", "[Vigilii]\nAlarmInterval=" + c.interval +
                                        "\nUseMathExpression=" + c.useMath + "\n");
        load();
        EXPECT_EQ(monitor->soundAlarm().interval(), c.expectedInterval) << c.interval;
        EXPECT_EQ(monitor->view().mathExpression, c.expectedMath) << c.useMath;
    }
}

}  // namespace
}  // namespace vigilii
