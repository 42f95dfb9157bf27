// A recording served by acqserver: its scans, channels and rate as the file
// holds them, once or looping; files cut short or not recordings at all.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/acquisition/config_file.h"
#include "platform/acquisition/replay_source.h"
#include "platform/acquisition/server_control.h"
#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "tests/support/acqserver/child.h"
#include "tests/support/clock/manual_clock.h"

namespace {

namespace fs = std::filesystem;
// 1500 scans are fifteen records of 100 scans. The looping test reads 40 blocks of 50 scans, which
// is 2000 scans, so it must wrap past this end at least once.
constexpr int kScans = 1500;

// Channel 0 holds the scan's index in the file, so every replayed scan
// names the file scan it must equal.
std::string writeRecording(const fs::path& dir, const std::string& name) {
    const std::string path = (dir / name).string();
    lbx::Writer w;
    w.setChannelCount(3);
    w.setPath(path);
    w.setSampleRate(1000);
    // Each setRange and setUnit call names its channel in the last argument. The test below
    // expects intercept 1.0 for channel 1, the midpoint of its 5 and -3 range.
    w.setRange(32768, -32768, 0);
    w.setRange(5, -3, 1);
    w.setUnit("bar", 1);
    w.setRange(100, 0, 2);
    w.setUnit("%", 2);
    w.open();
    for (int first = 0; first < kScans; first += 100) {
        acq::CountBlock b(3, 100);
        for (int s = 0; s < 100; ++s) {
            // The scan index fits in an int16 because kScans is below 32768.
            b.at(0, s) = static_cast<std::int16_t>(first + s);
            // For indices up to 1499, index * 37 stays below 65536, so the modulo leaves it
            // unchanged and subtracting 32768 keeps it in int16 range. For example, scan 2 gives
            // 74 - 32768 = -32694.
            b.at(1, s) = static_cast<std::int16_t>((first + s) * 37 % 65536 - 32768);
            b.at(2, s) = static_cast<std::int16_t>(-(first + s));
        }
        // The comment is written just before the record that starts at scan 300. The looping test
        // later finds it on the server's status line.
        if (first == 300) {
            w.comment("Valve opened");
        }
        w.append(b);
    }
    w.close();
    return path;
}

// Runs the control's events until `done` or a generous ceiling.
template <typename Done>
void pump(acqlink::ServerControl& control, Done done) {
    // The ceiling only keeps a broken server from hanging the test; nothing here is timed.
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < ceiling) {
        // The poll result is ignored: service() runs after every wakeup or 200 ms timeout, so
        // events are handled even if the descriptor never signals.
        pollfd p{control.eventFd(), POLLIN, 0};
        (void)::poll(&p, 1, 200);
        control.service();
    }
}

// Copies each non-empty newest block and checks that notices arrive in order: no block between a
// stop and the next running notice, and no running notice without a stop before it.
struct Collector : acq::AcquisitionListener {
    acq::AcquisitionControl* control = nullptr;
    std::vector<acq::CountBlock> blocks;
    int overruns = 0;
    bool stopped = false;
    int running = 0;
    void onNewData() override {
        // Blocks with zero scans are skipped, so only blocks that carry scans are compared with
        // the file.
        if (auto b = control->newestBlockCounts(); b && b->scans() > 0) {
            EXPECT_FALSE(stopped) << "a block between the stop and the running notice";
            blocks.push_back(*b);
        }
    }
    void onDataOverrun() override { ++overruns; }
    void onAcquisitionStopped() override { stopped = true; }
    void onAcquisitionRunning() override {
        EXPECT_TRUE(stopped) << "running notice without a stop before it";
        stopped = false;
        ++running;
    }
};

