// The trigger recorder on the simulated acquisition, the real evaluator and
// the real .LBX writer: the file holds only the triggered stretches, each
// after a gap mark, read back (with the reader and with lbxdump) and
// compared with what the simulation made.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acquisition/sim_control.h"
#include "platform/evaluator/evaluator.h"
#include "platform/lbx/dump.h"
#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/recording_chart.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/latchbox/core/recorder.h"

namespace latchbox {
namespace {

constexpr double kTenVolts = 0.001220703125;  // slope of a +-10 V channel
constexpr int kBlockScans = 50;               // 1000 scans per second, 50 ms blocks

/// A +-10 V channel of the simulation, channel number = physical number.
struct Wave {
    acqsim::Signal shape;
    double amplitude;
    double frequency;
    double offset;
};

/// 1000 scans per second in 50 ms blocks, one channel per wave.
acqsim::Config simulation(const std::vector<Wave>& waves) {
    acqsim::Config config;
    config.sampleRate = 1000;
    config.blockPeriodMs = 50;
    for (const Wave& wave : waves) {
        acqsim::ChannelConfig& c = config.channels.emplace_back();
        c.physical = static_cast<std::int16_t>(config.channels.size() - 1);
        c.scale = {kTenVolts, 0};
        c.signal = wave.shape;
        c.amplitude = wave.amplitude;
        c.frequency = wave.frequency;
        c.offset = wave.offset;
    }
    return config;
}

acqsim::Config simulation() {
    return simulation({{acqsim::Signal::Sine, 5, 3, 0},
                       {acqsim::Signal::Ramp, 1, 1, 0},
                       {acqsim::Signal::Noise, 1, 1, 0}});
}

TEST(LatchboxEndToEnd, OnlyTheTriggeredStretchesEachAfterAGapMark) {
    support::TempSettingsDir settings;
    clk::ManualClock clock;
    auto sim = acqsim::Simulation::create(simulation(), clock);
    acqsim::SimControl control(sim);
    eval::Evaluator evaluator;
    support::RecordingChart chart;
    lbx::Writer writer;
    support::ScriptedDialogs dialogs;
    const std::string dataDir = (settings.path() / "DATA").string() + "/";
    Recorder recorder(Ports{control, evaluator, chart, writer, dialogs}, "Latchbox", dataDir);
    recorder.load();
    recorder.setTriggerBox("#0>2");
    recorder.setUntilBox("#0<-2");
    const auto block = [&] {
        clock.advance(std::chrono::milliseconds(50));
        sim->tick();
    };
    ASSERT_TRUE(recorder.start()) << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text);
    recorder.record();
    constexpr int kBlocks = 40;  // two seconds: six periods of the sine
    for (int i = 0; i < kBlocks; ++i) {
        block();
    }
    recorder.stop();
    EXPECT_TRUE(dialogs.messages().empty());

    // What the walk should have stored, from the simulation's own scans.
    const acq::CountBlock source = sim->copy(0, kBlocks * kBlockScans);
    const auto value = [&](int s) { return source.at(0, s) * kTenVolts / 4; };
    std::vector<int> wanted;  // scan numbers; -1 before each trigger
    int state = 0;
    for (int b = 0; b < kBlocks; ++b) {
        for (int i = 0; i < kBlockScans; ++i) {
            const int s = b * kBlockScans + i;
            if (state == 0) {
                state = value(s) > 2 ? 0 : 2;
            } else if (state == 2) {
                if (value(s) > 2) {
                    wanted.push_back(-1);
                    wanted.push_back(s);
                    state = 3;
                }
            } else if (value(s) < -2) {
                // The until scan is not stored; the trigger is false there
                // (it is below -2), so it is armed again at once.
                state = 2;
            } else {
                wanted.push_back(s);
            }
        }
    }

