// Nothing of an instance outlives its processes: the last one to unload the
// library removes the shared block and every object of the tag, and a test
// sandbox that ends while its companion is still ending (or still waiting)
// leaves neither the companion nor any object in shared memory.
#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvlink/include/kvlink.h"
#include "kvlink/src/naming.h"
#include "kvlink/src/state.h"
#include "tests/kvlink/sandbox.h"

namespace {

using kvtest::Sandbox;
using Call = std::uint32_t (*)();

std::string scanRecord(const Sandbox& box, const std::string& tag, std::uint32_t pid) {
    return box.recordDir() + "/KVSCN" + tag + ".EXE-" + kv::decimal(pid) + ".txt";
}

// Starts the scan companion of the library loaded as `lib` and waits until it
// waits for its hand-shake; its process id, or 0.
std::uint32_t startScanCompanion(Sandbox& box, void* lib, const std::string& tag) {
    const std::string file = "kv" + tag + ".so";
    auto exec = box.fn<decltype(&ExecKVScan45)>(lib, "ExecKVScan45");
    if (exec == nullptr || exec(file.c_str(), ("KVDevSem1" + tag).c_str(),
                                ("KVDevSem2" + tag).c_str(), ("CirchdMutex" + tag).c_str()) != 0) {
        return 0;
    }
    kv::SharedState* block = box.block();
    const std::uint32_t pid =
        block != nullptr ? kv::load(block->processTable[kv::kScanCompanion]) : kv::kNoProcess;
    if (pid == kv::kNoProcess || !kvtest::waitForRecord(scanRecord(box, tag, pid), "waiting")) {
        return 0;
    }
    return pid;
}

bool exists(const std::string& shmName) {
    return std::filesystem::exists("/dev/shm/" + shmName);
}

TEST(KvCleanup, TheLastProcessToUnloadRemovesTheBlockAndEveryObjectOfTheTag) {
    const std::string tag = "c60";
    Sandbox box(tag);
    // Loaded here directly, so that this process unloads while the sandbox
    // still stands.
    void* lib = ::dlopen(box.libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    const std::uint32_t pid = startScanCompanion(box, lib, tag);
    ASSERT_NE(pid, 0u);
    const std::vector<std::string> created = box.objectsLeft();
    // The block, both semaphores and the channel mutex at least.
    EXPECT_GE(created.size(), 4u);
    EXPECT_NE(box.fn<Call>(lib, "ReleaseKVDevSem1")(), 0u);
    EXPECT_EQ(box.fn<Call>(lib, "WaitForKVDevSem2")(), 0u);
    ASSERT_TRUE(kvtest::waitForRecord(scanRecord(box, tag, pid), "done"));
    ASSERT_EQ(::dlclose(lib), 0);

    ASSERT_TRUE(kvtest::waitForEnd({static_cast<pid_t>(pid)},
                                   std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    EXPECT_EQ(box.objectsLeft(), std::vector<std::string>{});
}

// How the sandbox finds its companion when it ends: ending (the hand-shake
// is done and it is unloading) or left waiting by a test that stopped early.
struct Ending {
    const char* tag;
    bool handShakeDone;
};

void PrintTo(const Ending& e, std::ostream* os) {
    *os << (e.handShakeDone ? "ending" : "waiting") << ", tag " << e.tag;
}

class KvSandboxEnd : public ::testing::TestWithParam<Ending> {};

TEST_P(KvSandboxEnd, LeavesNoCompanionAndNoObject) {
    const Ending& e = GetParam();
    std::vector<std::string> created;
    std::vector<pid_t> programs;
    {
        Sandbox box(e.tag);
        void* lib = box.load();
        ASSERT_NE(lib, nullptr);
        ASSERT_NE(startScanCompanion(box, lib, e.tag), 0u);
        created = box.objectsLeft();
        programs = box.programsRunning();
        ASSERT_EQ(programs.size(), 1u);
        if (e.handShakeDone) {
            // The sandbox ends at once: the companion is still unloading.
            EXPECT_NE(box.fn<Call>(lib, "ReleaseKVDevSem1")(), 0u);
            EXPECT_EQ(box.fn<Call>(lib, "WaitForKVDevSem2")(), 0u);
        }
    }
    EXPECT_TRUE(kvtest::waitForEnd(programs, std::chrono::steady_clock::now()));
    ASSERT_GE(created.size(), 4u);
    for (const std::string& name : created) {
        EXPECT_FALSE(exists(name)) << "left in shared memory: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, KvSandboxEnd,
                         ::testing::Values(Ending{"c61", true}, Ending{"c62", false}),
                         [](const auto& info) {
                             return std::string(info.param.handShakeDone ? "Ending" : "Waiting");
                         });

}  // namespace
