// The shared block: one per library file, shared by every process that loads
// it, started afresh once every process has gone.
#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "kvlink/include/kvlink.h"
#include "kvlink/src/state.h"
#include "tests/kvlink/sandbox.h"

namespace {

using kv::load;
using kvtest::Probe;
using kvtest::Sandbox;

std::uint32_t self() {
    return static_cast<std::uint32_t>(::getpid());
}

// Loading the library into this test process makes it the block's owner; a probe of the same file
// joins that block, raising the attach count to 2 without taking over the owner entry. A copy of
// the file under another name gets a block of its own, with count 1 and the copy's probe as its
// owner. Ending the first probe lowers only the first block's count.
TEST(KvSharedState, TwoProcessesSeeOneBlockAndACopyUnderAnotherNameDoesNot) {
    Sandbox box("420", {.companions = false});
    std::string copy = box.copyLibrary("kv421.so");
    ASSERT_NE(box.load(), nullptr);
    // The block is this process's mapping of the shared memory, so each probe's attach and exit
    // show up in it without reloading.
    kv::SharedState* block = box.block();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(load(block->attachCount), 1u);
    EXPECT_EQ(load(block->processTable[kv::kOwnerProcess]), self());
    EXPECT_STREQ(block->modulePath, box.libraryPath().c_str());
    EXPECT_STREQ(block->moduleDirectory, (box.binDir() + "/").c_str());
    EXPECT_STREQ(block->moduleFileName, "kv420.so");
    EXPECT_EQ(load(block->tempMode), 0u);

    Probe same(box.libraryPath());
    EXPECT_EQ(load(block->attachCount), 2u);
    EXPECT_EQ(load(block->processTable[kv::kOwnerProcess]), self());

    Probe other(copy);
    kv::SharedState* otherBlock = box.block(copy);
    ASSERT_NE(otherBlock, nullptr);
    EXPECT_EQ(load(otherBlock->attachCount), 1u);
    EXPECT_EQ(load(otherBlock->processTable[kv::kOwnerProcess]),
              static_cast<std::uint32_t>(other.pid()));
    EXPECT_STREQ(otherBlock->moduleFileName, "kv421.so");
    EXPECT_EQ(load(block->attachCount), 2u);

    same.exit();
    EXPECT_EQ(load(block->attachCount), 1u);
    EXPECT_EQ(load(otherBlock->attachCount), 1u);
}

TEST(KvSharedState, OwnerEntryIsNoProcessAfterTheLastUnloadAndTheBlockIsRemoved) {
    Sandbox box("425", {.companions = false});
    Probe first(box.libraryPath());
    kv::SharedState* block = box.block();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(load(block->processTable[kv::kOwnerProcess]),
              static_cast<std::uint32_t>(first.pid()));
    Probe second(box.libraryPath());
    first.exit();
    EXPECT_EQ(load(block->attachCount), 1u);
    second.exit();
    // The mapping outlives the shared-memory name: the block's last contents.
    EXPECT_EQ(load(block->attachCount), 0u);
    EXPECT_EQ(load(block->processTable[kv::kOwnerProcess]), kv::kNoProcess);
    // The name is gone even though the mapping above still reads.
    EXPECT_FALSE(box.blockExists(box.libraryPath()));
}

// How the first process goes: unloading normally, or killed with the library
// loaded.
struct Ending {
    // A distinct tag per case gives each its own sandbox and library file, so the two cases never
    // share a block.
    const char* tag;
    bool killed;
};

// Lets gtest print the parameter readably in failure messages.
void PrintTo(const Ending& e, std::ostream* os) {
    *os << (e.killed ? "killed" : "unloaded") << ", tag " << e.tag;
}

class KvFreshStart : public ::testing::TestWithParam<Ending> {};

// However the first process ends, the next one is then the only one holding the library, so it
// finds a fresh block: count 1, itself as owner, and no compressor semaphore handle.
TEST_P(KvFreshStart, BlockAndNamedObjectsStartFreshOnceEveryProcessHasGone) {
    Sandbox box(GetParam().tag, {.companions = false});
    {
        Probe a(box.libraryPath());
        // No companion program in the sandbox: the launch fails after
        // creating the semaphores, which stay.
        EXPECT_EQ(a.run("exec ExecKVCmpr32 - CmprA CmprB"), "2");
        // A release answers 1 when it took effect and 0 when there is no semaphore or it is
        // already released, as the fresh case below shows.
        EXPECT_EQ(a.run("call ReleaseKVCmprSem1"), "1");
        if (GetParam().killed) {
            a.kill();
            // A killed process never unloads, so its count in the block is never dropped and the
            // name stays.
            EXPECT_TRUE(box.blockExists(box.libraryPath()));  // left behind
        } else {
            a.exit();
        }
    }
    Probe b(box.libraryPath());
    kv::SharedState* block = box.block();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(load(block->attachCount), 1u);
    EXPECT_EQ(load(block->processTable[kv::kOwnerProcess]), static_cast<std::uint32_t>(b.pid()));
    EXPECT_EQ(load(block->handles[kv::kCompressorSemaphore1]), 0u);
    // The semaphore released by the first process did not carry over into the fresh block.
    EXPECT_EQ(b.run("call ReleaseKVCmprSem1"), "0");  // no semaphore yet
    EXPECT_EQ(b.run("exec ExecKVCmpr32 - CmprA CmprB"), "2");
    // A fresh semaphore (count 0) takes one release, not a second.
    EXPECT_EQ(b.run("call ReleaseKVCmprSem1"), "1");
    EXPECT_EQ(b.run("call ReleaseKVCmprSem1"), "0");
    b.exit();
}

INSTANTIATE_TEST_SUITE_P(Endings, KvFreshStart,
                         ::testing::Values(Ending{"422", false}, Ending{"423", true}),
                         [](const auto& info) {
                             return std::string(info.param.killed ? "Killed" : "Unloaded");
                         });

// Because b keeps the library loaded across a's death, c joins the existing block: a's release is
// still pending, so c's release fails, its wait takes that release, and only then does a release
// succeed again.
TEST(KvSharedState, NothingStartsAfreshWhileAnotherProcessHoldsTheLibrary) {
    Sandbox box("424", {.companions = false});
    Probe a(box.libraryPath());
    EXPECT_EQ(a.run("exec ExecKVCmpr32 - CmprA CmprB"), "2");
    EXPECT_EQ(a.run("call ReleaseKVCmprSem1"), "1");
    Probe b(box.libraryPath());
    a.kill();
    Probe c(box.libraryPath());
    // The semaphore released by the killed process is still released.
    EXPECT_EQ(c.run("call ReleaseKVCmprSem1"), "0");
    EXPECT_EQ(c.run("call WaitForKVCmprSem1"), "0");
    EXPECT_EQ(c.run("call ReleaseKVCmprSem1"), "1");
}

// Two copies loaded into one process, the first with RTLD_GLOBAL, still keep separate blocks, both
// owned by this process.
TEST(KvSharedState, TwoCopiesInOneProcessKeepTheirOwnState) {
    Sandbox box("426", {.companions = false});
    std::string copy = box.copyLibrary("kv427.so");
    void* first = box.load(box.libraryPath(), RTLD_GLOBAL);
    void* second = box.load(copy);
    ASSERT_TRUE(first && second);
    kv::SharedState* firstBlock = box.block();
    kv::SharedState* secondBlock = box.block(copy);
    ASSERT_TRUE(firstBlock && secondBlock);
    EXPECT_EQ(load(firstBlock->processTable[kv::kOwnerProcess]), self());
    EXPECT_EQ(load(secondBlock->processTable[kv::kOwnerProcess]), self());

    auto exec = box.fn<decltype(&ExecKVCmpr32)>(first, "ExecKVCmpr32");
    auto releaseFirst = box.fn<decltype(&ReleaseKVCmprSem1)>(first, "ReleaseKVCmprSem1");
    auto releaseSecond = box.fn<decltype(&ReleaseKVCmprSem1)>(second, "ReleaseKVCmprSem1");
    ASSERT_TRUE(exec && releaseFirst && releaseSecond);
    // Different addresses show each lookup reached its own copy rather than the globally loaded
    // one.
    EXPECT_NE(reinterpret_cast<void*>(releaseFirst), reinterpret_cast<void*>(releaseSecond));
    // As in a sandbox without the companion, the launch answers 2 after creating the semaphores,
    // but only in the first copy's block, as the handles below confirm.
    EXPECT_EQ(exec("", "CmprA", "CmprB"), 2u);
    EXPECT_EQ(releaseSecond(), 0);  // the second copy has no such semaphore
    EXPECT_EQ(releaseFirst(), 1);
    EXPECT_NE(load(firstBlock->handles[kv::kCompressorSemaphore1]), 0u);
    EXPECT_EQ(load(secondBlock->handles[kv::kCompressorSemaphore1]), 0u);
}

}  // namespace
