// Starting the companions: tagged names, the process table, affinity, the
// copy into the temporary directory, and the hand-shakes that end them.
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kvlink/include/kvlink.h"
#include "kvlink/src/naming.h"
#include "kvlink/src/state.h"
#include "tests/kvlink/sandbox.h"

namespace {

namespace fs = std::filesystem;
using kv::load;
using kvtest::recordValue;
using kvtest::Sandbox;
using kvtest::waitForRecord;

// Takes the calling thread's affinity (pid 0) and packs CPUs 0 to 63 into a bit mask. If the call
// fails, the set stays zeroed and the mask is 0.
std::uint64_t ownAffinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    std::uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            mask |= std::uint64_t{1} << cpu;
        }
    }
    return mask;
}

// The record a started companion writes is named <program>-<pid>.txt in the record directory; for
// example, KVSCN442.EXE with pid 1234 gives KVSCN442.EXE-1234.txt.
std::string recordPath(const Sandbox& box, const std::string& program, std::uint32_t pid) {
    return box.recordDir() + "/" + program + "-" + kv::decimal(pid) + ".txt";
}

enum class Kind { Disk, Compressor, Scan };

// One row of the parameter table. entry indexes processTable, where the launcher must put the pid.
// affinityApplied says whether the record must show the chosen single-CPU mask or the mask
// inherited from this process.
struct Launch {
    const char* tag;
    Kind kind;
    const char* program;  // the template's program, before tagging
    int entry;
    bool affinityApplied;
};

// Gives both the failure printout and the test name suffix of each instantiation.
std::string kindName(Kind k) {
    switch (k) {
        case Kind::Disk:
            return "Disk";
        case Kind::Compressor:
            return "Compressor";
        case Kind::Scan:
            return "Scan";
    }
    return "?";
}

// Found by gtest through argument-dependent lookup to print the parameter of a failing case.
void PrintTo(const Launch& l, std::ostream* os) {
    *os << kindName(l.kind) << " tag " << l.tag;
}

class KvLaunch : public ::testing::TestWithParam<Launch> {};

