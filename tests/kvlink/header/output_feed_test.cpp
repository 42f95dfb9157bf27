// The output feeding and the message settings with a device that is really
// open: kvdevsim, the library opened in a process started with exec, and the
// scan companion stand-in that the open starts.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvlink/src/rings.h"
#include "tests/kvlink/device/rig.h"

namespace {

using kvtest::Rig;

// Words the FIFO was told it received (device command 32, one parameter
// word), and the FIFO blocks announced (command 21), in the device's log.
struct FifoTraffic {
    std::uint32_t words = 0;
    int blocks = 0;
};

FifoTraffic fifoTraffic(const std::vector<std::string>& log) {
    FifoTraffic t;
    for (const std::string& line : log) {
        if (line == "CMD 21 -") {
            ++t.blocks;
        } else if (line.rfind("CMD 32 ", 0) == 0 && line.size() == 11) {
            const std::uint32_t lo = std::stoul(line.substr(7, 2), nullptr, 16);
            const std::uint32_t hi = std::stoul(line.substr(9, 2), nullptr, 16);
            t.words += lo | (hi << 8);
        }
    }
    return t;
}

TEST(KvOutputFeed, ScanCompanionFeedsTheOutputRingUntilUnhooked) {
    Rig rig("h21", 3);
    auto server = rig.startOpen();
    ASSERT_EQ(server->run("call kv_buffer_alloc 1 3072"), "1");
    kv::Mapping ring =
        kv::mapShared(kv::ringShmName(kv::currentObjectPrefix(), "h21", "kvOutBuf000"));
    ASSERT_TRUE(ring);
    ASSERT_GE(ring.bytes, 2u * 3072u);

    ASSERT_EQ(server->run("call hook_dac_vert 0 0 0 0 0 0 1 2 0 0 0 0 0"), "0");
    // The companion goes round the ring: more words than it holds reach the FIFO.
    FifoTraffic t;
    for (int i = 0; i < 500 && t.words <= 3072; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        t = fifoTraffic(rig.log());
    }
    EXPECT_GT(t.words, 3072u);

    EXPECT_EQ(server->run("call vga_unhook"), "0");  // back once the companion stopped
    EXPECT_EQ(server->run("call getdacmsk"), "0");
    const FifoTraffic after = fifoTraffic(rig.log());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fifoTraffic(rig.log()).blocks, after.blocks);  // nothing fed any more
    kv::unmap(ring);
    EXPECT_EQ(server->run("call kv_close"), "0");
}

TEST(KvOutputFeed, CloseWhileHookedEndsTheFeedingAndLeavesNoStaleHandOver) {
    Rig rig("h23", 3);
    auto server = rig.startOpen();
    ASSERT_EQ(server->run("call kv_buffer_alloc 1 3072"), "1");
    ASSERT_EQ(server->run("call hook_dac_vert 0 0 0 0 0 0 1 2 0 0 0 0 0"), "0");
    for (int i = 0; i < 500 && fifoTraffic(rig.log()).words == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(fifoTraffic(rig.log()).words, 0u);

    // Close takes the work back from a companion that is still feeding.
    EXPECT_EQ(server->run("call kv_close"), "0");
    EXPECT_TRUE(kvtest::waitForRecord(rig.scanCompanionRecord(), "done"));

    // Opened again, the new companion answers only its own hand-overs.
    EXPECT_EQ(server->run("call kv_open 3"), "0");
    auto other = rig.start();
    other->send("call WaitForKVDevSem2");
    EXPECT_EQ(other->reply(300), "");
    EXPECT_EQ(server->run("call ReleaseKVDevSem2"), "1");
    EXPECT_EQ(other->reply(), "0");
    EXPECT_EQ(server->run("call kv_close"), "0");
}

TEST(KvMessages, CloseForgetsTheWindowAndTheInterval) {
    Rig rig("h22", 3);
    auto server = rig.startOpen();
    EXPECT_EQ(server->run("call kv_msg_enable 4660 49443 250"), "49443");
    EXPECT_EQ(server->run("call kv_close"), "0");
    EXPECT_EQ(server->run("call gethWndApp"), "0");
    EXPECT_EQ(server->run("call getMsgInterval"), "0");
    EXPECT_EQ(server->run("call getMsgId"), "49443");
}

}  // namespace
