// The counter on the simulated acquisition, counting a square wave, with its
// event log on real files through "Log File Name" and "Log Now".

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/acquisition/sim_control.h"
#include "platform/logfile/posix_log_files.h"
#include "tests/tools/counter/counter_fixture.h"

namespace counter {
namespace {

constexpr double kTenVolts = 0.001220703125;  // slope of a +-10 V channel

acqsim::Config simulation() {
    acqsim::Config config;
    config.sampleRate = 1000;
    config.blockPeriodMs = 50;
    config.channels.resize(2);
    config.channels[0].physical = 0;
    config.channels[0].scale = {kTenVolts, 0};
    config.channels[0].signal = acqsim::Signal::Constant;
    auto& square = config.channels[1];
    square.physical = 1;
    square.scale = {kTenVolts, 0};
    square.signal = acqsim::Signal::Square;  // 2.5 V +- 2.5 V, two periods a second
    square.amplitude = 2.5;
    square.offset = 2.5;
    square.frequency = 2;
    return config;
}

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class CounterEndToEnd : public ::testing::Test {
  protected:
    CounterEndToEnd()
        : sim(acqsim::Simulation::create(simulation(), clock)),
          control(sim),
          files(settings.path() / "DATA"),
          counter(Ports{control, evaluator, dialogs, files, clock, dateText, toolControl},
                  "Counter") {
        counter.load();
    }

    /// One block period passes; the simulation delivers one block.
    void block() {
        clock.advance(std::chrono::milliseconds(50));
        sim->tick();
    }

    support::TempSettingsDir settings;
    clk::ManualClock clock;
    std::shared_ptr<acqsim::Simulation> sim;
    acqsim::SimControl control;
    eval::Evaluator evaluator;
    testing_support::ReentrantDialogs dialogs;
    logfile::PosixLogFiles files;
    testing_support::FixedDateText dateText;
    support::RecordingToolControl toolControl;
    Counter counter;
};

TEST_F(CounterEndToEnd, CountsTheSquareWaveAndLogsItOnDisk) {
    dialogs.answerInput("2");           // report interval
    dialogs.answerInput("square.csv");  // Log File Name
    dialogs.answerInput("square.csv");  // Log Now: the reserved file is taken over
    dialogs.answerInput("1");           // channel
    dialogs.answerInput("2.5");         // level
    counter.reportIntervalMenu();
    counter.logFileName();
    counter.logNow();
    ASSERT_TRUE(counter.logging())
        << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text);
    counter.analogChannelMenu();
    counter.setDebounceText("2");
    ASSERT_TRUE(counter.go());
    // Ten seconds: 200 blocks, a report tick every 20.
    for (int b = 1; b <= 200; ++b) {
        block();
        if (b % 20 == 0) {
            counter.tick();
        }
    }
    // Scans 0 ... 9999 (0 s to 9.999 s): rising edges at 0.5 s, 1.0 s, ... 9.5 s.
    EXPECT_EQ(counter.count(), 19);
    EXPECT_EQ(counter.view().countText, "19");
    counter.go();
    EXPECT_TRUE(dialogs.messages().empty());

    const std::string log = read(settings.path() / "DATA" / "square.csv");
    EXPECT_EQ(log.substr(0, log.find("2026-01-01 00:00:04")),
              "Lumbex ID: Counter\r\n"
              "Count, Delta, Start, End, Log Interval =2\r\n"
              "Counter Reset, ,2026-01-01 00:00:00,2026-01-01 00:00:00\r\n"
              // The edge at 2.0 s lies in the block after the tick at 2 s.
              "3,3,2026-01-01 00:00:00,2026-01-01 00:00:02\r\n"
              "7,4,2026-01-01 00:00:02,")
        << log;
}

}  // namespace
}  // namespace counter