// Each test gets its own rig, config file and small recording.
class Replay : public ::testing::Test {
  protected:
    void SetUp() override {
        acqsim::Config config = acqsim::Config::defaults();
        config.deviceString = "RP6-replay";
        config.modelNumber = 77;
        // At the recording's 1000 scans a second, 50 ms gives 50-scan blocks, which the looping
        // test checks. At the big recording's 10,000 a second it gives 500-scan blocks.
        config.blockPeriodMs = 50;
        ASSERT_TRUE(acqsim::createConfigFile("replay.ini", config));
        file = writeRecording(rig.settingsDir(), "run.LBX");
    }
    // Only an EXPECT, so a failed connect returns null. Callers ASSERT on the result before using
    // it.
    std::unique_ptr<acqlink::ServerControl> connect(int device) {
        std::string error;
        auto c = acqlink::ServerControl::connect(device, error);
        EXPECT_TRUE(c) << error;
        return c;
    }
    // Every replayed scan equals the file scan its channel 0 names, and they
    // follow one another (past the end to the start when looping).
    static void expectFileScans(const lbx::Recording& rec, const std::vector<acq::CountBlock>& bs) {
        int mismatches = 0;
        long previous = -1;
        for (const auto& b : bs) {
            for (int s = 0; s < b.scans(); ++s) {
                const long index = b.at(0, s);
                // The bounds check keeps a corrupted channel 0 from indexing outside rec.counts.
                // The continuity check below still counts that scan as a mismatch.
                for (int c = 0; c < 3 && index >= 0 && index < kScans; ++c) {
                    if (b.at(c, s) != rec.counts[static_cast<std::size_t>(index * 3 + c)]) {
                        ++mismatches;
                    }
                }
                // The modulo makes scan 0 the expected successor of scan 1499 when looping.
                if (previous >= 0 && index != (previous + 1) % kScans) {
                    ++mismatches;
                }
                previous = index;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }

    support::AcqServerRig rig;
    std::string file;
};

TEST_F(Replay, ALoopedRecordingIsServedWithItsChannelsAndScans) {
    auto srv = rig.startServer(9, {"--config=replay.ini", "--replay=" + file, "--loop"});
    auto control = connect(9);
    ASSERT_TRUE(control);
    // The server appends "@" and the device number to the configured device string.
    EXPECT_EQ(*control->deviceString(), "RP6-replay@9");
    EXPECT_EQ(*control->modelNumber(), 77);
    EXPECT_EQ(*control->sampleRate(), 1000);
    EXPECT_EQ(*control->blockScans(), 50);
    ASSERT_EQ(*control->channelCount(), 3);
    // Channel 1 was given the range 5 to -3 in the recording.
    EXPECT_DOUBLE_EQ(*control->slope(1), 8.0 / 16384);
    EXPECT_DOUBLE_EQ(*control->intercept(1), 1.0);
    EXPECT_DOUBLE_EQ(*control->rangeHigh(1), 5.0);
    EXPECT_DOUBLE_EQ(*control->rangeLow(1), -3.0);
    EXPECT_DOUBLE_EQ(*control->rangeHigh(0), 32768.0);
    EXPECT_EQ(*control->unitName(1), "bar");
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(*control->physicalChannel(c), c);
    }

    Collector collect;
    collect.control = control.get();
    control->setListener(&collect);
    ASSERT_TRUE(control->setDeliveryMode(1));
    ASSERT_TRUE(control->attach());
    // 40 blocks are 2000 scans: the file's end is passed at least once.
    pump(*control, [&] { return collect.blocks.size() >= 40; });
    ASSERT_GE(collect.blocks.size(), 40u);
    EXPECT_EQ(collect.overruns, 0);
    expectFileScans(lbx::load(file), collect.blocks);

    srv->send("status\n");
    const auto status = srv->waitFor("replay");
    ASSERT_TRUE(status);
    // Both the source line and the recording's comment are expected on the one status line that
    // waitFor returns.
    EXPECT_NE(status->find("replay run.LBX (looping)"), std::string::npos) << *status;
    EXPECT_NE(status->find("comment: Valve opened"), std::string::npos) << *status;
}

TEST_F(Replay, PlayedOnceItEndsWithTheFileAndStopsTheAcquisition) {
    auto srv = rig.startServer(10, {"--config=replay.ini", "--replay=" + file});
    auto control = connect(10);
    ASSERT_TRUE(control);
    Collector collect;
    collect.control = control.get();
    control->setListener(&collect);
    ASSERT_TRUE(control->setDeliveryMode(1));
    ASSERT_TRUE(control->attach());
    // Played once, the replay ends by stopping the acquisition, which sets the Collector's flag.
    pump(*control, [&] { return collect.stopped; });
    EXPECT_TRUE(collect.stopped);
    ASSERT_FALSE(collect.blocks.empty());
    expectFileScans(lbx::load(file), collect.blocks);
    const acq::CountBlock& last = collect.blocks.back();
    // The last delivered scan must be file scan 1499, with no scan missing before it.
    EXPECT_EQ(last.at(0, last.scans() - 1), kScans - 1) << "up to the file's last scan";
    // Restart plays it again from its start, announced once before its
    // first block.
    srv->send("restart\n");
    // Only the blocks after the restart are checked.
    collect.blocks.clear();
    pump(*control, [&] { return !collect.blocks.empty(); });
    ASSERT_FALSE(collect.blocks.empty());
    // Collector fails if this notice does not follow the stop, so exactly one running notice means
    // it was announced once.
    EXPECT_EQ(collect.running, 1);
    // The first block after the restart must name a scan in the file's first 1000, not one past
    // where playback ended.
    EXPECT_LT(collect.blocks.front().at(0, 0), 1000);
}

TEST_F(Replay, AFileCutShortIsReplayedToItsLastWholeBlockAndOthersAreRefused) {
    const std::string cut = (rig.settingsDir() / "cut.LBX").string();
    fs::copy_file(file, cut);
    // Removing 100 bytes cuts into the file's tail, leaving a file that is still readable but
    // short.
    fs::resize_file(cut, fs::file_size(cut) - 100);
    auto srv = rig.startServer(11, {"--config=replay.ini", "--replay=" + cut});
    srv->send("status\n");
    const auto status = srv->waitFor("replay");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("cut short"), std::string::npos) << *status;
    // A cut file is still served; the server quits normally with status 0.
    srv->send("quit\n");
    EXPECT_EQ(srv->wait(), 0);

