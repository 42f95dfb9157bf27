// The chain as a user runs it, with real processes: kvdevsim as the device,
// acqserver serving it through kvlink (with the scan companion kvlink
// starts) and a tool (acqprobe). Killing any one of them with SIGKILL leaves
// every other responsive, a new server opens the device again, and once all
// have ended nothing of the chain is left in shared memory. The limits below
// are ceilings against a hang, never timing checks.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvlink/src/liveness.h"
#include "kvlink/src/naming.h"
#include "kvlink/src/rings.h"
#include "tests/support/acqserver/child.h"
#include "tests/support/kvdevsim/running_device.h"

namespace {

namespace fs = std::filesystem;

// kServerDevice is the acquisition device number passed to acqserver and to acqprobe. kKvDevice is
// the kvdevsim device written into kvdevice.ini for the server's kvlink source.
constexpr int kServerDevice = 3;
constexpr unsigned kKvDevice = 9;

// Starts acqprobe against kServerDevice and waits for its "ready" line. A tool that never connects
// is recorded as a failure but still returned, so the caller can reap it.
std::unique_ptr<support::Child> tool(const std::string& mode, const std::string& arg) {
    auto t = std::make_unique<support::Child>(
        std::vector<std::string>{LUMBEX_ACQPROBE, std::to_string(kServerDevice), mode, arg});
    EXPECT_TRUE(t->waitFor("ready")) << "the tool did not connect";
    return t;
}

// The scan companion the server's kvlink started: its record in the
// library's runtime directory.
kv::ProcessIdentity scanCompanion() {
    // Polls the runtime directory up to 1000 times at 20 ms for a file named "KVSCN000.EXE-"
    // followed by a pid and four more characters. It returns that pid's identity once identityOf
    // gives a nonzero start time, or an empty identity after the last attempt, which callers then
    // reject through stillRuns.
    const std::string dir = kv::runtimeDirectory(kv::runtimeBase());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename().string();
            const std::string head = "KVSCN000.EXE-";
            if (name.rfind(head, 0) == 0 && name.size() > head.size() + 4) {
                const auto pid = static_cast<std::uint32_t>(
                    std::stoul(name.substr(head.size(), name.size() - head.size() - 4)));
                const kv::ProcessIdentity who = kv::identityOf(pid);
                if (who.start != 0) {
                    return who;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// Checks every 20 ms, seconds × 50 times (60 s is 3000 checks), and stops early once the process
// is gone.
bool endsWithin(const kv::ProcessIdentity& who, int seconds) {
    for (int i = 0; i < seconds * 50 && kv::stillRuns(who); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !kv::stillRuns(who);
}

bool answers(const std::string& socketPath) {
    // The address is zero-initialised and strncpy copies at most sizeof sun_path − 1 bytes, so the
    // path is always terminated. A successful connect means the device is still listening, and the
    // socket is closed at once.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

// The server answers a status request.
bool serverAnswers(support::Child& server) {
    // Only a reply line starting with "device " and containing "scans/s" counts as a status
    // answer.
    server.send("status\n");
    const auto line = server.waitFor("device ");
    return line.has_value() && line->find("scans/s") != std::string::npos;
}

// A new server on the device, and a new tool that reads blocks from it.
void servesAgain(support::AcqServerRig& rig) {
    // Run after the first chain has ended: a fresh server on the same device, plus a tool whose
    // limit of 3 blocks makes it end by itself with exit code 0.
    auto server = rig.startServer(kServerDevice, {"--kvlink"});
    auto reader = tool("read", "3");
    int blocks = 0;
    while (blocks < 3) {
        const auto l = reader->line();
        ASSERT_TRUE(l.has_value()) << "no blocks from the new server";
        blocks += l->rfind("block ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(reader->wait(), 0);
    server->send("quit\n");
    EXPECT_EQ(server->wait(), 0);
}

enum class Victim { Tool, Server, Companion, Device };

class KvlinkChain : public ::testing::TestWithParam<Victim> {};

TEST_P(KvlinkChain, KillingOneProcessLeavesTheOthersResponsiveAndNothingBehind) {
    support::AcqServerRig rig;
    auto device = std::make_unique<testsupport::RunningDevice>(
        kKvDevice, std::vector<std::string>{"--ramp", "1", "--scan-rate", "500"});
    // kvdevice.ini must exist before startServer, because the server reads it to find kKvDevice
    // and its rate.
    std::ofstream(rig.settingsDir() / "kvdevice.ini")
        << "[Device]\nDeviceNumber=" << kKvDevice << "\nSampleRate=500\nChannels=4\n";
    auto server = rig.startServer(kServerDevice, {"--kvlink"});
    // The object prefix, with its first character dropped, is what sharedMemoryObjectsOnceGone
    // takes. It is read while the server runs, so the leak check looks for this chain's objects.
    const std::string kvPrefix = kv::currentObjectPrefix().substr(1);
    ASSERT_FALSE(kvPrefix.empty());
    const kv::ProcessIdentity companion = scanCompanion();
    ASSERT_TRUE(kv::stillRuns(companion));
    // A limit of 0 means the reader ends only on "closed", which lets the Server, Companion and
    // Device cases wait for that line.
    auto reader = tool("read", "0");
    ASSERT_TRUE(reader->waitFor("block ")) << "no blocks before the kill";

    switch (GetParam()) {
        case Victim::Tool:
            reader->signal(SIGKILL);
            // The killed tool is reaped before the others are checked, so they are checked against
            // a tool that is really gone.
            reader->wait();
            EXPECT_TRUE(serverAnswers(*server));
            EXPECT_TRUE(answers(device->socketPath()));
            EXPECT_TRUE(kv::stillRuns(companion));
            // Another tool still gets blocks.
            {
                auto other = tool("read", "2");
                EXPECT_TRUE(other->waitFor("block "));
                EXPECT_EQ(other->wait(), 0);
            }
            server->send("quit\n");
            EXPECT_EQ(server->wait(), 0);
            break;
        case Victim::Server:
            server->signal(SIGKILL);
            server->wait();
            // The tool hears of the server's end through its event descriptor, not through a
            // timeout.
            EXPECT_TRUE(reader->waitFor("closed"));  // the tool sees the end at once
            EXPECT_EQ(reader->wait(), 0);
            // The companion notices and ends; the device stays up.
            EXPECT_TRUE(endsWithin(companion, 60));
            EXPECT_TRUE(answers(device->socketPath()));
            break;
        case Victim::Companion:
            // The companion is not a child of the test, so it is killed by its recorded pid.
            ASSERT_EQ(::kill(static_cast<pid_t>(companion.pid), SIGKILL), 0);
            ASSERT_TRUE(endsWithin(companion, 60));
            EXPECT_TRUE(serverAnswers(*server));
            EXPECT_TRUE(answers(device->socketPath()));
            // Stop and close do not wait for the dead companion.
            server->send("quit\n");
            EXPECT_EQ(server->wait(), 0);
            EXPECT_TRUE(reader->waitFor("closed"));
            break;
        case Victim::Device:
            // After the device is gone, the server and companion must still answer, and a normal
            // "quit" must still end the server with 0.
            device->kill();
            EXPECT_TRUE(serverAnswers(*server));
            EXPECT_TRUE(kv::stillRuns(companion));
            server->send("quit\n");
            EXPECT_EQ(server->wait(), 0);
            EXPECT_TRUE(reader->waitFor("closed"));
            EXPECT_TRUE(endsWithin(companion, 60));
            break;
    }
    // Whichever process was killed, the companion ends once the server is gone.
    EXPECT_TRUE(endsWithin(companion, 60));
    // The reader is reaped here in every case; in the Tool case it was already waited on.
    if (reader) {
        reader->wait();
    }
    // No shared memory object carrying the first server's prefix is left.
    EXPECT_TRUE(testsupport::sharedMemoryObjectsOnceGone(kvPrefix).empty());

    // Only the Device case killed the device, so only then must it be started again before
    // servesAgain.
    if (GetParam() == Victim::Device) {
        // A device started again (its own runtime directory) is served again.
        device = std::make_unique<testsupport::RunningDevice>(
            kKvDevice, std::vector<std::string>{"--ramp", "1", "--scan-rate", "500"});
    }
    servesAgain(rig);
    // The second server's objects are checked under the prefix current after it ended, which may
    // differ from kvPrefix.
    EXPECT_TRUE(
        testsupport::sharedMemoryObjectsOnceGone(kv::currentObjectPrefix().substr(1)).empty());
}

INSTANTIATE_TEST_SUITE_P(Victims, KvlinkChain,
                         ::testing::Values(Victim::Tool, Victim::Server, Victim::Companion,
                                           Victim::Device),
                         [](const auto& info) {
                             // The generator gives each case a readable test name. The final empty
                             // return only satisfies the lambda's need to return on every path.
                             switch (info.param) {
                                 case Victim::Tool:
                                     return std::string("Tool");
                                 case Victim::Server:
                                     return std::string("Server");
                                 case Victim::Companion:
                                     return std::string("Companion");
                                 case Victim::Device:
                                     return std::string("Device");
                             }
                             return std::string();
                         });

// A device or companion that stalls (SIGSTOP) or dies (SIGKILL) while a tool
// reads: the tool hears "stopped", the server keeps answering and names the
// reason, and once the process is back (SIGCONT, the device started again, a
// new companion) the tool hears "running" and gets blocks again.
enum class Failure { DeviceStalls, CompanionStalls, DeviceDies, CompanionDies };

class KvlinkFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(KvlinkFailure, IsToldToTheToolsAndTheDataComeBackWithTheRunningNotice) {
    support::AcqServerRig rig;
    testsupport::RunningDevice device(kKvDevice, {"--ramp", "1", "--scan-rate", "500"});
    std::ofstream(rig.settingsDir() / "kvdevice.ini")
        << "[Device]\nDeviceNumber=" << kKvDevice << "\nSampleRate=500\nChannels=4\n";
    auto server = rig.startServer(kServerDevice, {"--kvlink"});
    const kv::ProcessIdentity companion = scanCompanion();
    ASSERT_TRUE(kv::stillRuns(companion));
    auto reader = tool("read", "0");
    ASSERT_TRUE(reader->waitFor("block ")) << "no blocks before the failure";

    // SIGSTOP freezes the process while its resources stay in place; SIGKILL ends it. In both the
    // tool must hear "stopped".
    switch (GetParam()) {
        case Failure::DeviceStalls:
            device.signal(SIGSTOP);
            break;
        case Failure::CompanionStalls:
            ASSERT_EQ(::kill(static_cast<pid_t>(companion.pid), SIGSTOP), 0);
            break;
        case Failure::DeviceDies:
            device.kill();
            break;
        case Failure::CompanionDies:
            ASSERT_EQ(::kill(static_cast<pid_t>(companion.pid), SIGKILL), 0);
            break;
    }
    ASSERT_TRUE(reader->waitFor("stopped")) << "the tool was not told";
    server->send("status\n");
    const auto status = server->waitFor("device ");
    ASSERT_TRUE(status) << "the server does not answer";
    // While stopped, the server's status line carries "| stopped: " followed by the reason.
    EXPECT_NE(status->find("| stopped: "), std::string::npos) << *status;

    // Each failure gets its matching recovery. CompanionDies needs no action, because a new
    // companion is the server's own job.
    switch (GetParam()) {
        case Failure::DeviceStalls:
            device.signal(SIGCONT);
            break;
        case Failure::CompanionStalls:
            ::kill(static_cast<pid_t>(companion.pid), SIGCONT);
            break;
        case Failure::DeviceDies:
            device.startAgain();
            break;
        case Failure::CompanionDies:
            break;  // the server starts a new one
    }
    const auto running = reader->waitFor("running");
    ASSERT_TRUE(running) << "the data did not come back";
    // The first line after the notice is a block.
    const auto next = reader->line();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->rfind("block ", 0), 0u) << *next;
    server->send("status\n");
    const auto after = server->waitFor("device ");
    ASSERT_TRUE(after);
    // After recovery, the status line reports "| running |" again.
    EXPECT_NE(after->find("| running |"), std::string::npos) << *after;
    server->send("quit\n");
    EXPECT_EQ(server->wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, KvlinkFailure,
                         ::testing::Values(Failure::DeviceStalls, Failure::CompanionStalls,
                                           Failure::DeviceDies, Failure::CompanionDies),
                         [](const auto& info) {
                             // Same naming scheme as for Victim; the trailing return is
                             // unreachable for the listed values.
                             switch (info.param) {
                                 case Failure::DeviceStalls:
                                     return std::string("DeviceStalls");
                                 case Failure::CompanionStalls:
                                     return std::string("CompanionStalls");
                                 case Failure::DeviceDies:
                                     return std::string("DeviceDies");
                                 case Failure::CompanionDies:
                                     return std::string("CompanionDies");
                             }
                             return std::string();
                         });

}  // namespace

namespace {

// Reads lines up to the next one starting with "acqserver: " and checks only that line for text.
bool mentions(support::Child& server, const std::string& text) {
    const auto line = server.waitFor("acqserver: ");
    return line.has_value() && line->find(text) != std::string::npos;
}

TEST(KvlinkSource, AServerThatCannotDriveTheDeviceSaysWhyAndEnds) {
    support::AcqServerRig rig;
    // No --ramp is given; this test only needs the device to be served.
    testsupport::RunningDevice device(kKvDevice, {"--scan-rate", "500"});
    std::ofstream(rig.settingsDir() / "kvdevice.ini")
        << "[Device]\nDeviceNumber=" << kKvDevice << "\nChannels=2\n";
    // nodevice.ini names device 11, which no kvdevsim serves.
    std::ofstream(rig.settingsDir() / "nodevice.ini") << "[Device]\nDeviceNumber=11\n";
    const std::string program = support::AcqServerRig::serverProgram();
    {
        // No device 11 is served.
        support::Child server({program, "--headless", "-d5", "--kvlink=nodevice.ini"});
        EXPECT_TRUE(mentions(server, "device 11 cannot be opened: Device driver not found (1)"));
        const int status = server.wait();
        // A server that cannot open its device ends with exit status 1 instead of running on.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    }
    // The first server holds kKvDevice, so a second server using the default kvdevice.ini is
    // refused with "Device already open".
    auto first = rig.startServer(kServerDevice, {"--kvlink"});
    {
        // The device is another server's.
        support::Child server({program, "--headless", "-d5", "--kvlink"});
        EXPECT_TRUE(mentions(server, "Device already open (21)"));
        const int status = server.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    }
    // The refused start leaves the first server answering.
    EXPECT_TRUE(serverAnswers(*first));
    first->send("quit\n");
    EXPECT_EQ(first->wait(), 0);

    // What the file left out was written in with its defaults, to be edited.
    std::ifstream in(rig.settingsDir() / "kvdevice.ini");
    // The server completed kvdevice.ini with its defaults. Channels=2 means sections Channel0 and
    // Channel1 only, so no [Channel2] is written.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* key : {"Library=kv000.so", "SampleRate=1000", "BufferSamples=65536",
                            "[Channel1]", "Channel=1", "Slope=0.001220703125"}) {
        EXPECT_NE(text.find(key), std::string::npos) << key;
    }
    EXPECT_EQ(text.find("[Channel2]"), std::string::npos);
}

}  // namespace
