// Buffered scanning run for real: kvdevsim scanning a loaded list with a known
// signal per channel, the acquisition server and other consumers as probe
// processes started with exec, and the scan and disk companion stand-ins
// moving the samples.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kvlink/src/naming.h"
#include "kvlink/src/rings.h"
#include "tests/kvlink/device/rig.h"

namespace {

using kvtest::Rig;
using kvtest::words;

// The device's signal: channel c at scan k reads kBase[c] + k x kStep[c].
const std::vector<std::string> kSignal = {"--analog", "1000,2000,3000,4000,5000,6000", "--ramp",
                                          "1,2,3,4,5,6"};
constexpr std::uint16_t kBase[] = {1000, 2000, 3000, 4000, 5000, 6000};
constexpr std::uint16_t kStep[] = {1, 2, 3, 4, 5, 6};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::uint32_t number(const std::string& w) {
    return static_cast<std::uint32_t>(std::stoul(w));
}

// The samples of a "read" or "copy" reply (after its result).
std::vector<std::uint16_t> samplesOf(const std::string& reply) {
    std::vector<std::uint16_t> out;
    const auto w = words(reply);
    for (std::size_t i = 1; i < w.size(); ++i) {
        out.push_back(static_cast<std::uint16_t>(number(w[i])));
    }
    return out;
}

// Checks that `samples` are the device's samples from sample `first` on, for
// the scan list `channels`.
void expectSignal(const std::vector<std::uint16_t>& samples, std::size_t first,
                  const std::vector<int>& channels) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t s = first + i;
        const int c = channels[s % channels.size()];
        const auto expected =
            static_cast<std::uint16_t>(kBase[c] + (s / channels.size()) * kStep[c]);
        ASSERT_EQ(samples[i], expected) << "sample " << s;
    }
}

// The tag's objects left once the companions, which end just after their
// last hand-shake, have unloaded the library too (given 10 s).
std::vector<std::string> objectsLeft(const std::string& tag) {
    return testsupport::sharedMemoryObjectsOnceGone(
        kv::currentObjectPrefix().substr(1) + "-t" + tag + "-", 10);
}

// A pace file of kvdevsim (--pace) for this test process. Not in TMPDIR: the
// sandboxes point it at directories of their own that come and go.
std::string paceFile(const std::string& name) {
    const std::string path = "/tmp/kvpace-" + name + "-" + std::to_string(::getpid());
    std::remove(path.c_str());
    return path;
}

// Lets the paced device hand out `samples` samples in all.
void allow(const std::string& paceFile, std::size_t samples) {
    const std::string temp = paceFile + ".part";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fputs(std::to_string(samples).c_str(), f);
        std::fclose(f);
        std::rename(temp.c_str(), paceFile.c_str());
    }
}

bool exists(const std::string& shmName) {
    const int fd = ::shm_open(shmName.c_str(), O_RDONLY, 0);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd >= 0;
}

