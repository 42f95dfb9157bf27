// The output FIFO against the simulated device: re-arming, the position
// estimate with the gap flag, filling with the device's free-word count, and
// the hand-over of the output feeding to another process and back.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kvlink/include/kvlink.h"
#include "tests/kvlink/command_channel/library.h"
#include "tests/kvlink/sandbox.h"
#include "tests/support/kvdevsim/running_device.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testsupport::RunningDevice;

// The library with a running device behind it: the device path set in the
// shared block as opening the device does, the semaphores and channel mutex
// made by the scan-companion launcher (no companion lies beside this copy, so
// only its start fails) and the device opened in this process.
class Rig {
  public:
    Rig(const std::string& tag, std::vector<std::string> options = {})
        : dev_(3, std::move(options)), lib_(dev_.runtimeDir(), tag) {
        std::strncpy(lib_.shared().devicePath, "\\\\.\\WRTdev3",
                     sizeof(kv::SharedFields::devicePath) - 1);
        const std::string file = "kv" + tag + ".so";
        lib_.fn<decltype(ExecKVScan45)>("ExecKVScan45")(file.c_str(), ("KVDevSem1" + tag).c_str(),
                                                        ("KVDevSem2" + tag).c_str(),
                                                        ("CirchdMutex" + tag).c_str());
        EXPECT_EQ(lib_.fn<decltype(kv_sopen)>("kv_sopen")(), 0u);
    }
    ~Rig() { lib_.fn<decltype(kv_sclose)>("kv_sclose")(); }

    template <typename F>
    F* fn(const char* name) const {
        return lib_.fn<F>(name);
    }
    const kvtest::Library& library() const { return lib_; }
    /// Device commands from the first that starts with `from` on.
    std::vector<std::string> commandsFrom(const std::string& from) const {
        auto log = dev_.logLines();
        auto it = std::find_if(log.begin(), log.end(),
                               [&](const std::string& l) { return l.rfind(from, 0) == 0; });
        return {it, log.end()};
    }
    /// Block writes of the trace (parameter blocks and samples), in order.
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const auto& line : dev_.traceLines()) {
            if (line.rfind("WRITE ", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

  private:
    RunningDevice dev_;
    kvtest::Library lib_;
};

TEST(KvFifo, RearmAndPositionEstimateWithTheGapFlag) {
    // Position word 14000, 100 free words, gap bit set, signature 0xFE01.
    Rig rig("f01", {"--output-block", "14000,100,0x8000,0xFE01"});
    auto dacflsFn = rig.fn<decltype(dacfls)>("dacfls");
    auto dacposFn = rig.fn<decltype(dacpos)>("dacpos");
    auto gap = rig.fn<decltype(getdagapf)>("getdagapf");

    // The device grants the 15000-word FIFO that the re-arm asks for.
    EXPECT_EQ(dacflsFn(0, 0, 0, 0), 15000u);
    EXPECT_EQ(rig.fn<decltype(getfifowd)>("getfifowd")(), 15000u);
    EXPECT_THAT(rig.commandsFrom("CMD 28"), ElementsAre("CMD 28 0e00983a"));

    rig.fn<decltype(setoutpos)>("setoutpos")(100000);
    // 1000 words still queued, 2 bytes per sample and size factor 2.
    EXPECT_EQ(dacposFn(0, 0, 2, 0, 0), 100000u - 1000u * 2u * 2u);
    EXPECT_EQ(gap(), 0x8000u);
    // The size factor is the low 16 bits taken as signed: 0x1FFFE is -2.
    EXPECT_EQ(dacposFn(0, 0, 0x1FFFE, 0, 0), 100000u + 4000u);

    EXPECT_EQ(dacflsFn(0, 0, 0, 0), 15000u);
    EXPECT_EQ(gap(), 0u);  // re-arming clears it
}

struct FillCase {
    const char* name;
    const char* outputBlock;
    std::uint32_t count;
    std::vector<std::string> commands;  // from the first command 21 on
    std::vector<std::string> writes;    // block writes: samples and parameter words
};

void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.name;
}

class KvFifoFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(KvFifoFill, WritesNoMoreThanTheFreeWordsPerAnnouncedBlock) {
    const FillCase& c = GetParam();
    Rig rig("f02", {"--output-block", c.outputBlock});
    rig.fn<decltype(dacpos)>("dacpos")(0, 0, 1, 0, 0);  // reads the output block
    const auto before = rig.writes().size();

    std::vector<std::uint16_t> samples(c.count);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint16_t>(i);
    }
    EXPECT_EQ(rig.fn<decltype(fill_fifo)>("fill_fifo")(samples.data(), c.count), 0u);

    const auto all = rig.writes();
    EXPECT_THAT(
        std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
        ElementsAreArray(c.writes));
    EXPECT_THAT(rig.commandsFrom("CMD 21"), ElementsAreArray(c.commands));
}

// The fill accepts the signatures 0xFE01 and 0xFF00, while the position
// request accepts 0xFE01 and 0xFE00: each keeps its own rule.
INSTANTIATE_TEST_SUITE_P(
    Cases, KvFifoFill,
    ::testing::Values(
        FillCase{
            "fits", "0,100,0,0xFE01", 60, {"CMD 21 -", "CMD 32 3c00"}, {"WRITE 120", "WRITE 2"}},
        FillCase{"splits",
                 "0,100,0,0xFE01",
                 150,
                 {"CMD 21 -", "CMD 32 6400", "CMD 21 -", "CMD 32 3200"},
                 {"WRITE 200", "WRITE 2", "WRITE 100", "WRITE 2"}},
        FillCase{"signatureFF00",
                 "0,100,0,0xFF00",
                 10,
                 {"CMD 21 -", "CMD 32 0a00"},
                 {"WRITE 20", "WRITE 2"}},
        FillCase{"signatureFE00", "0,100,0,0xFE00", 10, {}, {}},
        FillCase{"noFreeWords", "0,0,0,0xFE01", 10, {}, {}},
        FillCase{"nothingToWrite", "0,100,0,0xFE01", 0x10000, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KvFifo, HookHandsTheFeedingToTheScanCompanionAndUnhookTakesItBack) {
    Rig rig("f03");
    auto hook = rig.fn<decltype(hook_dac_vert)>("hook_dac_vert");
    auto unhook = rig.fn<decltype(vga_unhook)>("vga_unhook");
    auto mask = rig.fn<decltype(getdacmsk)>("getdacmsk");
    kvtest::Probe companion(rig.library().path());

    companion.send("call WaitForKVDevSem1");
    EXPECT_EQ(companion.reply(300), "");  // nothing handed over yet
    EXPECT_EQ(hook(0, 0, 0, 0, 0, 0, 0x105, 4, 0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(companion.reply(), "0");
    EXPECT_EQ(mask(), 3u);
    EXPECT_EQ(companion.run("call getchnenb"), "5");   // the low byte
    EXPECT_EQ(rig.commandsFrom("CMD 28").size(), 1u);  // re-armed on the way

    auto taken = std::async(std::launch::async, [&] { return unhook(); });
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(mask(), 0u);  // the companion sees the feeding end
    EXPECT_EQ(companion.run("call ReleaseKVDevSem2"), "1");
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(taken.get(), 0u);

    // Not hooked any more: nothing to wait for.
    auto again = std::async(std::launch::async, [&] { return unhook(); });
    EXPECT_EQ(again.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
