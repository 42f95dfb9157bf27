// "Vigil.ini": rows 0 to 7 under the keys the second-generation monitor
// uses too; started under that tool's section the monitor keeps every other
// key and every other byte of the file.

#include <gtest/gtest.h>

#include "platform/evaluator/evaluator.h"
#include "tests/support/sound/recording_sound.h"
#include "tests/tools/vigil/vigil_fixture.h"
#include "tools/vigilii/core/monitor.h"

namespace vigil {
namespace {

// The second-generation monitor's section as it left it (its own keys, a
// sound row 8, a mode this tool does not offer, odd blanks and quotes, CRLF
// line ends), between two other sections.
constexpr std::string_view kFile =
    "[Relaydrive]\r\n"
    "S0=Force Reset\r\n"
    "\r\n"
    "[Vigilii]\r\n"
    "MathExpression0=#0>3.3\r\n"
    "S0=Set\r\n"
    "Condition0=Between\r\n"
    "Channel0= 2 \r\n"
    "FirstV0=5\r\n"
    "SecondV0=1\r\n"
    "S3=Force Set\r\n"
    "Channel3=\"1\"\r\n"
    "Condition3=Below\r\n"
    "FirstV3=1 V\r\n"
    "; the sound row\r\n"
    "S8=Force Reset\r\n"
    "Channel8=ANY\r\n"
    "UseMathExpression=0\r\n"
    "SoundFile=/srv/siren.wav\r\n"
    "AlarmInterval=4\r\n"
    "\r\n"
    "[Vigil]\r\n"
    "Channel0=7\r\n";

TEST_F(VigilTest, SharesRowKeysWithTheSecondGenerationSection) {
    settings.write("Vigil.ini", kFile);
    open("Vigilii");
    EXPECT_EQ(monitor->view().title, "Vigilii");
    EXPECT_EQ(row(0).rule.channel, "2");
    EXPECT_EQ(row(0).rule.condition, "Between");
    EXPECT_EQ(row(3).rule.channel, "1");
    EXPECT_EQ(row(3).mode, "Force Set");
    EXPECT_EQ(row(3).rule.first, "1 V");

    // "Force Set" acts as "Reset" here: channel 1 below 1 holds, so D3 is off.
    quietRows();
    monitor->edit(3, Field::Channel, "1");
    monitor->edit(3, Field::Condition, "Below");
    monitor->edit(3, Field::Mode, "Force Set");
    monitor->edit(5, Field::Channel, "1");
    monitor->edit(5, Field::Condition, "Below");
    monitor->edit(5, Field::First, "1");
    monitor->edit(5, Field::Mode, "Reset");
    newest({0, 0.5});
    monitor->start();
    cycles(2);
    EXPECT_EQ(row(3).indicator.colour(), alarms::kRed);
    EXPECT_FALSE(monitor->outputs().isOn(3));
    EXPECT_FALSE(monitor->outputs().isOn(5));
    monitor->stop();
    monitor->exit();

    // Back to what the file held, but for the rows edited here.
    settings.write("Vigil.ini", kFile);
    open("Vigilii");
    monitor->edit(1, Field::Channel, "ANY");
    monitor->edit(1, Field::Mode, "Reset");
    monitor->exit();
    std::string expected(kFile);
    const std::string_view rowOne =
        "S1=Reset\r\nCondition1=Above\r\nChannel1=ANY\r\nFirstV1=0\r\nSecondV1=0\r\n";
    const std::size_t end = expected.find("; the sound row");
    // Keys the section lacked are added after its last entry, in the order written.
    std::string added;
    for (int i = 0; i < kRowCount; ++i) {
        if (i == 1) {
            added += rowOne;
            continue;
        }
        const std::string n = std::to_string(i);
        for (const std::string key : {"S", "Condition", "Channel", "FirstV", "SecondV"}) {
            if (expected.find("\r\n" + key + n + "=") == std::string::npos) {
                added += key + n + "=" +
                         (key == "S"           ? "Set"
                          : key == "Condition" ? "Above"
                          : key == "Channel"   ? "Skip"
                                               : "0");
                added += "\r\n";
            }
        }
    }
    const std::size_t sectionEnd = expected.find("\r\n\r\n[Vigil]") + 2;
    ASSERT_LT(end, sectionEnd);
    expected.insert(sectionEnd, added);
    EXPECT_EQ(settings.read("Vigil.ini").value(), expected);

    // The second-generation monitor reads its own keys and the shared rows back.
    eval::Evaluator evaluator;
    support::RecordingSound sound;
    clk::Timer& repeat = timers.make();
    vigilii::Monitor other({acquisition, evaluator, dialogs, sound, cycle, repeat, clock},
                           "Vigilii");
    other.load();
    const auto& rows = other.view().rows;
    EXPECT_EQ(rows[1].rule.channel, "ANY");
    EXPECT_EQ(rows[1].mode, "Reset");
    EXPECT_EQ(rows[3].mode, "Force Set");
    EXPECT_EQ(rows[3].rule.channel, "1");
    EXPECT_EQ(rows[8].mode, "Force Reset");
    EXPECT_EQ(rows[8].rule.channel, "ANY");
    EXPECT_FALSE(other.view().mathExpression);
    EXPECT_EQ(other.soundAlarm().file(), "/srv/siren.wav");
    EXPECT_EQ(other.soundAlarm().interval(), 4);
}

TEST_F(VigilTest, WritesRowsInTheirKeyOrderUnderTheNameAsWritten) {
    open("Pump_Room");
    EXPECT_EQ(monitor->view().title, "Pump_Room");
    monitor->edit(6, Field::Channel, "all");
    monitor->edit(6, Field::Condition, "Outside");
    monitor->edit(6, Field::First, "-1.5");
    monitor->edit(6, Field::Second, "2,5");
    monitor->edit(6, Field::Mode, "Reset");
    monitor->exit();
    std::string expected = "[Pump_Room]\n";
    for (int i = 0; i < kRowCount; ++i) {
        const std::string n = std::to_string(i);
        if (i == 6) {
            expected += "S6=Reset\nCondition6=Outside\nChannel6=all\nFirstV6=-1.5\nSecondV6=2,5\n";
        } else {
            expected += "S" + n + "=Set\nCondition" + n + "=Above\nChannel" + n + "=Skip\nFirstV" +
                        n + "=0\nSecondV" + n + "=0\n";
        }
    }
    EXPECT_EQ(settings.read("Vigil.ini").value(), expected);

    open("Pump_Room");
    EXPECT_EQ(row(6).rule.channel, "all");
    EXPECT_EQ(row(6).rule.condition, "Outside");
    EXPECT_TRUE(row(6).secondVisible);
    EXPECT_EQ(row(6).rule.second, "2,5");
    EXPECT_EQ(row(6).mode, "Reset");
}

}  // namespace
}  // namespace vigil