TEST_P(KvLaunch, StartsTheTaggedCompanionDetachedAndEndsItByHandShake) {
    const Launch& c = GetParam();
    std::string tag = c.tag;
    Sandbox box(tag);
    void* lib = box.load();
    kv::SharedState* block = box.block();
    ASSERT_TRUE(lib && block);
    // One processor of ours, as open would choose it.
    std::uint64_t mine = ownAffinity();
    // Keeps only the lowest set bit: ~mine + 1 is the two's complement of mine. For example, mine
    // = 0b1100 gives 0b0100, which is CPU 2.
    auto chosen = static_cast<std::uint32_t>(mine & (~mine + 1));
    kv::store(block->affinityMask, chosen);

    std::string fileName = "kv" + tag + ".so";
    // The double space makes an empty word that the split drops (as in the naming tests), so the
    // record shows the arguments rejoined with single spaces.
    std::string args = fileName + " extra  words";
    std::uint32_t result = 0;
    switch (c.kind) {
        case Kind::Disk:
            result = box.fn<decltype(&ExecLbxDsk32)>(lib, "ExecLbxDsk32")(args.c_str(), "DskSem",
                                                                          "DskMutex");
            // The disk launcher records the thread that called it.
            EXPECT_EQ(load(block->diskLauncherThread), static_cast<std::uint32_t>(::gettid()));
            break;
        case Kind::Compressor:
            result = box.fn<decltype(&ExecKVCmpr32)>(lib, "ExecKVCmpr32")(args.c_str(), "CmprSem1",
                                                                          "CmprSem2");
            break;
        case Kind::Scan:
            result = box.fn<decltype(&ExecKVScan45)>(lib, "ExecKVScan45")(
                args.c_str(), ("KVDevSem1" + tag).c_str(), ("KVDevSem2" + tag).c_str(),
                ("CirchdMutex" + tag).c_str());
            // The scan launcher keeps the mutex name in the shared block.
            EXPECT_STREQ(block->channelMutexName, ("CirchdMutex" + tag).c_str());
            break;
    }
    ASSERT_EQ(result, 0u);

    // Only the entry for this kind may hold a pid; entries 1 to 3 are checked, and the others must
    // hold kNoProcess.
    std::uint32_t pid = load(block->processTable[c.entry]);
    ASSERT_NE(pid, kv::kNoProcess);
    for (int entry = 1; entry < 4; ++entry) {
        if (entry != c.entry) {
            EXPECT_EQ(load(block->processTable[entry]), kv::kNoProcess) << entry;
        }
    }
    // The template is tagged, so LBXDK100.EXE with tag 440 becomes LBXDK440.EXE.
    std::string program = kv::companionName(c.program, tag);
    std::string record = recordPath(box, program, pid);
    // The companion reports waiting once it is running and blocked on its hand-shake.
    ASSERT_TRUE(waitForRecord(record, "waiting")) << record;
    EXPECT_EQ(recordValue(record, "program"), program);
    // The Sandbox put the tagged companions in bin beside the library, and the companion must run
    // from there.
    EXPECT_EQ(recordValue(record, "path"), box.binDir() + "/" + program);
    EXPECT_EQ(recordValue(record, "library"), box.libraryPath());
    EXPECT_EQ(recordValue(record, "args"), fileName + " extra words");
    // The scan row expects the inherited mask, not the chosen one.
    EXPECT_EQ(recordValue(record, "affinity"), kv::decimal(c.affinityApplied ? chosen : mine));
    // Detached: not a child of this process, so nothing here must reap it.
    errno = 0;
    // WNOHANG on a pid that is not our child fails with ECHILD. errno is cleared first so an older
    // value cannot pass.
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    using Call = std::uint32_t (*)();
    // The compressor and scan rows expect this result; the disk row adds the mutex step.
    std::string expected = "wait=0 release=1";
    switch (c.kind) {
        case Kind::Disk:
            EXPECT_NE(box.fn<Call>(lib, "ReleaseLumbexSem")(), 0u);
            // The disk mutex was created owned by this thread: the companion
            // waits for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // After the semaphore is released, the companion must still be waiting, which shows
            // the mutex holds it back.
            EXPECT_EQ(recordValue(record, "state"), "waiting");
            EXPECT_NE(box.fn<Call>(lib, "ReleaseLumbexMutex")(), 0u);
            expected = "wait=0 mutex=0 release=1";
            break;
        case Kind::Compressor:
            EXPECT_NE(box.fn<Call>(lib, "ReleaseKVCmprSem1")(), 0u);
            // This returns only after the companion releases the second semaphore, which its
            // result records as release=1.
            EXPECT_EQ(box.fn<Call>(lib, "WaitForKVCmprSem2")(), 0u);
            break;
        case Kind::Scan:
            EXPECT_NE(box.fn<Call>(lib, "ReleaseKVDevSem1")(), 0u);
            EXPECT_EQ(box.fn<Call>(lib, "WaitForKVDevSem2")(), 0u);
            break;
    }
    // The record reaching done shows the companion finished after the hand-shake.
    ASSERT_TRUE(waitForRecord(record, "done"));
    EXPECT_EQ(recordValue(record, "result"), expected);
}

// Each row has its own tag, so the shared objects and file names of the three cases do not meet.
// The name generator adds Disk, Compressor or Scan.
INSTANTIATE_TEST_SUITE_P(
    Companions, KvLaunch,
    ::testing::Values(Launch{"440", Kind::Disk, "LBXDK100.EXE", kv::kDiskCompanion, true},
                      Launch{"441", Kind::Compressor, "KVCMP100.EXE", kv::kCompressorCompanion,
                             true},
                      Launch{"442", Kind::Scan, "KVSCN500.EXE", kv::kScanCompanion, false}),
    [](const auto& info) { return kindName(info.param.kind); });