    const std::string text = (rig.settingsDir() / "notes.LBX").string();
    std::ofstream(text) << "not a recording\n";
    const std::string empty = (rig.settingsDir() / "empty.LBX").string();
    // The temporary stream creates a zero-length file and closes it at once.
    std::ofstream{empty};
    struct Case {
        std::string path;
        const char* message;
    };
    // The four cases are a text file, an empty file, a missing path and a directory. Each must
    // make the server exit with status 1 and a matching message.
    for (const Case& c : {Case{text, "is not a recording"}, Case{empty, "is not a recording"},
                          Case{(rig.settingsDir() / "missing.LBX").string(), "no such file"},
                          Case{rig.settingsDir().string(), "is a folder, not a recording"}}) {
        support::Child refused({support::AcqServerRig::serverProgram(), "--headless", "-d12",
                                "--config=replay.ini", "--replay=" + c.path});
        // The first line carrying the program's prefix holds the refusal reason.
        const auto line = refused.waitFor("acqserver:");
        ASSERT_TRUE(line) << c.path;
        EXPECT_NE(line->find(c.message), std::string::npos) << *line;
        const int st = refused.wait();
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << c.path;
    }
}

// A recording many times larger than what the replay may hold: 8 channels,
// 400,000 scans in records of 16 scans (about 7 MB). Channels 0 and 1 hold
// the scan's index, the others counts derived from it; a comment halfway.
constexpr int kBigChannels = 8;
constexpr int kBigScans = 400'000;
constexpr int kBigRecordScans = 16;

