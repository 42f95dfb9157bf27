// The link over a real pseudo-terminal, with dynosim at the far end. These
// tests check which bytes go each way and in what order; they wait for
// bytes, never for time, and the ticks are the test's own.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/serial/qt_serial_link.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/clock/manual_timer.h"
#include "tests/support/dynosim/running_dynosim.h"
#include "tests/support/scripted_dialogs.h"
#include "tools/dynamometer/core/link.h"
#include "tools/dynamometer/core/link_texts.h"

namespace dynamometer {
namespace {

using namespace std::chrono_literals;

class LinkPtyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "dynamometer_pty_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            new QCoreApplication(argc, argv);
        }
    }

    void open(support::RunningDynosim& sim) {
        ASSERT_FALSE(sim.path().empty());
        ASSERT_TRUE(link.open(settings));
        ASSERT_TRUE(port.waitForSent());
    }
    /// One tick, whose write leaves before the next.
    void tick() {
        link.onTick();
        ASSERT_TRUE(port.waitForSent());
    }
    /// One poll, and the bytes of its answer.
    void poll(std::size_t answerBytes) {
        const std::size_t before = port.staged().size();
        link.onTick();
        ASSERT_TRUE(port.waitForSent());
        ASSERT_TRUE(port.waitForBytes(before + answerBytes)) << port.staged();
    }

    clk::ManualClock clock;
    clk::ManualTimer timer{clock};
    serialport::QtSerialLink real;
    support::StagedSerialLink port{real};
    support::ScriptedDialogs dialogs;
    Link link{
        {port, clock, timer, [this](std::chrono::milliseconds d) { clock.advance(d); }, dialogs},
        "Dynamometer"};
    LinkSettings settings;
};

TEST_F(LinkPtyTest, TheInitLinesReachTheDeviceAndAReplyGivesItsReadingWithEitherSign) {
    support::RunningDynosim sim;  // speed 1500, torque -12.5: "S1500T12.5R"
    settings.init = "H<cr>\r\nM2<cr>";
    open(sim);
    EXPECT_TRUE(sim.waitForLogLine("dynosim: received H<cr>"));
    EXPECT_TRUE(sim.waitForLogLine("dynosim: received M2<cr>"));

    poll(13);
    EXPECT_EQ(port.staged(), "S1500T12.5R\r\n");
    EXPECT_EQ(link.collect().readings, (std::vector<Reading>{{-12.5, 1500}}));

    link.setLeftPositive(false);
    poll(13);
    const Collection& c = link.collect();
    EXPECT_EQ(c.readings, (std::vector<Reading>{{12.5, 1500}}));
    EXPECT_FALSE(c.stale);
    EXPECT_EQ(link.status(), "");

    const auto log = sim.logLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "dynosim: read command OD<cr>"), 1);
}

TEST_F(LinkPtyTest, TwoAndAHalfLinesInOneBlockGiveTwoReadingsAndTheHalfCompletesInTheNext) {
    support::RunningDynosim sim({"--mode", "half", "--speed", "ramp:1000:2000:10", "--tick", "1"});
    open(sim);
    // Each poll answers half a line: S1000T12.5R, S1100T12.5R, S1200T12.5R.
    for (const std::size_t half : {7u, 6u, 7u, 6u, 7u}) {
        poll(half);
    }
    EXPECT_EQ(port.staged(), "S1000T12.5R\r\nS1100T12.5R\r\nS1200T1");
    EXPECT_EQ(link.collect().readings, (std::vector<Reading>{{-12.5, 1000}, {-12.5, 1100}}));
    EXPECT_EQ(link.remainder(), "S1200T1");
    poll(6);
    EXPECT_EQ(link.collect().readings, (std::vector<Reading>{{-12.5, 1200}}));
}

TEST_F(LinkPtyTest, CharacterModeSendsTheInitThenTheReadCommandOneCharacterAtATime) {
    support::RunningDynosim sim;
    settings.interval = "-20";
    open(sim);
    tick();  // "H"
    tick();  // CR
    EXPECT_TRUE(sim.waitForLogLine("dynosim: received H<cr>"));
    tick();    // "O"
    tick();    // "D"
    poll(13);  // CR completes the read command
    EXPECT_EQ(link.collect().readings, (std::vector<Reading>{{-12.5, 1500}}));
}

TEST_F(LinkPtyTest, GarbageAndSilenceKeepTheLinkRunningOnTheLastReading) {
    support::RunningDynosim sim({"--seed", "7"});
    open(sim);
    poll(13);
    link.collect();
    sim.command("garbage");
    ASSERT_TRUE(sim.waitForLogLine("dynosim: mode garbage"));
    for (int block = 0; block < 50; ++block) {
        poll(1);
        const Collection& c = link.collect();
        ASSERT_GE(c.readings.size(), 1u);
        ASSERT_LE(c.readings.size(), kMaxReadings);
        ASSERT_LE(link.remainder().size(), kRemainderLimit);
    }
    sim.command("silent");
    ASSERT_TRUE(sim.waitForLogLine("dynosim: mode silent"));
    sim.command("answer");
    ASSERT_TRUE(sim.waitForLogLine("dynosim: mode answer"));
    // Whatever noise waits in the remainder, a good line is read again.
    poll(13);
    poll(13);
    const Collection& c = link.collect();
    EXPECT_EQ(c.readings.back(), (Reading{-12.5, 1500}));
}

TEST_F(LinkPtyTest, ADeviceThatGoesAwayGivesOneTimerErrorAndTheLastReading) {
    support::RunningDynosim sim;
    open(sim);
    poll(13);
    link.collect();
    sim.quit();
    // Ticks go on until the port notices; a poll stuck on the hung-up line
    // must not keep the failure from being reported.
    for (int i = 0; i < 100000 && dialogs.messages().empty(); ++i) {
        link.onTick();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    for (int i = 0; i < 50; ++i) {
        link.onTick();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(dialogs.messages(),
              (std::vector<support::ShownMessage>{
                  {std::string(text::kTimerError), "Dynamometer", ui::Icon::None}}));
    const Collection& c = link.collect();
    EXPECT_EQ(c.readings, (std::vector<Reading>{{-12.5, 1500}}));
    EXPECT_TRUE(c.stale);
}

TEST(LinkPtyOpen, APortThatDoesNotExistIsRefused) {
    ::setenv("LUMBEX_COM9", "/nonexistent/tty", 1);
    serialport::QtSerialLink port;
    EXPECT_FALSE(port.open(9, "9600,n,8,1"));
    EXPECT_FALSE(port.isOpen());
    ::unsetenv("LUMBEX_COM9");
    EXPECT_EQ(serialport::portPath(3), "/dev/ttyS2");
    EXPECT_EQ(serialport::portPath(0), std::nullopt);
    EXPECT_FALSE(serialport::parseSettings("9600,x,8,1"));
    EXPECT_FALSE(serialport::parseSettings("9600,n,8"));
    EXPECT_TRUE(serialport::parseSettings("300,n,8,1"));
}

}  // namespace
}  // namespace dynamometer