TEST(KvLaunchTempMode, CopiesTheCompanionIntoTheTemporaryDirectoryAndStartsTheCopy) {
    // No tagged companions beside the library, the library in the temporary directory, and the
    // untagged templates in the system directory.
    Sandbox box("450", {.companions = false, .libraryInTemp = true, .systemCompanions = true});
    std::string target = box.tempDir() + "/KVSCN450.EXE";
    {
        // Whatever already lies under the predictable name is replaced.
        std::FILE* f = std::fopen(target.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("stale", f);
        std::fclose(f);
    }
    void* lib = box.load();
    kv::SharedState* block = box.block();
    ASSERT_TRUE(lib && block);
    // With the library in the temporary directory, the block must report temp mode and the
    // directory with a trailing slash, which tempPathLength counts.
    EXPECT_EQ(load(block->tempMode), 1u);
    std::string tempPath = box.tempDir() + "/";
    EXPECT_STREQ(block->tempPath, tempPath.c_str());
    EXPECT_EQ(load(block->tempPathLength), tempPath.size());

    auto exec = box.fn<decltype(&ExecKVScan45)>(lib, "ExecKVScan45");
    ASSERT_EQ(exec("kv450.so", "KVDevSem1450", "KVDevSem2450", "CirchdMutex450"), 0u);
    std::string source = box.systemDir() + "/KVSCN500.EXE";
    // The source is the untagged template from the system directory, kept in scratchPath.
    EXPECT_STREQ(block->scratchPath, source.c_str());
    // The stale content under the target name must be fully replaced by the source.
    EXPECT_EQ(kvtest::readFile(target), kvtest::readFile(source));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Only the permission bits are compared: rwxr-xr-x.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // Only the library and the copy may remain; any other file name fails.
    for (const auto& entry : fs::directory_iterator(box.tempDir())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "kv450.so" || name == "KVSCN450.EXE") << "left over: " << name;
    }

    std::uint32_t pid = load(block->processTable[kv::kScanCompanion]);
    ASSERT_NE(pid, kv::kNoProcess);
    std::string record = recordPath(box, "KVSCN450.EXE", pid);
    ASSERT_TRUE(waitForRecord(record, "waiting"));
    // The companion runs from the copy, not from the system directory.
    EXPECT_EQ(recordValue(record, "path"), target);
    EXPECT_EQ(recordValue(record, "library"), box.libraryPath());
    using Call = std::uint32_t (*)();
    EXPECT_NE(box.fn<Call>(lib, "ReleaseKVDevSem1")(), 0u);
    EXPECT_EQ(box.fn<Call>(lib, "WaitForKVDevSem2")(), 0u);
    EXPECT_TRUE(waitForRecord(record, "done"));
}

TEST(KvLaunchTempMode, AFailedCopyStartsNothing) {
    // No companion in the program directory; a runnable one already lies
    // under the target name in the temporary directory.
    Sandbox box("451", {.companions = false, .libraryInTemp = true, .systemCompanions = false});
    std::string target = box.tempDir() + "/KVSCN451.EXE";
    // A runnable companion under the target name shows whether the launcher would start an
    // existing file when its own copy fails.
    fs::copy_file(std::string(KVLINK_BIN_DIR) + "/KVSCN500.EXE", target);
    std::string before = kvtest::readFile(target);
    void* lib = box.load();
    kv::SharedState* block = box.block();
    ASSERT_TRUE(lib && block);

    auto exec = box.fn<decltype(&ExecKVScan45)>(lib, "ExecKVScan45");
    // The missing source is reported as ENOENT, the launcher's result.
    EXPECT_EQ(exec("kv451.so", "KVDevSem1451", "KVDevSem2451", "CirchdMutex451"),
              static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(load(block->processTable[kv::kScanCompanion]), kv::kNoProcess);
    // The file under the target name must be left unchanged.
    EXPECT_EQ(kvtest::readFile(target), before);
    // Gives a wrongly started companion time to write its record before the directory is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const auto& entry : fs::directory_iterator(box.recordDir())) {
        EXPECT_EQ(entry.path().filename().string().rfind("KVSCN", 0), std::string::npos)
            << "a companion ran: " << entry.path();
    }
}

}  // namespace
