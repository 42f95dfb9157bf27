// The controller on the simulated acquisition starts the real e-mail agent,
// which delivers to an SMTP server on the loopback address: an alarm on a
// square wave arrives once for each stretch the wave is high.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/acquisition/sim_control.h"
#include "platform/evaluator/evaluator.h"
#include "platform/launcher/process_launcher.h"
#include "tests/support/keyboard/held_keys.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/smtp/loopback_smtp_server.h"
#include "tests/support/sound/recording_sound.h"
#include "tests/support/temp_settings_dir.h"
#include "tests/support/timer/manual_timers.h"
#include "tools/relaydrive/core/controller.h"

namespace relaydrive {
namespace {

using std::chrono::milliseconds;

// 1000 scans per second in blocks of 10 ms; channel 0 a 2 Hz square wave of
// +-1 V, high for scans 0-249 of every 500.
acqsim::Config simulation() {
    acqsim::Config config;
    config.sampleRate = 1000;
    config.blockPeriodMs = 10;
    config.channels.resize(1);
    auto& square = config.channels[0];
    square.scale = {0.001220703125, 0};
    square.signal = acqsim::Signal::Square;
    square.amplitude = 1;
    square.frequency = 2;
    square.unit = "deg C";
    return config;
}

class EndToEnd : public ::testing::Test {
  protected:
    EndToEnd() : sim(acqsim::Simulation::create(simulation(), clock)), control(sim) {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        pump.start(milliseconds(10), [this] { sim->tick(); });
    }

    // `mail` adds lines to the e-mail settings.
    void load(const std::string& mail = "") {
        std::string rows;
        for (int i = 0; i < kRowCount; ++i) {
            const bool email = i == kEmailRow;
            rows += "S" + std::to_string(i) + "=" + (email ? "Set" : "Force Reset") + "\n";
            rows += "MathExpression" + std::to_string(i) + "=" + (email ? "#0 > 0" : "0") + "\n";
        }
        settings.write("Vigil.ini", "[Relaydrive]\n" + rows);
        settings.write("tptarvo.ini",
                       "[Tools]\nEmailService=TRUE\nUSDIR=" + settings.path().string() + "\n");
        settings.write("lbxemail.ini", "[Global]\nSenderID=Lab 3\nSmtpServer=127.0.0.1\nSmtpPort=" +
                                           std::to_string(port) +
                                           "\nRecipients=ops@example.org\n"
                                           "From=relay@example.org\nTimeout=20\n" +
                                           mail);
        controller =
            std::make_unique<Controller>(Ports{control, evaluator, dialogs, sound, launcher, keys,
                                               clock, cycle, repeat, holdOff, keepAlive},
                                         "Relaydrive");
        controller->load();
    }

