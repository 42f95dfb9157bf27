// A whole recording on the simulated acquisition, the real evaluator and the
// real .LBX writer, read back from disk.

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/recording/count.h"
#include "platform/acquisition/config_file.h"
#include "platform/acquisition/server_control.h"
#include "platform/acquisition/sim_control.h"
#include "platform/evaluator/evaluator.h"
#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "tests/support/acqserver/child.h"
#include "tests/support/acquisition/forwarding_acquisition.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/recording_chart.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/quorvexiii/core/recorder.h"

namespace quorvexiii {
namespace {

// Read back, a count becomes count × slope / 4 + intercept (see `value` below), so the full range
// of 32768 counts maps to kTenVolts / 4 * 32768 = 10 V, the first file channel's expected maximum.
constexpr double kTenVolts = 0.001220703125;  // slope of a +-10 V channel
constexpr int kBlockScans = 50;               // 1000 scans per second, 50 ms blocks

// Four simulated channels in acquisition order: a sine of amplitude 5 at 3 Hz on physical 0, noise
// on 1, a ramp on 2 and a 100 Hz counter on physical -2. The counter's slope of 4 makes one count
// read as one (4 / 4). The tests include indices 0 and 3, so the raw file channels are the sine
// and the counter.
acqsim::Config simulation() {
    acqsim::Config config;
    config.sampleRate = 1000;
    config.blockPeriodMs = 50;
    config.channels.resize(4);
    auto& sine = config.channels[0];
    sine.physical = 0;
    sine.unit = "V";
    sine.scale = {kTenVolts, 0};
    sine.signal = acqsim::Signal::Sine;
    sine.amplitude = 5;
    sine.frequency = 3;
    auto& noise = config.channels[1];
    noise.physical = 1;
    noise.scale = {kTenVolts, 0};
    noise.signal = acqsim::Signal::Noise;
    noise.amplitude = 1;
    auto& ramp = config.channels[2];
    ramp.physical = 2;
    ramp.scale = {kTenVolts, 0};
    ramp.signal = acqsim::Signal::Ramp;
    auto& counter = config.channels[3];
    counter.physical = -2;
    counter.unit = "cnt";
    counter.scale = {4, 0};
    counter.signal = acqsim::Signal::Count;
    counter.frequency = 100;
    return config;
}

// Fills slot k of the "Config Channels" frame as a user types it.
void configureSlot(Recorder& recorder, int k, const std::string& expression, const std::string& max,
                   const std::string& min, const std::string& unit, const std::string& annotation) {
    // Selecting first makes the setBox calls that follow edit slot k.
    recorder.selectEntry(k);
    recorder.setBox(Box::Expression, expression);
    recorder.setBox(Box::Max, max);
    recorder.setBox(Box::Min, min);
    recorder.setBox(Box::Unit, unit);
    recorder.setBox(Box::Annotation, annotation);
}

// The file of the scripted run: blocks 2 to 4 and 7 and 8 of `source` (the
// acquired scans in the order the recorder read them) recorded, a comment
// and a gap where recording resumed, every value computed from `source`.
void checkRecording(const std::string& path, const acq::CountBlock& source,
                    const std::vector<acq::Scale>& scales) {
    const lbx::Recording file = lbx::load(path);
    // A file the writer finished reads back as Complete; if it does not, the reader's problem text
    // is printed.
    ASSERT_EQ(file.result.ending, lbx::Ending::Complete) << file.result.problem;
    const lbx::FileHeader& header = file.result.header;
    EXPECT_EQ(header.sampleRate, 1000);
    // The two included raw channels come first, then the three formula slots, five in all.
    ASSERT_EQ(header.channelCount, 5);
    ASSERT_EQ(header.channels.size(), 5u);
    // Raw channels take their range from the acquisition scale and get a generated annotation: 10
    // V for the sine, and ±32768 for the counter at 4 / 4 = 1. Formula channels take the Max, Min,
    // Unit and Annotation typed into their slots.
    const std::vector<lbx::ChannelInfo> expected{
        {kTenVolts / 4 * 32768, kTenVolts / 4 * -32768, "V", "Lbx Physical Chn=0"},
        {32768, -32768, "cnt", "Lbx Physical Chn=-2"},
        {20, -20, "V", "Doubled"},
        {1, -1, "V/ms", "Slope"},
        {2, 0, "k", "Counted"},
    };
    for (std::size_t j = 0; j < expected.size(); ++j) {
        EXPECT_EQ(header.channels[j], expected[j]) << "file channel " << j;
    }

    // Five recorded blocks; the comment and the gap stand where recording resumed.
    constexpr int kRecorded = 5 * kBlockScans;
    // Scans 50–199 and 300–399 are recorded: 5 × 50 = 250 scans.
    ASSERT_EQ(file.result.scans, static_cast<std::uint64_t>(kRecorded));
    // The comment set while paused lands at file scan 150, where the second stretch starts, and
    // the gap entry sits at the same scan.
    EXPECT_EQ(file.comments, (std::vector<lbx::Comment>{{3 * kBlockScans, "Valve opened"}}));
    EXPECT_EQ(file.gaps, (std::vector<lbx::Gap>{{3 * kBlockScans, 1}}));

    // Each file scan against the simulation's own scans, with the scan before
    // it for the look-back (also across the pause).
    const auto value = [&](int channel, int scan) {
        // Physical value of a source count, by the same rule as the header ranges. E.g. a sine
        // count of 4096 gives 4096 × 0.001220703125 / 4 = 1.25 V.
        const acq::Scale scale = scales[static_cast<std::size_t>(channel)];
        return source.at(channel, scan) * scale.slope / 4 + scale.intercept;
    };
    const auto fileCount = [&](int channel, int scan) {
        // Counts are stored scan after scan with five channels each, so channel j of file scan s
        // sits at s * 5 + j.
        return file.counts[static_cast<std::size_t>(scan * 5 + channel)];
    };
    int mismatches = 0;
    for (int s = 0; s < kRecorded; ++s) {
        // File scans 0–149 come from source scans 50–199, one block later. From 150 on they come
        // from 300–399, three blocks later, which skips the 100 paused scans. E.g. file scan 150
        // is source scan 300, whose look-back at 299 was acquired while paused.
        const int at = s < 3 * kBlockScans ? s + kBlockScans : s + 3 * kBlockScans;
        // The two raw counts pass unchanged. Each formula value is converted with its slot's Max
        // and Min: #0*2 within ±20, the one-scan slope within ±1, and the counter / 1000 plus rate
        // / 1000 (1000 / 1000 = 1) within 0..2.
        const std::int16_t wanted[5] = {
            source.at(0, at),
            source.at(3, at),
            toCount(value(0, at) * 2, scalingFor(20, -20)),
            toCount(value(0, at) - value(0, at - 1), scalingFor(1, -1)),
            toCount(value(3, at) / 1000 + 1000.0 / 1000, scalingFor(2, 0)),
        };
        for (int j = 0; j < 5; ++j) {
            // The && only increments on a mismatch, so every mismatch is counted but only the
            // first five are reported.
            if (fileCount(j, s) != wanted[j] && ++mismatches <= 5) {
                ADD_FAILURE() << "file scan " << s << " channel " << j << ": " << fileCount(j, s)
                              << " instead of " << wanted[j];
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The signals really moved: the counts differ over the file.
    EXPECT_NE(fileCount(0, 0), fileCount(0, 100));
    EXPECT_NE(fileCount(1, 0), fileCount(1, kRecorded - 1));
}

class EndToEnd : public ::testing::Test {
  protected:
    // Members are built in declaration order, which these initializers rely on. settings comes
    // before dataDir, clock before sim, sim before control, and every port before recorder, which
    // is given them as its ports.
    EndToEnd()
        : sim(acqsim::Simulation::create(simulation(), clock)),
          control(sim),
          dataDir((settings.path() / "DATA").string() + "/"),
          recorder(Ports{control, evaluator, chart, writer, dialogs}, "Quorvexiii", dataDir) {}

    /// One block period passes; the simulation delivers one block.
    void block() {
        // The clock moves first so a full 50 ms period has passed when tick lets the simulation
        // deliver its block of 50 scans.
        clock.advance(std::chrono::milliseconds(50));
        sim->tick();
    }

    void configure(int k, const std::string& expression, const std::string& max,
                   const std::string& min, const std::string& unit, const std::string& annotation) {
        configureSlot(recorder, k, expression, max, min, unit, annotation);
    }

    // The data folder is the DATA subfolder of this temporary directory.
    support::TempSettingsDir settings;
    clk::ManualClock clock;
    std::shared_ptr<acqsim::Simulation> sim;
    acqsim::SimControl control;
    eval::Evaluator evaluator;
    support::RecordingChart chart;
    lbx::Writer writer;
    support::ScriptedDialogs dialogs;
    std::string dataDir;
    Recorder recorder;
};

TEST_F(EndToEnd, RecordPauseWithACommentResumeCloseAndReadBack) {
    // Include the sine (0) and the counter (3) as raw channels. The three slots then compute the
    // doubled sine, its change over one scan, and the counter scaled and raised by one.
    recorder.load();
    std::array<bool, 256> included{};
    included[0] = included[3] = true;
    recorder.applyChannelSelection(included);
    configure(0, "#0*2", "20", "-20", "V", "Doubled");
    configure(1, "#0-#A0", "1", "-1", "V/ms", "Slope");
    // #@ alone reads the sample rate, 1000, so this adds 1000 / 1000 = 1 to the counter divided by
    // 1000.
    configure(2, "#3/1000+#@/1000", "2", "0", "k", "Counted");
    // If start is refused, the first dialog message says why.
    ASSERT_TRUE(recorder.start()) << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text);

    // Acquisition and charting run before Record, so this first block never reaches the file.
    block();  // charted, not recorded: sim scans 0 ... 49
    recorder.record();
    ASSERT_EQ(recorder.recordState(), RecordState::Recording);
    const std::string path = dataDir + "DATA000000.LBX";
    for (int i = 0; i < 3; ++i) {
        block();  // 50 ... 199
    }
    // While paused, blocks still arrive and are charted but not written.
    recorder.pause();
    block();  // 200 ... 299, paused
    block();
    // The comment is set while paused, so it is placed where the second pause call resumes
    // recording, at file scan 150.
    recorder.setComment("Valve opened");
    recorder.pause();
    block();  // 300 ... 399
    block();
    // Close moves the file box on to the next name while acquisition keeps running.
    recorder.closeFile();
    EXPECT_EQ(recorder.view().fileBox, dataDir + "DATA000001.lbx");
    block();  // after Close: not in the file
    recorder.stop();
    EXPECT_TRUE(dialogs.messages().empty());
    // Every block reaches the chart, whether recorded, paused, before Record or after Close.
    EXPECT_EQ(chart.blocks().size(), 9u);

    // The first 400 scans cover every scan the file can hold; the ninth block came after Close.
    checkRecording(path, sim->copy(0, 8 * kBlockScans), sim->scales());
}

// The same run on an acquisition server (a real acqserver process serving the
// same simulation), the recorder behind the client control as in the program.
// The tap between them records the scans the recorder read and runs the
// script after each block, as a user's clicks between two blocks.
class Tap final : public acq::ForwardingAcquisition, private acq::AcquisitionListener {
  public:
    explicit Tap(acq::AcquisitionControl& inner) : ForwardingAcquisition(inner) {}
    // Called with the 1-based number of each delivered block, after the recorder has handled it.
    std::function<void(int block)> afterBlock;
    // Every block the recorder fetched successfully, in order; failed fetches are not stored.
    std::vector<acq::CountBlock> read;
    int blocks = 0;
    int overruns = 0;

    acq::Result<acq::CountBlock> newestBlockCounts() override {
        auto b = ForwardingAcquisition::newestBlockCounts();
        if (b) {
            read.push_back(*b);
        }
        return b;
    }
    // The tap registers itself with the inner acquisition in place of the recorder's listener, so
    // each event passes through it first. Clearing the listener clears it on the inner one too.
    void setListener(acq::AcquisitionListener* l) override {
        outer_ = l;
        ForwardingAcquisition::setListener(l != nullptr ? this : nullptr);
    }

  private:
    // Forwarding before running the script means a scripted click falls between this block and the
    // next, after the recorder has read this one.
    void onNewData() override {
        if (outer_ != nullptr) {
            outer_->onNewData();
        }
        if (afterBlock) {
            afterBlock(++blocks);
        }
    }
    // Overruns are counted so the test can require that none happened.
    void onDataOverrun() override {
        ++overruns;
        if (outer_ != nullptr) {
            outer_->onDataOverrun();
        }
    }
    void onAcquisitionStopped() override {
        if (outer_ != nullptr) {
            outer_->onAcquisitionStopped();
        }
    }
    void onServerClosed() override {
        if (outer_ != nullptr) {
            outer_->onServerClosed();
        }
    }

    acq::AcquisitionListener* outer_ = nullptr;
};

TEST(EndToEndOnServer, RecordPauseWithACommentResumeCloseAndReadBack) {
    support::AcqServerRig rig;
    // The server reads the same simulation settings from this file, so the scales from
    // simulation() also describe its counts.
    ASSERT_TRUE(acqsim::createConfigFile("e2e.ini", simulation()));
    auto server = rig.startServer(1, {"--config=e2e.ini"});
    std::string error;
    auto client = acqlink::ServerControl::connect(1, error);
    ASSERT_TRUE(client) << error;
    Tap tap(*client);

    eval::Evaluator evaluator;
    support::RecordingChart chart;
    lbx::Writer writer;
    support::ScriptedDialogs dialogs;
    const std::string dataDir = (rig.settingsDir() / "DATA").string() + "/";
    Recorder recorder(Ports{tap, evaluator, chart, writer, dialogs}, "Quorvexiii", dataDir);
    recorder.load();
    std::array<bool, 256> included{};
    included[0] = included[3] = true;
    recorder.applyChannelSelection(included);
    configureSlot(recorder, 0, "#0*2", "20", "-20", "V", "Doubled");
    configureSlot(recorder, 1, "#0-#A0", "1", "-1", "V/ms", "Slope");
    configureSlot(recorder, 2, "#3/1000+#@/1000", "2", "0", "k", "Counted");

    bool done = false;
    // Same script as the first test: Record after block 1, pause after 4, comment and resume after
    // 6, Close after 8 and Stop after 9. Blocks 2–4 and 7–8 are recorded.
    tap.afterBlock = [&](int block) {
        switch (block) {
            case 1:
                recorder.record();
                break;
            case 4:
                recorder.pause();
                break;
            case 6:
                recorder.setComment("Valve opened");
                recorder.pause();
                break;
            case 8:
                recorder.closeFile();
                break;
            case 9:
                recorder.stop();
                done = true;
                break;
            default:
                break;
        }
    };
    ASSERT_TRUE(recorder.start()) << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text);
    // A ceiling against a hang, not a timing check.
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each pass waits up to 200 ms on the client's event descriptor, then services the client. The
    // loop ends when the script's Stop sets done, or at the ceiling.
    while (!done && std::chrono::steady_clock::now() < ceiling) {
        pollfd p{client->eventFd(), POLLIN, 0};
        (void)::poll(&p, 1, 200);
        client->service();
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(tap.overruns, 0);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(chart.blocks().size(), 9u);

    // What the recorder read, block after block, is the source to check against.
    ASSERT_EQ(tap.read.size(), 9u);
    // The source is rebuilt from the nine 50-scan blocks the tap saw: scan s of block b lands at b
    // * 50 + s, giving 450 scans over four channels.
    acq::CountBlock source(4, 9 * kBlockScans);
    for (int b = 0; b < 9; ++b) {
        ASSERT_EQ(tap.read[static_cast<std::size_t>(b)].scans(), kBlockScans);
        for (int s = 0; s < kBlockScans; ++s) {
            for (int c = 0; c < 4; ++c) {
                source.at(c, b * kBlockScans + s) = tap.read[static_cast<std::size_t>(b)].at(c, s);
            }
        }
    }
    std::vector<acq::Scale> scales;
    for (const auto& c : simulation().channels) {
        scales.push_back(c.scale);
    }
    checkRecording(dataDir + "DATA000000.LBX", source, scales);
    // The server is told to quit and must exit with status 0.
    server->send("quit\n");
    EXPECT_EQ(server->wait(), 0);
}

// The flows a user runs, on the real writer: no ordinary sequence ends in the
// access error, and no recording is ever overwritten.
TEST_F(EndToEnd, RecordStopStartRecordMovesToTheNextFreeName) {
    recorder.load();
    ASSERT_TRUE(recorder.start());
    recorder.record();
    block();
    recorder.stop();  // keeps the name
    EXPECT_EQ(recorder.view().fileBox, dataDir + "DATA000000.LBX");
    // The old name is still in the box. Record finds DATA000000.LBX taken and moves on to
    // DATA000001.lbx with a notice, rather than overwriting it.
    ASSERT_TRUE(recorder.start());
    recorder.record();
    EXPECT_EQ(recorder.recordState(), RecordState::Recording);
    EXPECT_EQ(recorder.view().fileBox, dataDir + "DATA000001.lbx");
    EXPECT_EQ(recorder.view().fileNotice, "File name in use, recording to DATA000001.lbx");
    block();
    block();
    recorder.closeFile();
    EXPECT_EQ(recorder.view().fileBox, dataDir + "DATA000002.lbx");
    recorder.stop();
    // The first file keeps its one block of 50 scans; the second holds two blocks.
    const lbx::Recording first = lbx::load(dataDir + "DATA000000.LBX");
    const lbx::Recording second = lbx::load(dataDir + "DATA000001.lbx");
    EXPECT_EQ(first.result.ending, lbx::Ending::Complete);
    EXPECT_EQ(first.result.scans, static_cast<std::uint64_t>(kBlockScans));
    EXPECT_EQ(second.result.ending, lbx::Ending::Complete);
    EXPECT_EQ(second.result.scans, static_cast<std::uint64_t>(2 * kBlockScans));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(EndToEnd, TheFirstRecordAfterClosingWhilePausedKeepsTheEarlierFile) {
    recorder.load();
    ASSERT_TRUE(recorder.start());
    recorder.record();
    block();
    recorder.pause();
    recorder.exit();  // the name stays in the settings
    {
        // A fresh recorder on the same ports and data folder loads the name left in the settings.
        // The scope ends it before the files are read.
        Recorder again(Ports{control, evaluator, chart, writer, dialogs}, "Quorvexiii", dataDir);
        again.load();
        EXPECT_EQ(again.view().fileBox, dataDir + "DATA000000.LBX");
        ASSERT_TRUE(again.start());
        again.record();
        EXPECT_EQ(again.recordState(), RecordState::Recording);
        EXPECT_EQ(again.view().fileBox, dataDir + "DATA000001.lbx");
        block();
        again.exit();
    }
    // Each file holds one block, so the file left paused was not overwritten.
    EXPECT_EQ(lbx::load(dataDir + "DATA000000.LBX").result.scans,
              static_cast<std::uint64_t>(kBlockScans));
    EXPECT_EQ(lbx::load(dataDir + "DATA000001.lbx").result.scans,
              static_cast<std::uint64_t>(kBlockScans));
}

TEST_F(EndToEnd, AReplacedNameOutsideTheDataFolderCountsOnAndAFolderIsAnError) {
    const std::string elsewhere = (settings.path() / "runs").string() + "/";
    // A directory named like a recording file gives a name that cannot be written; creating it
    // also creates the runs folder.
    std::filesystem::create_directories(elsewhere + "RUN.LBX.d");
    recorder.load();
    ASSERT_TRUE(recorder.start());
    // Both rounds ask for RUN.LBX. The first writes it; the second finds it taken and counts on to
    // RUN1.lbx, and Close keeps that name.
    for (int i = 0; i < 2; ++i) {
        recorder.setFileBox(elsewhere + "RUN.LBX");
        recorder.record();
        block();
        recorder.closeFile();  // outside the data folder: the name is kept
    }
    EXPECT_EQ(recorder.view().fileBox, elsewhere + "RUN1.lbx");
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "RUN.LBX"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "RUN1.lbx"));
    // A name that cannot be written at all still shows the access error.
    recorder.setFileBox(elsewhere + "RUN.LBX.d");
    recorder.record();
    // Record fails and stays Off, and the file box shows the error text instead of a name.
    EXPECT_EQ(recorder.recordState(), RecordState::Off);
    EXPECT_EQ(recorder.view().fileBox, "Lumbex File Access Error!");
}

}  // namespace
}  // namespace quorvexiii
