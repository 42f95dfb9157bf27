// Named semaphores and the channel mutex across processes.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "kvlink/include/kvlink.h"
#include "tests/kvlink/sandbox.h"

namespace {

using kvtest::Probe;
using kvtest::Sandbox;
using Call = std::uint32_t (*)();

TEST(KvSync, SemaphoreHandsOverBetweenProcessesAndASecondReleaseFails) {
    Sandbox box("430", {.companions = false});
    void* lib = box.load();
    auto exec = box.fn<decltype(&ExecKVScan45)>(lib, "ExecKVScan45");
    auto release1 = box.fn<decltype(&ReleaseKVDevSem1)>(lib, "ReleaseKVDevSem1");
    auto release2 = box.fn<decltype(&ReleaseKVDevSem2)>(lib, "ReleaseKVDevSem2");
    ASSERT_TRUE(exec && release1 && release2);
    // No scan companion in the sandbox: the objects are made, the start fails.
    EXPECT_EQ(exec("", "KVDevSem1430", "KVDevSem2430", "CirchdMutex430"), 2u);

    EXPECT_NE(release1(), 0);
    EXPECT_EQ(release1(), 0);  // already at its maximum of 1

    Probe other(box.libraryPath());
    EXPECT_EQ(other.run("call WaitForKVDevSem1"), "0");  // takes the one release
    other.send("call WaitForKVDevSem2");
    EXPECT_EQ(other.reply(300), "");  // nothing released yet: still waiting
    EXPECT_NE(release2(), 0);
    EXPECT_EQ(other.reply(), "0");
    EXPECT_NE(release2(), 0);  // the wait took it: the count was back at 0
}

TEST(KvSync, WaitsAndReleasesWithoutTheirObjectsFail) {
    Sandbox box("431", {.companions = false});
    void* lib = box.load();
    struct Case {
        const char* name;
        std::uint32_t result;
    };
    // 6: no object behind the handle. Releases of semaphores report only 0.
    for (const Case& c :
         {Case{"WaitForLumbexSem", 6}, Case{"WaitForLumbexMutex", 6}, Case{"WaitForCirchdMutex", 6},
          Case{"WaitForKVCmprSem1", 6}, Case{"WaitForKVCmprSem2", 6}, Case{"WaitForKVDevSem1", 6},
          Case{"WaitForKVDevSem2", 6}, Case{"ReleaseLumbexSem", 0}, Case{"ReleaseLumbexMutex", 0},
          Case{"ReleaseCirchdMutex", 6}, Case{"ReleaseKVCmprSem1", 0}, Case{"ReleaseKVCmprSem2", 0},
          Case{"ReleaseKVDevSem1", 0}, Case{"ReleaseKVDevSem2", 0}}) {
        auto f = box.fn<Call>(lib, c.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f(), c.result) << c.name;
    }
}

TEST(KvSync, ChannelMutexOfAKilledHolderPassesToTheNextWaiter) {
    Sandbox box("432", {.companions = false});
    Probe holder(box.libraryPath());
    EXPECT_EQ(holder.run("exec ExecKVScan45 - KVDevSem1432 KVDevSem2432 CirchdMutex432"), "2");
    EXPECT_EQ(holder.run("call WaitForCirchdMutex"), "0");
    EXPECT_EQ(holder.run("call WaitForCirchdMutex"), "0");  // recursive

    // A later process opens the mutex by the name in the shared block.
    Probe waiter(box.libraryPath());
    EXPECT_EQ(waiter.run("call ReleaseCirchdMutex"), "288");  // not its to release
    waiter.send("call WaitForCirchdMutex");
    EXPECT_EQ(waiter.reply(300), "");  // held by the other process
    holder.kill();
    EXPECT_EQ(waiter.reply(), "128");  // taken over from a dead holder
    EXPECT_EQ(waiter.run("call WaitForCirchdMutex"), "0");
    EXPECT_EQ(waiter.run("call ReleaseCirchdMutex"), "1");
    EXPECT_EQ(waiter.run("call ReleaseCirchdMutex"), "1");
    EXPECT_EQ(waiter.run("call ReleaseCirchdMutex"), "288");

    // Made consistent: the next process takes it normally.
    Probe next(box.libraryPath());
    EXPECT_EQ(next.run("call WaitForCirchdMutex"), "0");
    EXPECT_EQ(next.run("call ReleaseCirchdMutex"), "1");
}

}  // namespace
