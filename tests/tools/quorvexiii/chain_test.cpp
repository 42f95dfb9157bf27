// The whole chain on one machine: kvdevsim as the measuring device, kvlink
// with its scan companion, acqserver serving the device through kvlink, and
// the recorder's core on the real .LBX writer behind the tools' client
// control. What lands in the file is what the device produced.

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/recording/count.h"
#include "kvlink/src/rings.h"
#include "platform/acquisition/server_control.h"
#include "platform/evaluator/evaluator.h"
#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "tests/support/acqserver/child.h"
#include "tests/support/kvdevsim/running_device.h"
#include "tests/support/recording_chart.h"
#include "tests/support/scripted_dialogs.h"
#include "tools/quorvexiii/core/recorder.h"

namespace quorvexiii {
namespace {

constexpr int kChannels = 16;
constexpr int kBlockScans = 50;  // 1000 scans per second, 50 ms blocks
// Fewer scans than kvlink's input ring holds (65535 samples: 4095 scans of
// 16), so the device, paced to exactly these, can never lap the server
// however long a busy machine keeps it from reading.
constexpr int kScans = 60 * kBlockScans;
constexpr double kTenVolts = 0.001220703125;

// The device's signal: channel c at scan k reads base(c) + k * step(c).
std::uint16_t base(int c) {
    return static_cast<std::uint16_t>(1000 * c - 7000);
}
std::uint16_t step(int c) {
    return static_cast<std::uint16_t>(c + 1);
}
std::int16_t deviceCount(int c, int scan) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(base(c) + scan * step(c)));
}

std::string list(std::uint16_t (*f)(int)) {
    std::string out;
    for (int c = 0; c < kChannels; ++c) {
        out += (c == 0 ? "" : ",") + std::to_string(f(c));
    }
    return out;
}

void writeFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".part";
    std::ofstream(temp) << text;
    std::rename(temp.c_str(), path.c_str());
}

