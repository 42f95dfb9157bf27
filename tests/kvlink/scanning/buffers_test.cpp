// Rings, positions and transfer inside one process: the library loaded from a
// sandbox copy under the test's own tag, its channel mutex and device
// semaphores made by the scan-companion launcher (no companion lies beside
// the copy, so only the launch fails), and the writer's side played by the
// test through the position exports.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kvlink/include/kvlink.h"
#include "kvlink/src/rings.h"
#include "tests/kvlink/sandbox.h"

namespace {

using kvtest::Sandbox;
using U32 = std::uint32_t;

constexpr U32 kOverrun = 0xFFFF;

// The library of one test with the objects open would make.
class Lib {
  public:
    explicit Lib(const std::string& tag) : tag_(tag), box_(tag, {.companions = false}) {
        handle_ = box_.load();
        block_ = box_.block();
        fn<decltype(ExecKVScan45)>("ExecKVScan45")(
            ("kv" + tag + ".so").c_str(), ("KVDevSem1" + tag).c_str(), ("KVDevSem2" + tag).c_str(),
            ("CirchdMutex" + tag).c_str());
    }

    template <typename F>
    F* fn(const char* name) {
        return box_.fn<F*>(handle_, name);
    }
    kv::SharedState& block() { return *block_; }
    std::string path() const { return box_.libraryPath(); }
    std::string shmName(const char* templ) const {
        return kv::ringShmName(kv::currentObjectPrefix(), tag_, templ);
    }
    bool exists(const char* templ) const {
        const int fd = ::shm_open(shmName(templ).c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd >= 0;
    }

    // The writer's side: the position the scan companion would leave.
    void writerAt(U32 index, U32 wrap) {
        fn<decltype(putibfwct)>("putibfwct")(wrap);
        fn<decltype(putibficx)>("putibficx")(index);
    }
    // The consumer's side: this process reads from (index, wrap) on.
    void consumerAt(U32 index, U32 wrap) {
        writerAt(index, wrap);
        fn<decltype(kv_status_reset)>("kv_status_reset")();
    }
    U32 statusRead(void* dest, U32 scans) {
        return fn<decltype(kv_status_read)>("kv_status_read")(dest, scans);
    }
    U32 check() { return fn<decltype(kv_buffer_check)>("kv_buffer_check")(0); }

  private:
    std::string tag_;
    Sandbox box_;
    void* handle_ = nullptr;
    kv::SharedState* block_ = nullptr;
};

// An input ring of 4096 samples holding 0, 1, 2, ... at each index.
std::uint16_t* numberedRing(Lib& lib) {
    auto* ring =
        static_cast<std::uint16_t*>(lib.fn<decltype(kv_buffer_alloc)>("kv_buffer_alloc")(0, 4096));
    if (ring != nullptr) {
        std::iota(ring, ring + 4096, std::uint16_t{0});
    }
    return ring;
}

struct AllocCase {
    const char* model;
    U32 channel;
    U32 size;
    std::int32_t result;
};

void PrintTo(const AllocCase& c, std::ostream* os) {
    *os << "model " << c.model << " channel " << c.channel << " size " << c.size;
}

class KvBufferAllocSizes : public ::testing::TestWithParam<AllocCase> {};

TEST_P(KvBufferAllocSizes, MinimumsFollowTheModelAndTheChannel) {
    const AllocCase c = GetParam();
    Lib lib("b0" + std::to_string(c.channel));
    std::memcpy(lib.block().device.modelString, c.model, 5);
    EXPECT_EQ(lib.fn<decltype(KvBufferAlloc)>("KvBufferAlloc")(c.channel, c.size), c.result);
    const kv::RingRecord& r = c.channel == 0 ? lib.block().rings.input : lib.block().rings.output;
    EXPECT_EQ(r.sizeWord, c.result == 0 ? (c.size == 0 ? 65535 : c.size) : 0);
    EXPECT_EQ(lib.exists(c.channel == 0 ? "kvInpBuf000" : "kvOutBuf000"), c.result == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KvBufferAllocSizes,
    ::testing::Values(AllocCase{"0300", 0, 0, 0},      // 65536, recorded as 65535
                      AllocCase{"0300", 0, 1000, 64},  // below every minimum
                      AllocCase{"0400", 0, 1000, 64}, AllocCase{"0300", 0, 4095, 64},
                      AllocCase{"0300", 0, 4096, 0}, AllocCase{"0400", 0, 8191, 64},
                      AllocCase{"0400", 0, 8192, 0}, AllocCase{"0300", 1, 3071, 65},
                      AllocCase{"0300", 1, 3072, 0}, AllocCase{"0400", 1, 6143, 65},
                      AllocCase{"0400", 1, 6144, 0}, AllocCase{"0300", 0, 65537, 64}));

TEST(KvBuffers, ASecondAllocationFailsUntilFreeRemovesTheName) {
    Lib lib("b10");
    auto alloc = lib.fn<decltype(KvBufferAlloc)>("KvBufferAlloc");
    auto free = lib.fn<decltype(kv_buffer_free)>("kv_buffer_free");
    ASSERT_EQ(alloc(0, 0), 0);
    EXPECT_EQ(alloc(0, 0), 64);
    EXPECT_EQ(alloc(2, 4096), 64);  // bit 0 picks the ring: still the input ring
    EXPECT_EQ(lib.fn<decltype(kv_buffer_size)>("kv_buffer_size")(), 65535u);

    EXPECT_EQ(free(0), 0u);
    EXPECT_FALSE(lib.exists("kvInpBuf000"));
    EXPECT_EQ(lib.fn<decltype(kv_buffer_size)>("kv_buffer_size")(), 65535u);  // the size stays
    EXPECT_EQ(free(0), 0u);
    EXPECT_EQ(alloc(0, 5000), 0);
    EXPECT_EQ(lib.fn<decltype(kv_buffer_size)>("kv_buffer_size")(), 5000u);
}

TEST(KvBuffers, AnotherProcessFollowsARingAllocatedAnew) {
    // Another process maps the ring by its name; once the ring is freed and
    // allocated again, its old mapping holds the old samples and must not
    // be read.
    Lib lib("b13");
    ASSERT_NE(numberedRing(lib), nullptr);
    kvtest::Probe other(lib.path());
    EXPECT_EQ(other.run("copy 10 2"), "0 10 11");
    lib.fn<decltype(kv_buffer_free)>("kv_buffer_free")(0);
    EXPECT_EQ(other.run("copy 10 2"), "20 0 0");
    auto* again =
        static_cast<std::uint16_t*>(lib.fn<decltype(kv_buffer_alloc)>("kv_buffer_alloc")(0, 4096));
    ASSERT_NE(again, nullptr);
    again[10] = 7;
    again[11] = 8;
    EXPECT_EQ(other.run("copy 10 2"), "0 7 8");
    other.exit();
}

TEST(KvBuffers, PositionsAndTheScanningWord) {
    Lib lib("b11");
    lib.writerAt(0xFFFF, 0);
    EXPECT_EQ(lib.check(), 0u);  // 0xFFFF before the first wrap reads as 0
    lib.writerAt(0xFFFF, 1);
    EXPECT_EQ(lib.check(), 0x1FFFFu);
    lib.writerAt(123, 0x12345);
    EXPECT_EQ(lib.check(), 0x23450000u | 123);
    EXPECT_EQ(lib.fn<decltype(kv_buffer_status)>("kv_buffer_status")(0), 123u);
    EXPECT_EQ(lib.fn<decltype(putobfocx)>("putobfocx")(77), 77u);
    EXPECT_EQ(lib.fn<decltype(kv_buffer_check)>("kv_buffer_check")(1), 77u);  // wrap count 0

    lib.block().inputScanSize = 4096;
    lib.block().outputScanSize = 3072;
    EXPECT_EQ(lib.fn<decltype(KVGetBufferSizes)>("KVGetBufferSizes")(), (3072u << 16) | 4096);

    lib.block().scanningState = 2;
    EXPECT_EQ(lib.fn<decltype(decscanng)>("decscanng")(), 1);
    EXPECT_EQ(lib.fn<decltype(getscanng)>("getscanng")(), 1);
}

TEST(KvBuffers, AWrapCountIncrementShowsTogetherWithItsWriteIndex) {
    // The writer moves index and wrap count with two calls; a reader between
    // them must never see the new count with the old index (a position a
    // whole ring ahead) or the new index with the old count.
    Lib lib("b12");
    lib.writerAt(4000, 6);
    EXPECT_EQ(lib.fn<decltype(incibfwct)>("incibfwct")(), 7u);
    EXPECT_EQ(lib.fn<decltype(getibfwct)>("getibfwct")(), 7u);
    EXPECT_EQ(lib.check(), (6u << 16) | 4000);
    lib.fn<decltype(putibficx)>("putibficx")(50);
    EXPECT_EQ(lib.check(), (7u << 16) | 50);
}

TEST(KvTransfer, StatusReadCopiesAcrossTheEndOfTheRing) {
    Lib lib("b20");
    ASSERT_NE(numberedRing(lib), nullptr);
    lib.block().rings.input.sizeWord = 1000;  // the ring as a size-1000 ring
    lib.consumerAt(900, 0);
    lib.writerAt(100, 1);

    std::vector<std::uint16_t> out(200, 0xEEEE);
    EXPECT_EQ(lib.statusRead(nullptr, 0), 200u);  // scans 0: only the count
    EXPECT_EQ(lib.statusRead(out.data(), 200), 0u);
    for (std::size_t i = 0; i < 200; ++i) {
        ASSERT_EQ(out[i], i < 100 ? 900 + i : i - 100) << i;
    }
    // The consumer now stands at (100, 1): nothing waits until the writer moves.
    EXPECT_EQ(lib.statusRead(nullptr, 0), 0u);
    lib.writerAt(150, 1);
    EXPECT_EQ(lib.statusRead(nullptr, 0), 50u);
}

TEST(KvTransfer, SamplesWaitingAndOverrun) {
    Lib lib("b21");
    ASSERT_NE(numberedRing(lib), nullptr);
    struct Case {
        U32 readIndex, readWrap, writeIndex, writeWrap, waiting;
    };
    for (const Case& c :
         {Case{10, 3, 10, 3, 0}, Case{10, 3, 4000, 3, 3990}, Case{4000, 3, 3999, 4, 4095},
          Case{4000, 3, 4000, 4, kOverrun}, Case{10, 3, 11, 5, kOverrun},
          Case{10, 3, 5, 3, kOverrun}, Case{10, 0xFFFF, 5, 0x10000, 4091}}) {
        lib.consumerAt(c.readIndex, c.readWrap);
        lib.writerAt(c.writeIndex, c.writeWrap);
        EXPECT_EQ(lib.statusRead(nullptr, 0), c.waiting)
            << c.readIndex << "," << c.readWrap << " -> " << c.writeIndex << "," << c.writeWrap;
    }
}

TEST(KvTransfer, AResetRecoversFromOverrun) {
    Lib lib("b22");
    ASSERT_NE(numberedRing(lib), nullptr);
    lib.consumerAt(0, 0);
    lib.writerAt(10, 1);  // a whole ring and more ahead
    std::vector<std::uint16_t> out(5);
    EXPECT_EQ(lib.statusRead(out.data(), 5), kOverrun);
    EXPECT_EQ(lib.fn<decltype(kv_status_reset)>("kv_status_reset")(), 0u);
    lib.writerAt(15, 1);
    EXPECT_EQ(lib.statusRead(out.data(), 5), 0u);
    EXPECT_THAT(out, ::testing::ElementsAre(10, 11, 12, 13, 14));

    // All ones: the consumer and the shared wrap count start again at 0.
    lib.writerAt(0xFFFF, 0xFFFF);
    lib.fn<decltype(kv_status_reset)>("kv_status_reset")();
    EXPECT_EQ(lib.fn<decltype(getibfwct)>("getibfwct")(), 0u);
    lib.writerAt(3, 0);
    EXPECT_EQ(lib.statusRead(nullptr, 0), 3u);
}

TEST(KvTransfer, ScansOutsideTheRingAreRefused) {
    Lib lib("b23");
    ASSERT_NE(numberedRing(lib), nullptr);
    lib.consumerAt(0, 0);
    lib.writerAt(100, 0);
    std::vector<std::uint16_t> out(8192);
    EXPECT_EQ(lib.statusRead(out.data(), 4096), kOverrun);  // never that many waiting
    EXPECT_EQ(lib.fn<decltype(KvStatusRead)>("KvStatusRead")(out.data(), 0x1FFFF), kOverrun);
    EXPECT_EQ(lib.fn<decltype(KvStatusRead)>("KvStatusRead")(out.data(), 0x10005), 95u);
}

TEST(KvTransfer, AWriterThatComesRoundDuringTheCopyIsAnOverrun) {
    // The copy waits for the channel mutex, held here, while the writer goes
    // on into the samples being copied (500 samples of the next ring). The
    // copy's samples 0 to 499 are gone: the read must not pass them on.
    Lib lib("b24");
    ASSERT_NE(numberedRing(lib), nullptr);
    lib.consumerAt(0, 0);
    lib.writerAt(3000, 0);
    ASSERT_EQ(lib.fn<decltype(WaitForCirchdMutex)>("WaitForCirchdMutex")(), 0u);
    std::atomic<U32> result{0x12345};
    std::vector<std::uint16_t> out(2000);
    std::thread reader([&] { result = lib.statusRead(out.data(), 2000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(result.load(), 0x12345u);  // still copying
    lib.fn<decltype(incibfwct)>("incibfwct")();
    lib.fn<decltype(putibficx)>("putibficx")(500);
    lib.fn<decltype(ReleaseCirchdMutex)>("ReleaseCirchdMutex")();
    reader.join();
    EXPECT_EQ(result.load(), kOverrun);
}

TEST(KvTransfer, CopyOutAndCopyIn) {
    Lib lib("b25");
    ASSERT_NE(numberedRing(lib), nullptr);
    auto copy = lib.fn<decltype(kv_copy_buffer)>("kv_copy_buffer");
    std::vector<std::uint16_t> out(10, 0);
    EXPECT_EQ(copy(4090, out.data(), 10), 0u);
    EXPECT_THAT(out, ::testing::ElementsAre(4090, 4091, 4092, 4093, 4094, 4095, 0, 1, 2, 3));
    EXPECT_EQ(copy(4096, out.data(), 1), 20u);  // start beyond the ring
    EXPECT_EQ(copy(0, out.data(), 4097), 20u);  // more than the ring
    EXPECT_EQ(copy(0, nullptr, 1), 20u);
    EXPECT_EQ(lib.fn<decltype(KvCopyBuffer)>("KvCopyBuffer")(0, out.data(), 0x10002), 0u);
    EXPECT_EQ(out[1], 1);

    auto copyIn = lib.fn<decltype(kv_copy_array)>("kv_copy_array");
    const std::vector<std::uint16_t> in = {7, 8, 9, 10};
    EXPECT_EQ(copyIn(0, in.data(), 4), 0u);  // no output ring: nothing to do
    auto* output =
        static_cast<std::uint16_t*>(lib.fn<decltype(kv_buffer_alloc)>("kv_buffer_alloc")(1, 3072));
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(copyIn(3070, in.data(), 4), 0u);
    EXPECT_EQ(output[3070], 7);
    EXPECT_EQ(output[3071], 8);
    EXPECT_EQ(output[0], 9);
    EXPECT_EQ(output[1], 10);
    EXPECT_EQ(copyIn(3072, in.data(), 1), 20u);
    EXPECT_EQ(lib.fn<decltype(KvCopyArray)>("KvCopyArray")(0, in.data(), -1), 20u);
    EXPECT_EQ(lib.fn<decltype(KvCopyArray)>("KvCopyArray")(0x10000, in.data(), 0x10001), 0u);
    EXPECT_EQ(output[0], 7);

    EXPECT_EQ(lib.fn<decltype(kv_buffer_free)>("kv_buffer_free")(0), 0u);
    EXPECT_EQ(copy(0, out.data(), 1), 20u);  // no input ring any more
}

TEST(KvTransfer, TheApplicationScanReadsTheDiskBuffer) {
    Lib lib("b30");
    ASSERT_NE(numberedRing(lib), nullptr);
    // A disk buffer of 3000 samples as the disk companion lays it out.
    const std::string name = lib.shmName("kvDskBuf000");
    kv::Mapping disk = kv::mapShared(name, kv::disk::bytesFor(3000));
    ASSERT_TRUE(disk);
    kv::storeAt<std::uint16_t>(disk.base, 6, 3000);
    auto* samples = reinterpret_cast<std::uint16_t*>(static_cast<char*>(disk.base) + 2544);
    for (int i = 0; i < 3000; ++i) {
        samples[i] = static_cast<std::uint16_t>(50000 + i);
    }
    kv::storeAt<std::uint16_t>(disk.base, 16, 40);
    kv::storeAt<std::uint32_t>(disk.base, 108, 2);

    auto size = lib.fn<decltype(kv_buffer_size)>("kv_buffer_size");
    EXPECT_EQ(size(), 4096u);
    lib.fn<decltype(start_app_scan)>("start_app_scan")(0, 0, 3, 0, 0);
    EXPECT_EQ(lib.block().device.channelEnableCount, 3);
    EXPECT_EQ(size(), 3000u);
    EXPECT_EQ(lib.check(), (2u << 16) | 40);
    lib.fn<decltype(kv_status_reset)>("kv_status_reset")();
    kv::storeAt<std::uint16_t>(disk.base, 16, 43);
    std::vector<std::uint16_t> out(3);
    EXPECT_EQ(lib.statusRead(out.data(), 3), 0u);
    EXPECT_THAT(out, ::testing::ElementsAre(50040, 50041, 50042));

    auto map = lib.fn<decltype(gdbfad)>("gdbfad");
    auto unmapDisk = lib.fn<decltype(fdbfad)>("fdbfad");
    auto* first = static_cast<std::uint16_t*>(map());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[0], 50000);
    EXPECT_EQ(map(), nullptr);  // mapped here already
    EXPECT_NE(unmapDisk(), 0u);
    EXPECT_EQ(unmapDisk(), 0u);

    // The scan companion's acknowledgement ends the application scan.
    lib.fn<decltype(ReleaseKVDevSem2)>("ReleaseKVDevSem2")();
    lib.fn<decltype(stop_app_scan)>("stop_app_scan")();
    EXPECT_EQ(size(), 3000u);    // the copy recorded the disk buffer's size
    EXPECT_EQ(lib.check(), 0u);  // the input ring's own position again
    ::shm_unlink(name.c_str());
    EXPECT_EQ(map(), nullptr);  // no disk buffer
    kv::unmap(disk);
}

TEST(KvScanning, StartAndStopNeedAnOpenDevice) {
    Lib lib("b40");
    EXPECT_EQ(lib.fn<decltype(kv_start_scan)>("kv_start_scan")(), 19);
    EXPECT_EQ(lib.fn<decltype(KvStopScan)>("KvStopScan")(), 19);
}

}  // namespace