    const lbx::Recording file = lbx::load(dataDir + "TRIG000000.LBX");
    ASSERT_EQ(file.result.ending, lbx::Ending::Complete) << file.result.problem;
    ASSERT_EQ(file.result.header.channelCount, 3);
    EXPECT_EQ(file.result.header.channels[0].annotation, "");
    std::vector<std::uint64_t> gapScans;
    for (const auto& gap : file.gaps) {
        gapScans.push_back(gap.scan);
    }
    std::vector<std::uint64_t> wantedGaps;
    std::vector<int> wantedScans;
    for (int s : wanted) {
        if (s < 0) {
            wantedGaps.push_back(wantedScans.size());
        } else {
            wantedScans.push_back(s);
        }
    }
    EXPECT_GE(wantedGaps.size(), 5u);
    EXPECT_EQ(gapScans, wantedGaps);
    ASSERT_EQ(file.result.scans, wantedScans.size());
    int mismatches = 0;
    for (std::size_t k = 0; k < wantedScans.size(); ++k) {
        const int s = wantedScans[k];
        const bool trigger = std::find(wantedGaps.begin(), wantedGaps.end(), k) != wantedGaps.end();
        for (int c = 0; c < 3; ++c) {
            std::int16_t expected = source.at(c, s);
            if (c == 0 && trigger) {
                expected = markedTrigger(expected);
            }
            if (file.counts[k * 3 + static_cast<std::size_t>(c)] != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "file scan " << k << " (sim scan " << s << ") channel " << c;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);

    // The same file through lbxdump, as a user reads it: a gap line before
    // each triggered stretch and, in counts, exactly the stored scans.
    const std::string path = dataDir + "TRIG000000.LBX";
    std::vector<const char*> argv = {"lbxdump", "--counts", path.c_str()};
    std::string out;
    std::string err;
    ASSERT_EQ(lbx::dumpMain(
                  static_cast<int>(argv.size()), argv.data(), [&](std::string_view s) { out += s; },
                  [&](std::string_view s) { err += s; }),
              0)
        << err;
    std::vector<std::uint64_t> dumpedGaps;
    std::vector<std::vector<long>> dumpedRows;
    std::istringstream lines(out);
    bool header = true;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# gap at scan ", 0) == 0) {
            dumpedGaps.push_back(std::stoull(line.substr(14)));
        } else if (line.rfind("#", 0) == 0) {
            continue;
        } else if (header) {
            header = false;  // the CSV's column names
        } else {
            std::vector<long> row;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, ',');) {
                row.push_back(field.find('.') == std::string::npos ? std::stol(field) : 0);
            }
            dumpedRows.push_back(std::move(row));
        }
    }
    EXPECT_EQ(dumpedGaps, wantedGaps);
    ASSERT_EQ(dumpedRows.size(), wantedScans.size());
    for (std::size_t k = 0; k < wantedScans.size(); ++k) {
        ASSERT_EQ(dumpedRows[k].size(), 5u);  // scan, time, three channels
        EXPECT_EQ(dumpedRows[k][0], static_cast<long>(k));
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(dumpedRows[k][static_cast<std::size_t>(2 + c)],
                      file.counts[k * 3 + static_cast<std::size_t>(c)])
                << "file scan " << k << " channel " << c;
        }
    }
}

// A pulse train faster than the blocks: 30 pulses a second in 50 ms blocks,
// so most blocks hold two rising edges. Every edge is a trigger, counted
// against the square wave worked out here from its definition (high in the
// first half of each period), not from the simulation's scans.
TEST(LatchboxEndToEnd, APulseTrainStoresEveryPulse) {
    support::TempSettingsDir settings;
    clk::ManualClock clock;
    // Pulses between 0 and 5 V, 30 a second, beside a ramp.
    const acqsim::Config config =
        simulation({{acqsim::Signal::Square, 2.5, 30, 2.5}, {acqsim::Signal::Ramp, 1, 1, 0}});
    auto sim = acqsim::Simulation::create(config, clock);
    acqsim::SimControl control(sim);
    eval::Evaluator evaluator;
    support::RecordingChart chart;
    lbx::Writer writer;
    support::ScriptedDialogs dialogs;
    const std::string dataDir = (settings.path() / "DATA").string() + "/";
    Recorder recorder(Ports{control, evaluator, chart, writer, dialogs}, "Latchbox", dataDir);
    recorder.load();
    recorder.setTriggerBox("#0>2.5");
    recorder.setUntilBox("#0<2.5");
    ASSERT_TRUE(recorder.start());
    recorder.record();
    constexpr int kBlocks = 100;  // five seconds
    for (int i = 0; i < kBlocks; ++i) {
        clock.advance(std::chrono::milliseconds(50));
        sim->tick();
    }
    recorder.stop();
    ASSERT_TRUE(dialogs.messages().empty());

    // 30 periods per 1000 scans: scan s lies in the first half of its period
    // when (30 s mod 1000) < 500.
    const auto high = [](int s) { return (30 * s) % 1000 < 500; };
    std::vector<std::uint64_t> edges;  // file scan of each edge's trigger
    std::uint64_t stored = 0;
    bool storing = false;
    for (int s = 1; s < kBlocks * kBlockScans; ++s) {
        if (high(s) && !high(s - 1)) {
            edges.push_back(stored);
            storing = true;
        } else if (!high(s)) {
            storing = false;
        }
        stored += storing ? 1 : 0;
    }
    EXPECT_EQ(edges.size(), 149u);

    const lbx::Recording file = lbx::load(dataDir + "TRIG000000.LBX");
    ASSERT_EQ(file.result.ending, lbx::Ending::Complete) << file.result.problem;
    std::vector<std::uint64_t> triggers;
    for (const auto& gap : file.gaps) {
        triggers.push_back(gap.scan);
    }
    EXPECT_EQ(triggers, edges);
    EXPECT_EQ(file.result.scans, stored);
    EXPECT_EQ(recorder.view().recorded, "149 triggers in TRIG000000.LBX");
}

}  // namespace
}  // namespace latchbox