// Channels 0 and 1 split the index into its low 15 bits and the rest. For example, scan 399,999
// gives 6783 and 12. Other channels give values in int16 range derived from the scan and the
// channel.
std::int16_t bigCount(long scan, int channel) {
    switch (channel) {
        case 0:
            return static_cast<std::int16_t>(scan & 0x7FFF);
        case 1:
            return static_cast<std::int16_t>(scan >> 15);
        default:
            return static_cast<std::int16_t>((scan * (channel + 3) + channel) % 65536 - 32768);
    }
}

std::string writeBigRecording(const fs::path& dir) {
    const std::string path = (dir / "long.LBX").string();
    lbx::Writer w;
    w.setChannelCount(kBigChannels);
    w.setPath(path);
    w.setSampleRate(10000);
    w.open();
    // One block is reused for every record; each pass overwrites all of its counts.
    acq::CountBlock b(kBigChannels, kBigRecordScans);
    for (long first = 0; first < kBigScans; first += kBigRecordScans) {
        for (int s = 0; s < kBigRecordScans; ++s) {
            for (int c = 0; c < kBigChannels; ++c) {
                b.at(c, s) = bigCount(first + s, c);
            }
        }
        // Scan 200,000 is a multiple of 16, so the comment falls exactly on a record boundary.
        if (first == kBigScans / 2) {
            w.comment("halfway");
        }
        w.append(b);
    }
    w.close();
    return path;
}

// Plays a replay on a manual clock, a tenth of a second at a time, and checks
// every scan against the file as it comes: the scans follow one another
// (from the last to the first when looping) and the read-ahead never grows.
struct BigPlayer {
    clk::ManualClock clock;
    std::unique_ptr<acqserver::ReplaySource> source;
    long scans = 0;
    long lastIndex = -1;
    int mismatches = 0;
    // The largest heldBytes seen after any step. Tests compare it with the read-ahead bound.
    std::size_t mostHeld = 0;

    void play(std::chrono::milliseconds step, int steps, long total) {
        for (int i = 0; i < steps && !source->finished(); ++i) {
            // The clock moves first, so each produce() call hands over the scans that became due
            // during the step.
            clock.advance(step);
            source->produce([&](const acq::CountBlock& b) {
                for (int s = 0; s < b.scans(); ++s) {
                    // Casting to uint16 keeps channel 0's non-negative 15 bits. Then 6783 + (12 <<
                    // 15) rebuilds 399,999.
                    const long index = static_cast<std::uint16_t>(b.at(0, s)) +
                                       (static_cast<long>(b.at(1, s)) << 15);
                    for (int c = 0; c < kBigChannels; ++c) {
                        mismatches += b.at(c, s) != bigCount(index, c) ? 1 : 0;
                    }
                    // Continuity wraps at `total`, the scan count played once, so a looping replay
                    // may go from the last scan to scan 0.
                    if (lastIndex >= 0 && index != (lastIndex + 1) % total) {
                        ++mismatches;
                    }
                    lastIndex = index;
                    ++scans;
                }
            });
            mostHeld = std::max(mostHeld, source->heldBytes());
        }
    }
};

