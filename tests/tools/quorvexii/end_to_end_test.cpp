// A whole recording on the simulated acquisition, the real evaluator and the
// real .LBX writer, read back from disk and compared with the simulation's
// own scans.

#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <string>
#include <vector>

#include "common/acquisition/engineering.h"
#include "common/recording/count.h"
#include "common/startup/data_directory.h"
#include "platform/acquisition/sim_control.h"
#include "platform/evaluator/evaluator.h"
#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/recording_chart.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/quorvexii/core/recorder.h"

namespace quorvexii {
namespace {

constexpr double kTenVolts = 0.001220703125;  // slope of a +-10 V channel
constexpr int kBlockScans = 50;               // 1000 scans per second, 50 ms blocks
constexpr int kChannels = 3;

// A sine in volts, noise in millivolts and a ramp with an intercept.
acqsim::Config simulation() {
    using acqsim::Signal;
    acqsim::Config config;
    config.sampleRate = 1000;
    config.blockPeriodMs = 50;
    config.channels = {
        {0, "V", {kTenVolts, 0}, Signal::Sine, 5, 0, 3, 0},
        {1, "mV", {kTenVolts * 1000, 0}, Signal::Noise, 1, 0, 1, 0},
        {2, "V", {kTenVolts, 1}, Signal::Ramp, 1, 0, 1, 0},
    };
    return config;
}

TEST(QuorvexiiEndToEnd, RecordPauseWithACommentResumeCloseAndReadBack) {
    support::TempSettingsDir settings;
    clk::ManualClock clock;
    auto sim = acqsim::Simulation::create(simulation(), clock);
    acqsim::SimControl control(sim);
    eval::Evaluator evaluator;
    support::RecordingChart chart;
    lbx::Writer writer;
    support::ScriptedDialogs dialogs;
    // The data folder every recorder uses: here an existing "DATA" beside
    // nothing else, so this recorder's file goes there too.
    const std::string root = (settings.path() / "root").string();
    std::filesystem::create_directories(root + "/DATA");
    const std::string dataDir = startup::dataDirectory(root);
    ASSERT_EQ(dataDir, root + "/DATA/");
    Recorder recorder(Ports{control, evaluator, chart, writer, dialogs}, "Quorvexii", dataDir);
    recorder.load();
    ASSERT_FALSE(recorder.view().quit);
    const auto block = [&] {
        clock.advance(std::chrono::milliseconds(50));
        sim->tick();
    };

    recorder.setExpression("#0*2-#A2/4");
    recorder.setMax("20");
    recorder.setMin("-20");
    recorder.setUnit("kV");
    ASSERT_TRUE(recorder.start()) << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text);
    block();  // charted, not recorded: sim scans 0 ... 49
    recorder.record();
    ASSERT_EQ(recorder.recordState(), recording::RecordState::Recording);
    for (int i = 0; i < 3; ++i) {
        block();  // 50 ... 199
    }
    recorder.pause();
    block();  // 200 ... 299, paused
    block();
    recorder.setComment("Valve opened");
    recorder.pause();
    block();  // 300 ... 399
    block();
    recorder.closeFile();
    EXPECT_EQ(recorder.view().fileBox, dataDir + "Data00000.LBX");  // no next name
    block();                                                        // after Close: not in the file
    recorder.stop();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(chart.blocks().size(), 9u);

    const acq::CountBlock source = sim->copy(0, 8 * kBlockScans);
    const std::vector<acq::Scale> scales = sim->scales();
    const lbx::Recording file = lbx::load(dataDir + "Data00000.LBX");
    ASSERT_EQ(file.result.ending, lbx::Ending::Complete) << file.result.problem;
    const lbx::FileHeader& header = file.result.header;
    EXPECT_EQ(header.sampleRate, 1000);
    ASSERT_EQ(header.channelCount, kChannels + 1);
    const std::vector<lbx::ChannelInfo> expected{
        {kTenVolts / 4 * 32768, kTenVolts / 4 * -32768, "V", ""},
        {kTenVolts * 1000 / 4 * 32768, kTenVolts * 1000 / 4 * -32768, "mV", ""},
        {kTenVolts / 4 * 32768 + 1, kTenVolts / 4 * -32768 + 1, "V", ""},
        {20, -20, "kV", ""},
    };
    EXPECT_EQ(header.channels, expected);
    // Five blocks recorded; the comment and the gap where recording resumed.
    ASSERT_EQ(file.result.scans, 5u * kBlockScans);
    EXPECT_EQ(file.comments.size(), 1u);
    EXPECT_EQ(file.gaps.size(), 1u);
    for (const auto& [scan, text] : file.comments) {
        EXPECT_EQ(scan, 3u * kBlockScans);
        EXPECT_EQ(text, "Valve opened");
    }
    for (const auto& [scan, mark] : file.gaps) {
        EXPECT_EQ(scan, 3u * kBlockScans);
        EXPECT_EQ(mark, 1);
    }

    // Each file scan against the simulation's scans: the recorded blocks are
    // sim blocks 1 to 3 and 6 to 7; the look-back reaches the scan before.
    const auto value = [&](int channel, int scan) {
        return acq::engineeringValue(source.at(channel, scan),
                                     scales[static_cast<std::size_t>(channel)]);
    };
    const recording::CountScaling scaling = recording::scalingFor(20, -20);
    int mismatches = 0;
    for (int s = 0; s < 5 * kBlockScans; ++s) {
        const int at = s < 3 * kBlockScans ? s + kBlockScans : s + 3 * kBlockScans;
        std::int16_t wanted[kChannels + 1];
        for (int c = 0; c < kChannels; ++c) {
            wanted[c] = source.at(c, at);
        }
        wanted[kChannels] = recording::toCount(value(0, at) * 2 - value(2, at - 1) / 4, scaling);
        for (int j = 0; j <= kChannels; ++j) {
            const std::int16_t got = file.counts[static_cast<std::size_t>(s * (kChannels + 1) + j)];
            if (got != wanted[j] && ++mismatches <= 5) {
                ADD_FAILURE() << "file scan " << s << " channel " << j << ": " << got
                              << " instead of " << wanted[j];
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The signals really moved.
    EXPECT_NE(file.counts[0], file.counts[100 * (kChannels + 1)]);
    EXPECT_NE(file.counts[kChannels], file.counts[100 * (kChannels + 1) + kChannels]);
}

}  // namespace
}  // namespace quorvexii
