// The three output and alarm tools against a real acquisition server
// (acqserver --headless): another client leaves every output on, the tool
// starts and the device's word (the server's status line) is the tool's own
// image at once; the server's "stop" halts the tool with the reason on its
// watch line and "not evaluated" indicators; "restart" resumes it by itself,
// and the word written after the resume is again the tool's.

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/acquisition/server_control.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/acqserver/child.h"
#include "tests/support/keyboard/held_keys.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/sound/recording_sound.h"
#include "tests/support/timer/manual_timers.h"
#include "tools/relaydrive/core/controller.h"
#include "tools/vigil/core/monitor.h"
#include "tools/vigilii/core/monitor.h"

namespace {

using namespace std::chrono_literals;

/// What the test asks of a tool, whichever it is.
struct Tool {
    std::function<void()> tick;
    std::function<bool()> running;
    std::function<std::string()> watchLine;
    std::function<std::string()> outputWord;
    /// Every indicator of the rows the tool evaluates is "not evaluated".
    std::function<bool()> neutral;
};

/// Every indicator of `rows` shows "not evaluated".
template <typename Rows>
bool allNeutral(const Rows& rows) {
    for (const auto& r : rows) {
        if (r.indicator.colour() != alarms::kNeutral) {
            return false;
        }
    }
    return true;
}

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = rig.startServer(kDevice);
        ASSERT_NE(server, nullptr);
        std::string error;
        client = acqlink::ServerControl::connect(kDevice, error);
        ASSERT_NE(client, nullptr) << error;
        other = acqlink::ServerControl::connect(kDevice, error);
        ASSERT_NE(other, nullptr) << error;
        // Another tool left every output on.
        ASSERT_TRUE(other->writeDigitalOutputs(0x00FF));
        ASSERT_EQ(outputsOfStatus(), "0x00FF");
    }

    /// The outputs word of the server's status line.
    std::string outputsOfStatus() {
        server->send("status\n");
        for (;;) {
            const auto l = server->line();
            if (!l) {
                return "?";
            }
            const auto at = l->find(" | outputs 0x");
            if (at != std::string::npos) {
                return l->substr(at + 11, 6);
            }
        }
    }

    /// The server's events serviced and the tool's cycle run for `span` of
    /// real time, a tick each 10 ms.
    void run(const Tool& tool, std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{client->eventFd(), POLLIN, 0};
            (void)::poll(&p, 1, 10);
            client->service();
            tool.tick();
        }
    }

    /// Runs until `done` holds (a ceiling against a hang, not a timing check).
    bool runUntil(const Tool& tool, const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            run(tool, 50ms);
        }
        return done();
    }

    void stopAndRestart(const Tool& tool, const std::string& word) {
        ASSERT_TRUE(
            runUntil(tool, [&] { return tool.outputWord() == "Outputs written: " + word; }));
        EXPECT_EQ(outputsOfStatus(), word) << "the device holds what the tool shows";
        EXPECT_EQ(tool.watchLine(), "");

        server->send("stop\n");
        ASSERT_TRUE(runUntil(tool, [&] { return !tool.running(); }));
        EXPECT_EQ(tool.watchLine(), "Not watching: the acquisition stopped.");
        EXPECT_TRUE(tool.neutral());
        // While stopped, another tool writes; reads still answer, yet the
        // halted tool neither evaluates nor writes.
        ASSERT_TRUE(other->writeDigitalOutputs(0x00FF));
        run(tool, 1500ms);
        EXPECT_FALSE(tool.running());
        EXPECT_EQ(tool.watchLine(), "Not watching: the acquisition stopped.");
        EXPECT_EQ(outputsOfStatus(), "0x00FF");

        server->send("restart\n");
        ASSERT_TRUE(runUntil(tool, [&] { return tool.running() && !tool.neutral(); }));
        EXPECT_EQ(tool.watchLine(), "");
        // The resume is a Start: the whole image is written once more.
        ASSERT_TRUE(runUntil(tool, [&] { return outputsOfStatus() == word; }));
        EXPECT_EQ(tool.outputWord(), "Outputs written: " + word);
    }

    static constexpr int kDevice = 7;
    support::AcqServerRig rig;
    std::unique_ptr<support::Child> server;
    std::unique_ptr<acqlink::ServerControl> client;
    std::unique_ptr<acqlink::ServerControl> other;
    clk::SteadyClock clock;
    clk::ManualClock still;
    support::ManualTimers timers{still};
    support::ScriptedDialogs dialogs;
    support::RecordingSound sound;
    eval::Evaluator evaluator;
};