TEST(KvScanning, AServerScansIntoTheRingAndASecondProcessReadsTheSameSamples) {
    Rig rig("s01", 3, with(kSignal, {"--scan-rate", "500"}));
    auto server = rig.startOpen();
    const std::string record = rig.scanCompanionRecord();
    ASSERT_FALSE(record.empty());
    ASSERT_EQ(server->run("call kv_list_length 3 0"), "0");
    ASSERT_EQ(server->run("inlist 5 0 2"), "0");
    ASSERT_EQ(server->run("call KvBufferAlloc 0 0"), "0");
    EXPECT_EQ(server->run("call kv_buffer_size"), "65535");
    const std::string ring = kv::ringShmName(kv::currentObjectPrefix(), "s01", "kvInpBuf000");
    EXPECT_TRUE(exists(ring));

    ASSERT_EQ(server->run("call kv_start_scan"), "0");
    // The scan companion took the start over: the state moved on from 2.
    EXPECT_EQ(server->run("call getscanng"), "1");
    EXPECT_EQ(server->run("call KVGetBufferSizes"), "65535");

    const std::string first = server->run("read 600");
    ASSERT_EQ(samplesOf(first).size(), 600u) << first;
    expectSignal(samplesOf(first), 0, {5, 0, 2});

    // While scanning, the information call answers 2 and still reports the ring.
    const auto info = words(server->run("info"));
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0], "2");
    EXPECT_NE(info[1], "0");
    EXPECT_EQ(info[2], "65535");

    // Another process with its own consumer position: the same samples from
    // the start of the ring, and on from there, while the server reads on.
    auto consumer = rig.start();
    EXPECT_EQ(samplesOf(consumer->run("read 600")), samplesOf(first));
    const std::string more = consumer->run("read 300");
    expectSignal(samplesOf(more), 600, {5, 0, 2});
    expectSignal(samplesOf(server->run("read 90")), 600, {5, 0, 2});

    ASSERT_EQ(server->run("call kv_stop_scan"), "0");
    EXPECT_EQ(server->run("call KVGetBufferSizes"), "0");
    EXPECT_EQ(kvtest::recordValue(record, "state"), "waiting");
    EXPECT_GE(number(kvtest::recordValue(record, "samples")), 900u);

    ASSERT_EQ(server->run("call kv_close"), "0");
    EXPECT_TRUE(kvtest::waitForRecord(record, "done"));
    EXPECT_EQ(kvtest::recordValue(record, "result"), "wait=0 release=1");
    EXPECT_FALSE(exists(ring));  // close freed the ring

    // What the device was told: buffer mode for an input ring alone, start,
    // and the stop.
    const auto log = rig.log();
    auto at = [&](const std::string& line) {
        return std::find(log.begin(), log.end(), line) - log.begin();
    };
    EXPECT_LT(at("CMD 28 00000000"), at("CMD 101 -"));
    EXPECT_LT(at("CMD 101 -"), at("CMD 105 0000"));
    EXPECT_LT(at("CMD 105 0000"), static_cast<long>(log.size()));

    consumer->exit();
    server->exit();
    EXPECT_THAT(objectsLeft("s01"), ::testing::IsEmpty());
}

