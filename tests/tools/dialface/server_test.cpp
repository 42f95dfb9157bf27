// The meter on a real acquisition server (acqserver --headless): the
// server's stop greys the reading, its restart makes it live again by
// itself, and a server that goes silent without a stop greys it too. The
// test runs the meter's cycle by hand on the steady clock; the waits have
// ceilings against a hang and measure nothing.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "common/startup/station.h"
#include "platform/acquisition/server_control.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/acqserver/child.h"
#include "tests/support/idle/idle_ports.h"
#include "tests/support/recording_launcher.h"
#include "tools/dialface/core/meter.h"
#include "tools/dialface/core/texts.h"

namespace dialface {
namespace {

using namespace std::chrono_literals;

class MeterOnTheServer : public ::testing::Test {
  protected:
    void SetUp() override {
        server = rig.startServer(kDevice);
        ASSERT_TRUE(server);
        std::string error;
        control = acqlink::ServerControl::connect(kDevice, error);
        ASSERT_TRUE(control) << error;
        const startup::Station station =
            startup::identify(startup::parseCommandLine("-d" + std::to_string(kDevice) + " -nRig"),
                              text::kDefaultStation, text::kSettingsFile);
        meter = std::make_unique<Meter>(Ports{*control, evaluator, dialogs, cycle, launcher, clock},
                                        station.name, station.tokens, "dialface");
        meter->load();
        ASSERT_TRUE(meter->running());
    }
    void TearDown() override {
        meter.reset();
        control.reset();
        if (server) {
            server->send("quit\n");
            EXPECT_EQ(server->wait(), 0);
        }
    }

    /// Cycles of the meter, 50 ms apart, with the server's messages taken
    /// in between, until `done` holds; false at the ceiling.
    bool cycleUntil(const std::function<bool()>& done) {
        const auto ceiling = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < ceiling) {
            control->service();
            if (cycle.active()) {
                meter->tick();
            }
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    const View& view() const { return meter->view(); }
    /// Live with a reading that differs from `before`.
    ::testing::AssertionResult liveAgain(std::string before) {
        if (cycleUntil([&] { return !view().stale && view().text != before; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the meter shows \"" << view().text << "\"" << (view().stale ? ", stale: " : "")
               << view().staleWhy << "; it showed \"" << before << "\" before";
    }

    static constexpr int kDevice = 31;
    support::AcqServerRig rig;
    std::unique_ptr<support::Child> server;
    std::unique_ptr<acqlink::ServerControl> control;
    clk::SteadyClock clock;
    eval::Evaluator evaluator;
    support::NoDialogs dialogs;
    support::IdleTimer cycle;
    support::RecordingLauncher launcher;
    std::unique_ptr<Meter> meter;
};

TEST_F(MeterOnTheServer, StopGreysTheReadingAndRestartMakesItLiveByItself) {
    // The default acquisition's channel 0 is a sine: every reading differs.
    ASSERT_TRUE(liveAgain(""));
    ASSERT_TRUE(liveAgain(view().text));

    server->send("stop\n");
    ASSERT_TRUE(cycleUntil([&] { return view().stale; })) << "no stale reading after the stop";
    EXPECT_EQ(view().staleWhy, acq::haltText(acq::Halt::Stopped));
    const std::string frozen = view().text;
    EXPECT_FALSE(cycle.active()) << "the cycle rests while the acquisition stands";
    // However long it stands, it never looks current.
    for (int i = 0; i < 5; ++i) {
        control->service();
        EXPECT_TRUE(view().stale);
        EXPECT_EQ(view().text, frozen);
        std::this_thread::sleep_for(100ms);
    }

    server->send("restart\n");
    ASSERT_TRUE(liveAgain(frozen)) << "the meter did not go on after the restart";
    EXPECT_TRUE(cycle.active());
    EXPECT_EQ(view().staleWhy, "");
    EXPECT_TRUE(meter->running());
}

TEST_F(MeterOnTheServer, ASilentServerGreysTheReadingUntilScansComeAgain) {
    ASSERT_TRUE(liveAgain(""));
    // No stop event: the server just stops producing.
    server->signal(SIGSTOP);
    ASSERT_TRUE(cycleUntil([&] { return view().stale; }));
    EXPECT_EQ(view().staleWhy, acq::haltText(acq::Halt::NoData, meter->liveness().limit()));
    const std::string frozen = view().text;
    server->signal(SIGCONT);
    ASSERT_TRUE(liveAgain(frozen));
}

}  // namespace
}  // namespace dialface
