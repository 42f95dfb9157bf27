// A whole recording: the simulated acquisition, dynosim on a real
// pseudo-terminal behind the Qt serial port, the real .LBX writer, read back
// from disk. The test drives time with the manual clock and waits for the
// controller's answers as bytes, never for time.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <charconv>
#include <chrono>
#include <string>
#include <vector>

#include "platform/acquisition/sim_control.h"
#include "platform/dynosim/profile.h"
#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "platform/serial/qt_serial_link.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/clock/manual_timer.h"
#include "tests/support/dynosim/running_dynosim.h"
#include "tests/support/recording_chart.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/dynamometer/core/recorder.h"

namespace dynamometer {
namespace {

using namespace std::chrono_literals;

constexpr double kTenVolts = 0.001220703125;
constexpr int kBlockScans = 50;  // 1000 scans per second, 50 ms blocks
constexpr double kTick = 0.04;   // dynosim's profile time per answer

acqsim::Config simulation() {
    acqsim::Config config;
    config.sampleRate = 1000;
    config.blockPeriodMs = 50;
    config.channels.resize(2);
    auto& sine = config.channels[0];
    sine.physical = 0;
    sine.unit = "V";
    sine.scale = {kTenVolts, 0};
    sine.signal = acqsim::Signal::Sine;
    sine.amplitude = 5;
    sine.frequency = 3;
    auto& ramp = config.channels[1];
    ramp.physical = 1;
    ramp.scale = {kTenVolts, 0};
    ramp.signal = acqsim::Signal::Ramp;
    return config;
}

// What the recorder reads from answer k: the profile's values as the
// controller prints them (two places, the sign as L or R).
Reading answer(int k) {
    const auto speed = dynosim::parseProfile("ramp:1000:3000:4");
    const auto torque = dynosim::parseProfile("sine:0:80:2");
    const auto parse = [](const std::string& text) {
        double v = 0;
        std::from_chars(text.data(), text.data() + text.size(), v);
        return v;
    };
    const double t = k * kTick;
    const double tq = torque->at(t);
    const double magnitude = parse(dynosim::valueText(std::fabs(tq)));
    return {tq < 0 ? -magnitude : magnitude, parse(dynosim::valueText(speed->at(t)))};
}

class DynoEndToEnd : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "dynamometer_end_to_end_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            new QCoreApplication(argc, argv);
        }
    }

    DynoEndToEnd()
        : sim(acqsim::Simulation::create(simulation(), clock)),
          control(sim),
          dataDir((settings.path() / "DATA").string() + "/") {}

    /// One block period: the polls that fall due, their answers, then the
    /// block. Returns the answers this block's replies hold.
    int block() {
        timer.advance(50ms);
        EXPECT_TRUE(port.waitForSent());
        EXPECT_TRUE(port.waitForLineEnds(port.writes() - answered));
        const int got = static_cast<int>(port.writes() - answered);
        answered = port.writes();
        sim->tick();
        return got;
    }

    support::TempSettingsDir settings;
    support::RunningDynosim dynosim{
        {"--speed", "ramp:1000:3000:4", "--torque", "sine:0:80:2", "--tick", "0.04"}};
    clk::ManualClock clock;
    clk::ManualTimer timer{clock};
    std::shared_ptr<acqsim::Simulation> sim;
    acqsim::SimControl control;
    support::RecordingChart chart;
    lbx::Writer writer;
    support::ScriptedDialogs dialogs;
    serialport::QtSerialLink real;
    support::StagedSerialLink port{real};
    std::string dataDir;
    std::size_t answered = 0;
};

TEST_F(DynoEndToEnd, TorqueAndSpeedCarryTheControllersProfileIntoTheFile) {
    ASSERT_FALSE(dynosim.path().empty());
    Recorder recorder({control, chart, writer, dialogs, port, clock, timer,
                       [this](std::chrono::milliseconds d) { clock.advance(d); }},
                      "Lumbex Dynamometer", dataDir);
    recorder.load();
    LinkSettings link = recorder.linkSettings();
    link.init.clear();  // every write is then a read command with one answer
    recorder.setLinkSettings(link);
    std::array<bool, 256> included{};
    included[0] = true;
    recorder.applyChannelSelection(included);
    ASSERT_TRUE(recorder.start()) << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text);

    std::vector<int> answersPerBlock;
    answersPerBlock.push_back(block());  // charted, not recorded
    recorder.record();
    ASSERT_EQ(recorder.recordState(), recording::RecordState::Recording);
    for (int i = 0; i < 20; ++i) {
        answersPerBlock.push_back(block());
    }
    recorder.closeFile();
    recorder.stop();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(recorder.view().status, "");

    const lbx::Recording file = lbx::load(dataDir + "DATA000000.LBX");
    ASSERT_EQ(file.result.ending, lbx::Ending::Complete) << file.result.problem;
    const lbx::FileHeader& header = file.result.header;
    ASSERT_EQ(header.channelCount, 3);
    EXPECT_EQ(header.channels[1], (lbx::ChannelInfo{100, -100, "ozin", "Dyno Torque"}));
    EXPECT_EQ(header.channels[2], (lbx::ChannelInfo{8000, 0, "RPM", "Dyno Speed"}));
    constexpr int kRecorded = 20 * kBlockScans;
    ASSERT_EQ(file.result.scans, static_cast<std::uint64_t>(kRecorded));

    const acq::CountBlock source = sim->copy(0, 21 * kBlockScans);
    const Scaling torque = scalingFor(100, -100);
    const Scaling speed = scalingFor(8000, 0);
    int mismatches = 0;
    int next = answersPerBlock[0];  // the first answer of the recorded blocks
    for (int b = 0; b < 20; ++b) {
        const int n = answersPerBlock[static_cast<std::size_t>(b + 1)];
        ASSERT_GE(n, 1) << "block " << b << " got no answer";
        for (int s = 0; s < kBlockScans; ++s) {
            const int fileScan = b * kBlockScans + s;
            const Reading r = answer(next + s * n / kBlockScans);
            const std::int16_t wanted[3] = {source.at(0, fileScan + kBlockScans),
                                            toCount(r.torque, torque), toCount(r.speed, speed)};
            for (int j = 0; j < 3; ++j) {
                const std::int16_t got = file.counts[static_cast<std::size_t>(fileScan * 3 + j)];
                if (got != wanted[j] && ++mismatches <= 5) {
                    ADD_FAILURE() << "file scan " << fileScan << " channel " << j << ": " << got
                                  << " instead of " << wanted[j];
                }
            }
        }
        next += n;
    }
    EXPECT_EQ(mismatches, 0);
    // The profiles really moved over the file.
    EXPECT_NE(file.counts[1], file.counts[(kRecorded - 1) * 3 + 1]);
    EXPECT_NE(file.counts[2], file.counts[(kRecorded - 1) * 3 + 2]);
}

}  // namespace
}  // namespace dynamometer
