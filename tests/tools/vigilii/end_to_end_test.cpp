// The monitor on the simulated acquisition and the real evaluator, driven by
// a manual clock: a rule on a square wave switches D0 at the ticks where the
// wave crosses, seen through every write to the digital-output port.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/acquisition/sim_control.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/forwarding_acquisition.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/sound/recording_sound.h"
#include "tests/support/temp_settings_dir.h"
#include "tests/support/timer/manual_timers.h"
#include "tools/vigilii/core/monitor.h"

namespace vigilii {
namespace {

using std::chrono::milliseconds;

/// The simulation's control, with every digital write recorded and stamped
/// with the clock.
class RecordingControl final : public acq::ForwardingAcquisition {
  public:
    struct Write {
        long long atMs;
        std::int16_t value;
        bool operator==(const Write&) const = default;
    };

    RecordingControl(acqsim::SimControl& inner, const clk::Clock& clock, clk::Clock::TimePoint t0)
        : ForwardingAcquisition(inner), clock_(clock), t0_(t0) {}

    const std::vector<Write>& written() const { return written_; }

    acq::Status writeDigitalOutputs(std::int16_t value) override {
        written_.push_back(
            {std::chrono::duration_cast<milliseconds>(clock_.now() - t0_).count(), value});
        return ForwardingAcquisition::writeDigitalOutputs(value);
    }

  private:
    const clk::Clock& clock_;
    clk::Clock::TimePoint t0_;
    std::vector<Write> written_;
};

// 1000 scans per second in blocks of 10 ms; channel 0 a 2 Hz square wave of
// +-1 V (high for scans 0-249 of every 500), channel 1 a digital-input word
// that echoes the outputs.
acqsim::Config simulation() {
    acqsim::Config config;
    config.sampleRate = 1000;
    config.blockPeriodMs = 10;
    config.channels.resize(2);
    auto& square = config.channels[0];
    square.scale = {0.001220703125, 0};
    square.signal = acqsim::Signal::Square;
    square.amplitude = 1;
    square.frequency = 2;
    auto& echo = config.channels[1];
    echo.physical = -1;
    echo.unit = "";
    echo.signal = acqsim::Signal::Echo;
    return config;
}

class EndToEnd : public ::testing::Test {
  protected:
    EndToEnd()
        : sim(acqsim::Simulation::create(simulation(), clock)),
          control(sim),
          recording(control, clock, clock.now()) {
        // The pump's timer is made first, so at a shared instant the block
        // arrives before the cycle reads.
        pump.start(milliseconds(10), [this] { sim->tick(); });
        monitor = std::make_unique<Monitor>(
            Ports{recording, evaluator, dialogs, sound, cycle, repeat, clock}, "Vigilii");
        monitor->load();
        for (int i = 0; i < kRowCount; ++i) {
            monitor->setMode(i, "Force Reset");
            monitor->setExpression(i, "0");  // the defaults name channels up to 10
        }
    }

    support::TempSettingsDir settings;
    clk::ManualClock clock;
    support::ManualTimers timers{clock};
    clk::Timer& pump = timers.make();
    clk::Timer& cycle = timers.make();
    clk::Timer& repeat = timers.make();
    std::shared_ptr<acqsim::Simulation> sim;
    acqsim::SimControl control;
    RecordingControl recording;
    eval::Evaluator evaluator;
    support::ScriptedDialogs dialogs;
    support::RecordingSound sound{clock};
    std::unique_ptr<Monitor> monitor;
};

// Start at 0 ms; the cycle ticks at 10, 20, ... ms and sees the newest scan
// (t - 1 ms): the wave is high up to scan 249, low from 250 to 499, ...
const std::vector<RecordingControl::Write> kToggles = {
    {10, 1}, {260, 0}, {510, 1}, {760, 0}, {1010, 1}, {1260, 0},
};

TEST_F(EndToEnd, MathRuleOnASquareWaveTogglesD0AtTheExpectedTicks) {
    monitor->setExpression(0, "#0>0");
    monitor->setMode(0, "Set");
    ASSERT_TRUE(monitor->start());
    timers.advance(milliseconds(1400));
    EXPECT_EQ(recording.written(), kToggles);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(sim->outputs(), 0);
    monitor->stop();
    timers.advance(milliseconds(500));
    EXPECT_EQ(recording.written(), kToggles);  // no write at or after Stop
}

TEST_F(EndToEnd, ChannelConditionOnASquareWaveTogglesD0AtTheExpectedTicks) {
    monitor->setMathExpression(false);
    monitor->setChannel(0, "0");
    monitor->setCondition(0, "Above");
    monitor->setFirstValue(0, "0");
    monitor->setMode(0, "Set");
    ASSERT_TRUE(monitor->start());
    timers.advance(milliseconds(1400));
    EXPECT_EQ(recording.written(), kToggles);
}

TEST_F(EndToEnd, TheEchoedOutputsReadBackAsDigitalInputs) {
    // D1 follows the wave; D2 follows bit 1 of the digital input, which
    // echoes the outputs, so it lags D1 by one cycle.
    monitor->setExpression(1, "#0>0");
    monitor->setMode(1, "Set");
    monitor->setExpression(2, "#dig1==1");
    monitor->setMode(2, "Set");
    monitor->setDataWindowText("1");
    ASSERT_TRUE(monitor->start());
    timers.advance(milliseconds(300));
    const std::vector<RecordingControl::Write> expected = {
        {10, 0b010}, {20, 0b110}, {260, 0b100}, {270, 0b000}};
    EXPECT_EQ(recording.written(), expected);
}

}  // namespace
}  // namespace vigilii

namespace vigilii {
namespace {

// The default rules on the default simulation: a first Start on a new
// installation passes and monitoring keeps running through several periods
// of every signal the rules read (channel 10 feeds a logarithm).
TEST(DefaultRules, RunOnTheDefaultSimulation) {
    support::TempSettingsDir settings;
    clk::ManualClock clock;
    support::ManualTimers timers{clock};
    clk::Timer& pump = timers.make();
    clk::Timer& cycle = timers.make();
    clk::Timer& repeat = timers.make();
    auto sim = acqsim::Simulation::create(acqsim::Config::defaults(), clock);
    acqsim::SimControl control(sim);
    pump.start(milliseconds(50), [&sim] { sim->tick(); });
    eval::Evaluator evaluator;
    support::ScriptedDialogs dialogs;
    support::RecordingSound sound{clock};
    Monitor monitor(Ports{control, evaluator, dialogs, sound, cycle, repeat, clock}, "Vigilii");
    monitor.load();
    ASSERT_TRUE(monitor.view().mathExpression);
    for (int tries = 0; tries < 6; ++tries) {
        // Starts at different points of the signals' periods.
        timers.advance(milliseconds(170));
        ASSERT_TRUE(monitor.start())
            << "try " << tries << ": "
            << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text);
        timers.advance(milliseconds(3000));
        EXPECT_TRUE(monitor.running()) << "try " << tries;
        monitor.stop();
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

}  // namespace
}  // namespace vigilii