TEST_F(Replay, ARecordingFarLargerThanTheReadAheadIsStreamedScanForScan) {
    const std::string big = writeBigRecording(rig.settingsDir());
    // At 2 bytes a count, 8 channels and 400,000 scans, the file holds about 6.4 MB of counts.
    const auto fileBytes = fs::file_size(big);
    // The read-ahead plus at most one record on top of it.
    const std::size_t bound =
        acqserver::ReplaySource::kReadAheadBytes + kBigRecordScans * kBigChannels * 2;
    ASSERT_GT(fileBytes, 20 * bound) << "the file must dwarf the read-ahead";
    const acqsim::Config config = acqsim::loadConfig("replay.ini");
    const std::string cut = (rig.settingsDir() / "long-cut.LBX").string();
    fs::copy_file(big, cut);
    fs::resize_file(cut, fileBytes - 100);  // the end record and part of the last block

    struct Case {
        std::string path;
        long scans;        // the scans it replays once
        const char* note;  // what the status note says at the end
    };
    for (const Case& c : {Case{big, kBigScans, "comment: halfway"},
                          Case{cut, kBigScans - kBigRecordScans, "the file was cut short ("}}) {
        SCOPED_TRACE(c.path);
        BigPlayer p;
        std::string error;
        // Passing false plays the file once.
        p.source = acqserver::ReplaySource::open(c.path, false, config, p.clock, error);
        ASSERT_TRUE(p.source) << error;
        EXPECT_EQ(p.source->spec().blockScans, 500);
        EXPECT_EQ(p.source->note().find("halfway"), std::string::npos) << "not reached yet";
        // 1000 steps of 100 ms cover 100 s, but 400,000 scans at 10,000 a second take 40 s. The
        // loop therefore ends early, once finished() is true.
        p.play(std::chrono::milliseconds(100), 1000, c.scans);
        EXPECT_TRUE(p.source->finished());
        EXPECT_EQ(p.scans, c.scans);
        EXPECT_EQ(p.lastIndex, c.scans - 1);
        EXPECT_EQ(p.mismatches, 0);
        EXPECT_LE(p.mostHeld, bound);
        EXPECT_NE(p.source->note().find(c.note), std::string::npos) << p.source->note();
    }

    // Looping: past the end to the start; after a pause longer than the
    // ring, on from where the clock says, still scan for scan. Moving the
    // file away while it plays changes nothing.
    BigPlayer loop;
    std::string error;
    loop.source = acqserver::ReplaySource::open(big, true, config, loop.clock, error);
    ASSERT_TRUE(loop.source) << error;
    fs::rename(big, big + ".moved");
    loop.play(std::chrono::milliseconds(100), 500, kBigScans);  // 50 s: 1.25 rounds
    EXPECT_EQ(loop.scans, 500'000);
    // Resetting the last index keeps the jump across the pause from counting as a mismatch.
    loop.lastIndex = -1;
    loop.clock.advance(std::chrono::seconds(17));
    // A single step after the 17 s pause brings the clock to 67.1 s. That gives (671,000 - 1) %
    // 400,000 = 270,999.
    loop.play(std::chrono::milliseconds(100), 1, kBigScans);
    // 67.1 s at 10,000 scans a second: scan 671,000 is the newest due.
    EXPECT_EQ(loop.lastIndex, (671'000 - 1) % kBigScans);
    loop.play(std::chrono::milliseconds(100), 100, kBigScans);
    EXPECT_EQ(loop.mismatches, 0);
    EXPECT_LE(loop.mostHeld, bound);
    EXPECT_EQ(loop.source->fault(), "");
}

TEST(AcqServerOptions, HelpPrintsTheUsageAndAnUnknownOptionToo) {
    support::Child help({support::AcqServerRig::serverProgram(), "--help"});
    const auto usage = help.waitFor("usage: acqserver");
    EXPECT_TRUE(usage);
    const int st = help.wait();
    // Help exits with status 0. An unknown option prints the reason and the usage, then exits with
    // status 2.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    support::Child wrong({support::AcqServerRig::serverProgram(), "--frobnicate"});
    const auto said = wrong.waitFor("acqserver:");
    ASSERT_TRUE(said);
    EXPECT_NE(said->find("unknown option --frobnicate"), std::string::npos) << *said;
    EXPECT_TRUE(wrong.waitFor("usage: acqserver"));
    const int st2 = wrong.wait();
    EXPECT_TRUE(WIFEXITED(st2) && WEXITSTATUS(st2) == 2);
}

}  // namespace