// Channel conditions on the default simulation's constant channel 6 (2.5 V):
// every row false, so no row changes and, before every Start wrote the whole
// image, the device kept the other tool's 0x00FF.
TEST_F(ServerTest, Vigil) {
    vigil::Monitor monitor({*client, dialogs, timers.make(), clock}, "Vigil");
    monitor.load();
    for (int i = 0; i < vigil::kRowCount; ++i) {
        monitor.edit(i, vigil::Field::Channel, "6");
        monitor.edit(i, vigil::Field::Condition, "Above");
        monitor.edit(i, vigil::Field::First, i == 2 ? "2" : "5");
    }
    monitor.start();
    const Tool tool{[&] { monitor.tick(); }, [&] { return monitor.running(); },
                    [&] { return monitor.view().watchLine; },
                    [&] { return monitor.view().outputWord; },
                    [&] { return allNeutral(monitor.view().rows); }};
    stopAndRestart(tool, "0x0004");
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(ServerTest, VigiliiChannelConditionsAndMathExpressions) {
    for (const bool math : {false, true}) {
        SCOPED_TRACE(math);
        ASSERT_TRUE(other->writeDigitalOutputs(0x00FF));
        vigilii::Monitor monitor(
            {*client, evaluator, dialogs, sound, timers.make(), timers.make(), clock}, "Vigilii");
        monitor.load();
        monitor.setMathExpression(math);
        for (int i = 0; i < vigilii::kRowCount; ++i) {
            monitor.setChannel(i, "6");
            monitor.setCondition(i, "Above");
            monitor.setFirstValue(i, i == 5 ? "2" : "5");
            monitor.setExpression(i, i == 5 ? "#6>2" : "#6>5");
            monitor.setMode(i, "Set");
        }
        ASSERT_TRUE(monitor.start());
        const Tool tool{[&] { monitor.tick(); }, [&] { return monitor.running(); },
                        [&] { return monitor.view().watchLine; },
                        [&] { return monitor.view().outputWord; },
                        [&] { return allNeutral(monitor.view().rows); }};
        stopAndRestart(tool, "0x0020");
        monitor.stop();
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(ServerTest, Relaydrive) {
    support::RecordingLauncher launcher;
    support::HeldKeys keys;
    relaydrive::Controller controller({*client, evaluator, dialogs, sound, launcher, keys, clock,
                                       timers.make(), timers.make(), timers.make(), timers.make()},
                                      "Relaydrive");
    controller.load();
    controller.stop();
    for (int i = 0; i < relaydrive::kOutputRows; ++i) {
        controller.setEquation(i, i == 7 ? "#6>2" : "#6>5");
    }
    ASSERT_TRUE(controller.start());
    const Tool tool{
        [&] { controller.tick(); }, [&] { return controller.running(); },
        [&] { return controller.view().watchLine; }, [&] { return controller.view().outputWord; },
        [&] {
            for (int i = 0; i < relaydrive::kOutputRows; ++i) {
                if (controller.view().rows[static_cast<std::size_t>(i)].indicator.colour() !=
                    alarms::kNeutral) {
                    return false;
                }
            }
            return true;
        }};
    stopAndRestart(tool, "0x0080");
    EXPECT_TRUE(dialogs.messages().empty());
}

}  // namespace