TEST(KvScanning, AConsumerAWholeRingBehindIsToldAndRecoversWithAReset) {
    Rig rig("s02", 4, {"--analog", "0,0", "--ramp", "0,1", "--scan-rate", "5000"});
    auto server = rig.startOpen();
    ASSERT_EQ(server->run("call kv_list_length 1 0"), "0");
    ASSERT_EQ(server->run("inlist 1"), "0");
    ASSERT_EQ(server->run("call KvBufferAlloc 0 4096"), "0");
    ASSERT_EQ(server->run("call kv_start_scan"), "0");

    // 5000 samples a second laps a ring of 4096 within a second.
    for (int i = 0; i < 100 && (number(server->run("call getibfwct")) < 2); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(server->run("read 100"), "65535");
    EXPECT_EQ(server->run("call kv_status_reset"), "0");
    const auto a = samplesOf(server->run("read 100"));
    const auto b = samplesOf(server->run("read 100"));
    ASSERT_EQ(a.size(), 100u);
    ASSERT_EQ(b.size(), 100u);
    // Channel 1 counts the scans: consecutive samples, on across both reads.
    for (std::size_t i = 1; i < 100; ++i) {
        ASSERT_EQ(static_cast<std::uint16_t>(a[i] - a[i - 1]), 1) << i;
        ASSERT_EQ(static_cast<std::uint16_t>(b[i] - b[i - 1]), 1) << i;
    }
    EXPECT_EQ(static_cast<std::uint16_t>(b[0] - a[99]), 1);
    EXPECT_GT(a[0], 4096);  // read after the reset, not from the overrun ring start

    ASSERT_EQ(server->run("call kv_close"), "0");  // close stops the scan itself
    EXPECT_TRUE(kvtest::waitForRecord(rig.scanCompanionRecord(), "done"));
    server->exit();
    EXPECT_THAT(objectsLeft("s02"), ::testing::IsEmpty());
}

TEST(KvScanning, TwoConsumersReadOnAcrossManyWrapsWithoutALostOrRepeatedSample) {
    // Up to 20000 samples a second into a ring of 16384: a wrap every 0.8 s,
    // while two processes read 1000 samples at a time, 60000 each. The writer
    // moves index and wrap count with two calls at every wrap; a reader that
    // saw them apart would report an overrun or take samples twice. The
    // device is paced by both readers (each keeps it at most half a ring
    // ahead of itself), so a reader that a busy machine holds up is waited
    // for instead of lapped: any overrun left is the library's.
    const std::string paceOwn = paceFile("s04-own");
    const std::string paceOther = paceFile("s04-other");
    Rig rig("s04", 6,
            {"--analog", "0", "--ramp", "1", "--scan-rate", "20000", "--pace", paceOwn, "--pace",
             paceOther});
    auto server = rig.startOpen();
    ASSERT_EQ(server->run("call kv_list_length 1 0"), "0");
    ASSERT_EQ(server->run("inlist 0"), "0");
    ASSERT_EQ(server->run("call KvBufferAlloc 0 16384"), "0");
    auto consumer = rig.start();
    ASSERT_EQ(server->run("call kv_start_scan"), "0");
    consumer->send("stream 60 1000 " + paceOther + " 8192");
    const auto own = words(server->run("stream 60 1000 " + paceOwn + " 8192"));
    const auto other = words(consumer->reply(30000));
    EXPECT_THAT(own, ::testing::ElementsAre("0", "0", "0", "59999"));
    EXPECT_THAT(other, ::testing::ElementsAre("0", "0", "0", "59999"));
    EXPECT_GE(number(server->run("call getibfwct")), 3u);
    ASSERT_EQ(server->run("call kv_close"), "0");
    consumer->exit();
    server->exit();
    std::remove(paceOwn.c_str());
    std::remove(paceOther.c_str());
}

TEST(KvScanning, TheApplicationScanReadsWhatTheDiskCompanionWrites) {
    // The device is paced by this reader: at most 2000 samples ahead of it in
    // a disk buffer of 3000, however long the machine keeps it from reading.
    const std::string pace = paceFile("s03");
    allow(pace, 2000);
    Rig rig("s03", 5, with(kSignal, {"--scan-rate", "2000", "--pace", pace}));
    auto server = rig.startOpen();
    ASSERT_EQ(server->run("call kv_list_length 1 0"), "0");
    ASSERT_EQ(server->run("inlist 2"), "0");
    // The disk companion with a disk buffer of 3000 samples; holding the disk
    // mutex (made owned by this server) keeps it recording.
    ASSERT_EQ(server->run("disk kvs03.so,3000 s03"), "0");
    const std::string disk = kv::ringShmName(kv::currentObjectPrefix(), "s03", "kvDskBuf000");
    for (int i = 0; i < 250 && !exists(disk); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(exists(disk));
    EXPECT_NE(server->run("call ReleaseLumbexSem"), "0");
    EXPECT_EQ(server->run("call start_app_scan 0 0 1 0 0"), "0");
    ASSERT_EQ(server->run("call kv_start_scan"), "0");
    EXPECT_EQ(server->run("call kv_buffer_size"), "3000");

    // 5000 samples, 1000 at a time: the disk buffer wraps on the way.
    for (std::size_t first = 0; first < 5000; first += 1000) {
        const auto samples = samplesOf(server->run("read 1000"));
        ASSERT_EQ(samples.size(), 1000u) << "from sample " << first;
        expectSignal(samples, first, {2});
        allow(pace, first + 1000 + 2000);
    }
    EXPECT_GE(number(words(server->run("call kv_buffer_check 0"))[0]) >> 16, 1u);

    EXPECT_EQ(server->run("call stop_app_scan"), "0");
    EXPECT_EQ(server->run("call kv_stop_scan"), "0");
    EXPECT_NE(server->run("call ReleaseLumbexMutex"), "0");
    for (int i = 0; i < 250 && exists(disk); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(exists(disk));  // the disk companion removed its name as it ended
    ASSERT_EQ(server->run("call kv_close"), "0");
    server->exit();
    EXPECT_THAT(objectsLeft("s03"), ::testing::IsEmpty());
    std::remove(pace.c_str());
}

}  // namespace
