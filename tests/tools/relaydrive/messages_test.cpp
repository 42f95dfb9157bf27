// The e-mail agent's messages: value format of the channel lines, the sender
// part, the three bodies and the command line.

#include <gtest/gtest.h>

#include <vector>

#include "tools/relaydrive/core/messages.h"

namespace relaydrive::mail {
namespace {

TEST(MessagesTest, ChannelValueFormat) {
    struct Case {
        double value, upper, lower;
        char mark;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {12.3456789, 10, -10, '.', "12.3457"},          // e = 1: four decimals
        {3.3, 10, -10, '.', "3.3"},                     // short general text stays
        {-1.25, 10, -10, '.', "-1.25"},                 // exactly five characters
        {-1.255, 10, -10, '.', "-1.2550"},              // six: the pattern
        {0.123456, 1, -1, '.', "0.12346"},              // e = 0: five decimals
        {1234.56789, 5000, -5000, '.', "1234.57"},      // e = 3: two decimals
        {123456.7, 20000, 0, '.', "123457."},           // e >= 4: no decimals, mark kept
        {0.00123456, 0.05, -0.02, '.', "0.001234560"},  // e = -2: nine decimals
        {12.3456789, -10, -20, '.', "12.3457"},         // the larger magnitude is the lower end
        {12.3456789, 0, 0, '.', "12.34568"},            // no range: as magnitude 1
        {12.3456789, 10, -10, ',', "12,3457"},          // the system's decimal mark
        {2.5, 10, -10, ',', "2,5"},
        {0, 10, -10, '.', "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(valueText(c.value, c.upper, c.lower, c.mark), c.expected);
    }
}

TEST(MessagesTest, SenderPart) {
    EXPECT_EQ(senderPart(""), " ");
    EXPECT_EQ(senderPart("Lab"), " Lab@");
    EXPECT_EQ(senderPart("Lab 3 north"), " Lab_3_north@");
}

TEST(MessagesTest, TimeAndDate) {
    const LocalTime t{2026, 3, 4, 5, 6, 7};
    EXPECT_EQ(timeText(t), "05:06:07");
    EXPECT_EQ(dateText(t), "03-04-2026");
    EXPECT_EQ(timeText({2026, 12, 31, 23, 59, 59}), "23:59:59");
}

TEST(MessagesTest, BodiesAndCommandLines) {
    const LocalTime t{2026, 12, 24, 18, 30, 5};
    const std::vector<ChannelReading> channels = {
        {1.5, 10, -10, "V"},
        {12.3456789, 10, -10, "deg C"},
    };
    const std::string lines = channelLines(channels, '.');
    EXPECT_EQ(lines, "#0=1.5_V<br>#1=12.3457_deg C<br>");

    // Alarm: every space becomes "_", the unit's too.
    EXPECT_EQ(alarmBody(t, 600, "Oven Left", "(#0 > 1) & (#1<20)", lines),
              "18:30:05<br>KV600#Oven_Left<br>(#0_>_1)_&_(#1<20)<br><br>#0=1.5_V<br>"
              "#1=12.3457_deg_C<br>");
    // Keep-alive: spaces stay.
    EXPECT_EQ(keepAliveBody(t, 600, "Oven Left", lines),
              "18:30:05<br>KV600#Oven Left<br>#0=1.5_V<br>#1=12.3457_deg C<br>");
    EXPECT_EQ(exitBody(t, "Oven Left", 600),
              "12-24-202618:30:05<br>Lumbex_ID=Oven_Left<br>Devce=600<br>");

    EXPECT_EQ(commandLine(kAlarmKind, senderPart("Lab 3"), "b"),
              std::string(kAgentProgram) + " Global Mirevan Alarm Lab_3@b");
    EXPECT_EQ(commandLine(kExitKind, senderPart(""), "b c"),
              std::string(kAgentProgram) + " Global Mirevan Lumbex_Exits b c");
}

}  // namespace
}  // namespace relaydrive::mail
