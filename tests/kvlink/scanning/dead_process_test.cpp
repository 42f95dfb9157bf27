// A process of the chain that dies never hangs the others: the waits for the
// scan companion's acknowledgement end when the companion is gone, the
// companion ends when the process that started it is gone, and a ring
// allocation that its process did not live to finish blocks nobody.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kvlink/src/liveness.h"
#include "kvlink/src/state.h"
#include "tests/kvlink/device/rig.h"

namespace {

using kvtest::Rig;
using kvtest::words;

// Generous ceiling for a call that must not hang (not a timing check).
constexpr int kCeilingMs = 60000;

std::string call(kvtest::Probe& p, const std::string& command) {
    p.send(command);
    return p.reply(kCeilingMs);
}

kv::ProcessIdentity scanCompanion(Rig& rig) {
    kv::SharedState& b = rig.block();
    return {kv::load(b.processTable[kv::kScanCompanion]),
            kv::load(b.companionStart[kv::kScanCompanion])};
}

bool endsWithin(const kv::ProcessIdentity& who, int ms) {
    for (int waited = 0; waited < ms && kv::stillRuns(who); waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !kv::stillRuns(who);
}

void killCompanion(Rig& rig) {
    const kv::ProcessIdentity companion = scanCompanion(rig);
    ASSERT_TRUE(kv::stillRuns(companion));
    ASSERT_EQ(::kill(static_cast<pid_t>(companion.pid), SIGKILL), 0);
    ASSERT_TRUE(endsWithin(companion, kCeilingMs));
}

// The device counts up by one per sample on channel 0.
const std::vector<std::string> kCounting = {"--analog", "0", "--ramp", "1", "--scan-rate", "2000"};

struct TakeBack {
    const char* name;
    std::vector<std::string> before;  // before the companion is killed
    std::vector<std::string> after;   // after it (a hand-over nobody takes)
    const char* takeBack;             // waits for its acknowledgement
};

class KvDeadCompanion : public ::testing::TestWithParam<TakeBack> {};

TEST_P(KvDeadCompanion, TheTakeBackEndsAndTheNextCompanionWorksNormally) {
    static int round = 0;
    const std::string tag = "d" + std::to_string(10 + round++);
    Rig rig(tag, 20 + static_cast<unsigned>(round), kCounting);
    auto server = rig.startOpen();
    ASSERT_EQ(call(*server, "call kv_list_length 1 0"), "0");
    ASSERT_EQ(call(*server, "inlist 0"), "0");
    ASSERT_EQ(call(*server, "call KvBufferAlloc 0 4096"), "0");
    for (const std::string& c : GetParam().before) {
        ASSERT_EQ(call(*server, c), "0") << c;
    }
    killCompanion(rig);
    for (const std::string& c : GetParam().after) {
        ASSERT_EQ(call(*server, c), "0") << c;
    }
    // The step's effect holds once the companion is gone: its success value.
    EXPECT_EQ(call(*server, GetParam().takeBack), "0");
    if (std::string(GetParam().takeBack) != "call kv_close") {
        EXPECT_EQ(call(*server, "call kv_close"), "0");
    }

    // Opened again: a new companion, which must not find a stale go signal
    // of the dead one; buffered scanning runs and hands back as it should.
    ASSERT_EQ(call(*server, "call kv_open " + std::to_string(rig.deviceNumber())), "0");
    ASSERT_EQ(call(*server, "call kv_list_length 1 0"), "0");
    ASSERT_EQ(call(*server, "inlist 0"), "0");
    ASSERT_EQ(call(*server, "call KvBufferAlloc 0 4096"), "0");
    ASSERT_EQ(call(*server, "call kv_start_scan"), "0");
    const auto read = words(call(*server, "read 300"));
    ASSERT_EQ(read.size(), 301u);
    for (std::size_t i = 1; i < read.size(); ++i) {
        ASSERT_EQ(std::stoul(read[i]), i - 1) << "sample " << i - 1;
    }
    EXPECT_EQ(call(*server, "call kv_stop_scan"), "0");
    EXPECT_EQ(call(*server, "call kv_close"), "0");
    server->exit();
    EXPECT_TRUE(endsWithin(scanCompanion(rig), kCeilingMs));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KvDeadCompanion,
    ::testing::Values(
        TakeBack{"StopScan", {"call kv_start_scan"}, {}, "call kv_stop_scan"},
        TakeBack{"StopAppScan", {}, {"call start_app_scan 0 0 1 0 0"}, "call stop_app_scan"},
        TakeBack{"Unhook", {"call hook_dac_vert 0 0 0 0 0 0 1 2 0 0 0 0 0"}, {}, "call vga_unhook"},
        TakeBack{"Close", {}, {}, "call kv_close"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KvDeadServer, TheCompanionEndsAndTheDeviceOpensAgainWithNothingLeft) {
    Rig rig("d20", 30, kCounting);
    {
        auto server = rig.startOpen();
        ASSERT_EQ(call(*server, "call kv_list_length 1 0"), "0");
        ASSERT_EQ(call(*server, "inlist 0"), "0");
        ASSERT_EQ(call(*server, "call KvBufferAlloc 0 4096"), "0");
        ASSERT_EQ(call(*server, "call kv_start_scan"), "0");
        ASSERT_EQ(words(call(*server, "read 100")).size(), 101u);
        const kv::ProcessIdentity companion = scanCompanion(rig);
        const std::string record = rig.scanCompanionRecord();
        ASSERT_TRUE(kv::stillRuns(companion));
        server->kill();
        // The companion sees its starter gone, stops moving samples and ends,
        // unloading the library: the last process of the chain removes every
        // shared object.
        EXPECT_TRUE(endsWithin(companion, kCeilingMs));
        EXPECT_EQ(kvtest::recordValue(record, "state"), "done");
        EXPECT_EQ(kvtest::recordValue(record, "result"), "starter-gone");
    }
    EXPECT_THAT(rig.sandbox().objectsLeft(), ::testing::IsEmpty());

    auto next = rig.startOpen();  // kv_open answers 0, not 21
    ASSERT_EQ(call(*next, "call kv_list_length 1 0"), "0");
    ASSERT_EQ(call(*next, "inlist 0"), "0");
    ASSERT_EQ(call(*next, "call KvBufferAlloc 0 4096"), "0");
    ASSERT_EQ(call(*next, "call kv_start_scan"), "0");
    EXPECT_EQ(words(call(*next, "read 100")).size(), 101u);
    EXPECT_EQ(call(*next, "call kv_close"), "0");
    next->exit();
}

TEST(KvDeadAllocator, AClaimOfAProcessThatDiedIsTakenOverAndALiveOneIsNot) {
    Rig rig("d21", 31);
    auto server = rig.startOpen();
    auto dead = rig.start();
    const auto deadPid = static_cast<std::uint32_t>(dead->pid());
    const std::uint64_t deadStart = kv::processStartTime(deadPid);
    dead->kill();
    auto live = rig.start();
    const kv::ProcessIdentity alive = kv::identityOf(static_cast<std::uint32_t>(live->pid()));

    kv::RingRecord& input = rig.block().rings.input;
    struct Case {
        const char* what;
        std::uint32_t allocated;
        kv::ProcessIdentity holder;
        const char* result;
    };
    for (const Case& c : {
             // Killed half-way through an allocation: taken over and completed.
             Case{"died allocating", 2u, {deadPid, deadStart}, "0"},
             // Killed between its claim and recording its start time.
             Case{"died claiming", 0u, {deadPid, 0}, "0"},
             // Another process's allocation in progress: refused as before.
             Case{"alive allocating", 2u, alive, "64"},
         }) {
        kv::store(input.allocated, c.allocated);
        kv::store(input.claimPid, c.holder.pid);
        kv::store(input.claimStart, c.holder.start);
        EXPECT_EQ(call(*server, "call KvBufferAlloc 0 4096"), c.result) << c.what;
        if (std::string(c.result) == "0") {
            EXPECT_EQ(kv::load(input.allocated), 1u) << c.what;
            EXPECT_EQ(kv::load(input.claimPid), 0u) << c.what;
            EXPECT_EQ(call(*server, "call kv_buffer_free 0"), "0") << c.what;
        }
    }
    kv::store(input.allocated, 0u);
    kv::store(input.claimPid, 0u);
    kv::store(input.claimStart, std::uint64_t{0});
    EXPECT_EQ(call(*server, "call kv_close"), "0");
    live->exit();
    server->exit();
}

TEST(KvCompanionPlacement, TheScanCompanionRunsOffTheOpenersProcessor) {
    Rig rig("d22", 32);
    auto server = rig.startOpen();
    const std::string record = rig.scanCompanionRecord();
    ASSERT_FALSE(record.empty());
    const std::uint32_t pinned = kv::load(rig.block().affinityMask);
    const std::uint32_t before = kv::load(rig.block().device.openerAffinity);
    const auto placed =
        static_cast<std::uint32_t>(std::stoull(kvtest::recordValue(record, "affinity")));
    ASSERT_NE(pinned, 0u);
    if ((before & ~pinned) != 0) {
        EXPECT_EQ(placed, before & ~pinned);
    } else {
        EXPECT_EQ(placed, pinned);  // a single processor: nothing else to choose
    }
    EXPECT_EQ(call(*server, "call kv_close"), "0");
    server->exit();
}

}  // namespace