TEST(Chain, ARecordingOfTheDeviceThroughKvlinkAndTheServerHoldsEverySampleItProduced) {
    // The server's rig first: the device then points LUMBEX_RUNTIME_DIR at
    // its own directory, where the server, kvlink and the tools meet it.
    support::AcqServerRig rig;
    const std::string pace = "/tmp/chainpace-" + std::to_string(::getpid());
    writeFile(pace, "0");
    testsupport::RunningDevice device(
        7, {"--analog", list(base), "--ramp", list(step), "--scan-rate", "1000", "--pace", pace});
    writeFile((rig.settingsDir() / "kvdevice.ini").string(),
              "[Device]\nDeviceNumber=7\nSampleRate=1000\nBlockPeriod=50\n");
    auto server = rig.startServer(2, {"--kvlink"});
    std::string error;
    auto client = acqlink::ServerControl::connect(2, error);
    ASSERT_TRUE(client) << error << "\n" << (server->lines().empty() ? "" : server->lines().back());
    EXPECT_EQ(client->sampleRate().valueOr(0), 1000.0);  // the rate the library achieved
    EXPECT_EQ(client->channelCount().valueOr(0), kChannels);
    EXPECT_EQ(client->deviceString().valueOr(""), "KV0300@2");

    // The acquisition header, published through the library for any program
    // that loads it, with its notification.
    const std::string library =
        std::filesystem::path(support::AcqServerRig::serverProgram()).parent_path() / "kv000.so";
    void* kv = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(kv, nullptr) << ::dlerror();
    auto sampleRate = reinterpret_cast<double (*)()>(::dlsym(kv, "KvLbxSampleRate"));
    auto notifications =
        reinterpret_cast<std::uint32_t (*)(const char*)>(::dlsym(kv, "kv_notification_count"));
    ASSERT_TRUE(sampleRate != nullptr && notifications != nullptr);
    EXPECT_DOUBLE_EQ(sampleRate(), 1000.0);
    EXPECT_GE(notifications("LumbexUpdate"), 1u);
    ::dlclose(kv);

    // The recorder: fifteen acquired channels and one calculated from the
    // sixteenth (sixteen in all at most).
    eval::Evaluator evaluator;
    support::RecordingChart chart;
    lbx::Writer writer;
    support::ScriptedDialogs dialogs;
    const std::string dataDir = (rig.settingsDir() / "DATA").string() + "/";
    Recorder recorder(Ports{*client, evaluator, chart, writer, dialogs}, "Quorvexiii", dataDir);
    recorder.load();
    std::array<bool, 256> included{};
    for (int c = 0; c < kChannels - 1; ++c) {
        included[static_cast<std::size_t>(c)] = true;
    }
    recorder.applyChannelSelection(included);
    recorder.selectEntry(0);
    recorder.setBox(Box::Expression, "#15");
    recorder.setBox(Box::Max, "10");
    recorder.setBox(Box::Min, "-10");
    recorder.setBox(Box::Unit, "V");
    recorder.setBox(Box::Annotation, "Sixteenth");
    ASSERT_TRUE(recorder.start()) << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text);
    recorder.record();
    ASSERT_EQ(recorder.recordState(), RecordState::Recording);
    writeFile(pace, std::to_string(kScans * kChannels));  // the device may now produce them all

    // A digital-output write of the tool reaches the device's port.
    ASSERT_TRUE(client->writeDigitalOutputs(0x1234).ok());
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    const auto wrote = [&] {
        for (const std::string& l : device.logLines()) {
            if ((l.rfind("CMD 5 ", 0) == 0 || l.rfind("CMD 36 ", 0) == 0) &&
                l.substr(l.size() - 4) == "3412") {
                return true;
            }
        }
        return false;
    };
    // A ceiling against a hang, not a timing check.
    while (chart.blocks().size() < static_cast<std::size_t>(kScans / kBlockScans) &&
           std::chrono::steady_clock::now() < ceiling) {
        pollfd p{client->eventFd(), POLLIN, 0};
        (void)::poll(&p, 1, 200);
        client->service();
    }
    ASSERT_EQ(chart.blocks().size(), static_cast<std::size_t>(kScans / kBlockScans));
    recorder.closeFile();
    recorder.stop();
    EXPECT_TRUE(dialogs.messages().empty());
    while (!wrote() && std::chrono::steady_clock::now() < ceiling) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(wrote());

    const lbx::Recording file = lbx::load(dataDir + "DATA000000.LBX");
    ASSERT_EQ(file.result.ending, lbx::Ending::Complete) << file.result.problem;
    EXPECT_EQ(file.result.header.sampleRate, 1000.0);
    ASSERT_EQ(file.result.header.channelCount, kChannels);
    ASSERT_EQ(file.result.scans, static_cast<std::uint64_t>(kScans));
    const recording::CountScaling scaling = recording::scalingFor(10, -10);
    int mismatches = 0;
    for (int s = 0; s < kScans; ++s) {
        for (int c = 0; c < kChannels; ++c) {
            const std::int16_t got = file.counts[static_cast<std::size_t>(s * kChannels + c)];
            const std::int16_t wanted =
                c < kChannels - 1 ? deviceCount(c, s)
                                  : recording::toCount(deviceCount(c, s) * kTenVolts / 4, scaling);
            if (got != wanted && ++mismatches <= 5) {
                ADD_FAILURE() << "scan " << s << " channel " << c << ": " << got << " instead of "
                              << wanted;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);

    server->send("quit\n");
    EXPECT_EQ(server->wait(), 0);
    // The server stopped and closed the device; its companion ended with it
    // and nothing of kvlink is left in shared memory.
    const auto log = device.logLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "CMD 105 0000"), log.end());
    const auto left = testsupport::sharedMemoryObjectsOnceGone(kv::currentObjectPrefix().substr(1));
    EXPECT_TRUE(left.empty()) << left.front();
    std::remove(pace.c_str());
}

}  // namespace
}  // namespace quorvexiii