    std::string mailbox() const {
        std::ifstream in(settings.path() / "DATA" / "LumbexEmail.mbox");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    support::TempSettingsDir settings;
    clk::ManualClock clock;
    support::ManualTimers timers{clock};
    clk::Timer& pump = timers.make();
    clk::Timer& cycle = timers.make();
    clk::Timer& repeat = timers.make();
    clk::Timer& holdOff = timers.make();
    clk::Timer& keepAlive = timers.make();
    std::shared_ptr<acqsim::Simulation> sim;
    acqsim::SimControl control;
    eval::Evaluator evaluator;
    support::ScriptedDialogs dialogs;
    support::RecordingSound sound{clock};
    // The agent is found in the program directory, as beside the tools.
    launch::ProcessLauncher launcher{
        std::filesystem::path(LUMBEX_EMAILAGENT).parent_path().string()};
    support::HeldKeys keys;
    int port = 0;
    std::unique_ptr<Controller> controller;
};

TEST_F(EndToEnd, AlarmsArriveAtTheSmtpServer) {
    support::LoopbackSmtpServer smtp;
    ASSERT_TRUE(smtp.running());
    port = smtp.port();
    // Without a gap between messages each alarm is a message of its own.
    load("MinimumGap=0\n");
    ASSERT_TRUE(controller->running());
    // High at 10 ms, low from 260, high again from 510: two alarms.
    timers.advance(milliseconds(700));
    EXPECT_EQ(controller->view().statusLine, "");
    ASSERT_TRUE(smtp.waitFor(2, std::chrono::seconds(60)));
    const auto messages = smtp.messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages) {
        EXPECT_EQ(m.recipients, (std::vector<std::string>{"ops@example.org"}));
        EXPECT_NE(m.data.find("Subject: Mirevan Alarm from Lab_3\r\n"), std::string::npos)
            << m.data;
        // The body with its line breaks; spaces made "_" by the controller.
        EXPECT_NE(m.data.find("\r\n\r\n00:00:00\r\nKV"), std::string::npos) << m.data;
        EXPECT_NE(m.data.find("#Relaydrive\r\n#0_>_0\r\n\r\n#0="), std::string::npos) << m.data;
        EXPECT_NE(m.data.find("_deg_C\r\n"), std::string::npos) << m.data;
    }
    // Both are in the mailbox as well.
    const std::string mbox = mailbox();
    EXPECT_NE(mbox.find("#0_>_0"), std::string::npos);
    EXPECT_NE(mbox.find("#0_>_0", mbox.find("#0_>_0") + 1), std::string::npos);
}

TEST_F(EndToEnd, WithTheServerDownTheAlarmIsInTheMailbox) {
    port = support::closedLoopbackPort();
    // The agent retries a server that is down; a short retry time lets it
    // give up (and end) within the test.
    load("RetryTime=1\n");
    timers.advance(milliseconds(100));
    controller->exit();
    // The agent runs on its own; wait for its log lines.
    const auto logPath = settings.path() / "DATA" / "LumbexAddonEmailAgent.log";
    std::string log;
    for (int i = 0; i < 600 && log.find("given up") == std::string::npos; ++i) {
        std::this_thread::sleep_for(milliseconds(100));
        std::ifstream in(logPath);
        log.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(log.find("Alarm: "), std::string::npos) << log;
    EXPECT_NE(log.find(": not sent (attempt 1): "), std::string::npos) << log;
    EXPECT_NE(log.find("given up after RetryTime 1 s"), std::string::npos) << log;
    EXPECT_NE(mailbox().find("#Relaydrive\n#0_>_0\n\n#0="), std::string::npos) << mailbox();
}

// The sample equations on the default simulation: Start passes and the
// cycle keeps running through several periods of every signal they read
// (channel 10 feeds a logarithm).
TEST(SampleEquations, RunOnTheDefaultSimulation) {
    support::TempSettingsDir settings;
    clk::ManualClock clock;
    support::ManualTimers timers{clock};
    clk::Timer& pump = timers.make();
    clk::Timer& cycle = timers.make();
    clk::Timer& repeat = timers.make();
    clk::Timer& holdOff = timers.make();
    clk::Timer& keepAlive = timers.make();
    auto sim = acqsim::Simulation::create(acqsim::Config::defaults(), clock);
    acqsim::SimControl control(sim);
    pump.start(milliseconds(50), [&sim] { sim->tick(); });
    eval::Evaluator evaluator;
    support::ScriptedDialogs dialogs;
    support::RecordingSound sound{clock};
    launch::ProcessLauncher launcher{
        std::filesystem::path(LUMBEX_EMAILAGENT).parent_path().string()};
    support::HeldKeys keys;
    Controller controller(Ports{control, evaluator, dialogs, sound, launcher, keys, clock, cycle,
                                repeat, holdOff, keepAlive},
                          "Relaydrive");
    controller.load();
    controller.stop();
    for (int i = 0; i < kOutputRows; ++i) {
        controller.setEquation(i, std::string(text::kSampleEquations[static_cast<std::size_t>(i)]));
    }
    for (int tries = 0; tries < 6; ++tries) {
        timers.advance(milliseconds(170));
        ASSERT_TRUE(controller.start()) << "try " << tries;
        timers.advance(milliseconds(3000));
        EXPECT_TRUE(controller.running()) << "try " << tries;
        controller.stop();
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

}  // namespace
}  // namespace relaydrive
