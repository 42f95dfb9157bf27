// The acquisition server with real processes: acqserver, and acqprobe as the
// tools. Ceilings on every wait keep a broken server from hanging the run;
// nothing here measures time.

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "common/acquisition/output_image.h"
#include "platform/acquisition/config_file.h"
#include "platform/acquisition/device_selection.h"
#include "platform/acquisition/server_control.h"
#include "platform/acquisition/server_protocol.h"
#include "platform/lbx/writer.h"
#include "tests/support/acqserver/child.h"

namespace {

using support::Child;

constexpr double kTenVolts = 0.001220703125;

// Channels 0 and 3 count the scans (0 the low 16 bits, 3 the scans / 65536),
// so a block's first scan names it; 1 is noise, 2 echoes the digital outputs
// on the digital-input entry.
acqsim::Config testConfig(double rate, double periodMs, int ringScans = 65536) {
    acqsim::Config c;
    c.deviceString = "XY7-rig";
    c.modelNumber = 4242;
    c.sampleRate = rate;
    c.blockPeriodMs = periodMs;
    c.ringScans = ringScans;
    c.channels.resize(4);
    c.channels[0].physical = 0;
    c.channels[0].unit = "";
    c.channels[0].scale = {4, 0};
    c.channels[0].signal = acqsim::Signal::Count;
    c.channels[0].frequency = rate;
    c.channels[1].physical = 1;
    c.channels[1].scale = {kTenVolts, 0};
    c.channels[1].signal = acqsim::Signal::Noise;
    c.channels[1].amplitude = 5;
    c.channels[2].physical = -1;
    c.channels[2].unit = "";
    c.channels[2].signal = acqsim::Signal::Echo;
    c.channels[3].physical = 3;
    c.channels[3].unit = "";
    c.channels[3].scale = {4, 0};
    c.channels[3].signal = acqsim::Signal::Count;
    c.channels[3].frequency = rate / 65536;
    return c;
}

struct Block {
    long first = 0;
    long scans = 0;
    std::string hash;
};

std::optional<Block> parseBlock(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    Block b;
    if (!(in >> word) || word != "block" || !(in >> b.first >> b.scans >> b.hash)) {
        return std::nullopt;
    }
    return b;
}

class AcqServer : public ::testing::Test {
  protected:
    std::unique_ptr<Child> probe(int device, std::vector<std::string> args) {
        std::vector<std::string> argv = {LUMBEX_ACQPROBE, std::to_string(device)};
        argv.insert(argv.end(), args.begin(), args.end());
        auto child = std::make_unique<Child>(argv);
        EXPECT_TRUE(child->waitFor("ready")) << "the probe did not connect";
        return child;
    }
    std::unique_ptr<Child> server(int device, const acqsim::Config& config,
                                  std::vector<std::string> more = {}) {
        const std::string file = "rig" + std::to_string(device) + ".ini";
        EXPECT_TRUE(acqsim::createConfigFile(file, config));
        more.insert(more.begin(), "--config=" + file);
        return rig.startServer(device, more);
    }
    // The next `n` blocks a probe prints; fails on anything else but the
    // lines named in `allowed`.
    std::vector<Block> blocks(Child& c, int n) {
        std::vector<Block> out;
        while (static_cast<int>(out.size()) < n) {
            const auto l = c.line();
            if (!l) {
                ADD_FAILURE() << "the probe ended or hung after " << out.size() << " blocks";
                break;
            }
            if (auto b = parseBlock(*l)) {
                out.push_back(*b);
            } else {
                ADD_FAILURE() << "unexpected: " << *l;
            }
        }
        return out;
    }
    static void expectContinuous(const std::vector<Block>& bs, long blockScans) {
        for (std::size_t i = 0; i < bs.size(); ++i) {
            EXPECT_EQ(bs[i].scans, blockScans);
            if (i > 0) {
                EXPECT_EQ(bs[i].first, bs[i - 1].first + bs[i - 1].scans) << "block " << i;
            }
        }
    }

    support::AcqServerRig rig;
};

TEST_F(AcqServer, ThreeToolsReadTheSameScansAndSeeTheServerEnd) {
    auto srv = server(1, testConfig(1000, 50));
    auto a = probe(1, {"read", "0"});
    auto b = probe(1, {"read", "0"});
    auto c = probe(1, {"read", "0"});
    // From the block the last of them got first on, all three read the
    // same blocks; each reads whole blocks one after the other.
    std::vector<std::vector<Block>> read;
    long target = 0;
    for (Child* p : {a.get(), b.get(), c.get()}) {
        read.push_back(blocks(*p, 1));
        ASSERT_FALSE(read.back().empty());
        target = std::max(target, read.back().front().first);
    }
    std::map<long, std::string> seen;
    int index = 0;
    for (Child* p : {a.get(), b.get(), c.get()}) {
        auto& mine = read[static_cast<std::size_t>(index++)];
        while (mine.back().first < target + 5 * 50) {
            const auto more = blocks(*p, 1);
            ASSERT_FALSE(more.empty());
            mine.push_back(more.front());
        }
        expectContinuous(mine, 50);
        int shared = 0;
        for (const auto& blk : mine) {
            if (blk.first >= target) {
                ++shared;
                const auto [it, fresh] = seen.emplace(blk.first, blk.hash);
                EXPECT_EQ(it->second, blk.hash) << "scans from " << blk.first << " differ";
            }
        }
        EXPECT_GE(shared, 6);
    }
    EXPECT_EQ(seen.size(), 6u) << "the same six blocks in every tool";

    srv->send("quit\n");
    EXPECT_EQ(srv->wait(), 0);
    for (Child* p : {a.get(), b.get(), c.get()}) {
        EXPECT_TRUE(p->waitFor("closed"));
        EXPECT_EQ(p->wait(), 0);
    }
    EXPECT_EQ(rig.leftovers(), std::vector<std::string>{}) << "nothing is left behind";
}

// Stop and restart at the server reach every tool as "stopped" and then one
// "running" before the first block after it; the scan index goes on.
TEST_F(AcqServer, StopAndRestartAreAnnouncedToEveryTool) {
    auto srv = server(12, testConfig(1000, 50));
    auto a = probe(12, {"read", "0"});
    auto b = probe(12, {"read", "0"});
    const long before = blocks(*a, 1).front().first;
    ASSERT_FALSE(blocks(*b, 1).empty());
    srv->send("stop\n");
    for (Child* p : {a.get(), b.get()}) {
        EXPECT_TRUE(p->waitFor("stopped"));
    }
    srv->send("restart\n");
    for (Child* p : {a.get(), b.get()}) {
        // waitFor passes over the blocks still queued before the stop.
        const auto line = p->waitFor("running");
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, "running");
        const auto after = blocks(*p, 2);
        ASSERT_EQ(after.size(), 2u);
        EXPECT_GT(after.front().first, before);
        expectContinuous(after, 50);
    }
    srv->send("quit\n");
    EXPECT_EQ(srv->wait(), 0);
}

TEST_F(AcqServer, ASlowToolGetsAnOverrunAndTheOthersDoNot) {
    // 4096 scans a second into a ring of 65536: a tool stopped for more
    // than a ring's worth of blocks is lapped; the running ones have sixteen
    // seconds of slack.
    auto srv = server(2, testConfig(4096, 50));
    const long blockScans = 205;
    auto fast1 = probe(2, {"read", "0"});
    auto fast2 = probe(2, {"read", "0"});
    auto slow = probe(2, {"read", "0"});
    ASSERT_FALSE(blocks(*slow, 1).empty());
    slow->signal(SIGSTOP);
    // The server's status line shows how far behind the stopped tool is:
    // beyond the ring, its next read is lapped.
    const std::string name = "acqprobe[" + std::to_string(slow->pid()) + "] lag ";
    long lag = 0;
    for (int i = 0; i < 2000 && lag <= 65536 + 2 * blockScans; ++i) {
        srv->send("status\n");
        const std::string status = srv->waitFor("simulation").value_or("");
        const auto at = status.find(name);
        ASSERT_NE(at, std::string::npos) << status;
        lag = std::strtol(status.c_str() + at + name.size(), nullptr, 10);
        ::usleep(100'000);
    }
    ASSERT_GT(lag, 65536 + 2 * blockScans);
    slow->signal(SIGCONT);
    EXPECT_TRUE(slow->waitFor("overrun"));
    // After the overrun it goes on with whole blocks.
    const auto after = blocks(*slow, 3);
    expectContinuous(after, blockScans);
    ASSERT_FALSE(after.empty());
    // The running tools read every block up to there, without an overrun
    // (blocks() fails on any line but a block).
    for (Child* p : {fast1.get(), fast2.get()}) {
        std::vector<Block> mine = blocks(*p, 1);
        while (!mine.empty() && mine.back().first < after.back().first) {
            const auto more = blocks(*p, 1);
            ASSERT_FALSE(more.empty());
            mine.push_back(more.front());
        }
        expectContinuous(mine, blockScans);
    }
}

TEST_F(AcqServer, ADigitalWriteOfOneToolReachesTheEchoSeenByAnother) {
    auto srv = server(3, testConfig(1000, 20));
    auto watcher = probe(3, {"watch", "2", "1234"});
    auto writer = probe(3, {"write", "1234"});
    EXPECT_TRUE(watcher->waitFor("seen"));
    // The last writer wins.
    auto second = probe(3, {"write", "-2"});
    auto watcher2 = probe(3, {"watch", "2", "-2"});
    EXPECT_TRUE(watcher2->waitFor("seen"));
    srv->send("status\n");
    const auto status = srv->waitFor("simulation");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("outputs 0xFFFE"), std::string::npos) << *status;
}

// A server that is stopped (SIGSTOP) answers nothing; a tool on it goes on
// reading what the ring holds and writing its outputs without waiting, and a
// tool starting meanwhile gives up on it instead of hanging.
TEST_F(AcqServer, AStoppedServerNeverBlocksATool) {
    auto srv = server(7, testConfig(1000, 50));
    std::string error;
    auto control = acqlink::ServerControl::connect(7, error);
    ASSERT_TRUE(control) << error;
    ASSERT_TRUE(control->attach());
    srv->signal(SIGSTOP);
    control->service();
    EXPECT_TRUE(control->newestScansCounts(100));
    EXPECT_TRUE(control->currentValue(1));
    EXPECT_TRUE(control->writeDigitalOutputs(5));
    EXPECT_TRUE(control->newestBlockCounts());
    EXPECT_FALSE(acqlink::ServerControl::connect(7, error, 500));
    EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
    srv->signal(SIGCONT);
    EXPECT_FALSE(control->closed());
}

// A polling tool tells new scans by the unread count: a newest-N read counts
// everything so far as read, and a stopped server leaves nothing new.
TEST_F(AcqServer, APollingToolCountsTheScansItHasNotRead) {
    auto srv = server(8, testConfig(1000, 50));
    std::string error;
    auto control = acqlink::ServerControl::connect(8, error);
    ASSERT_TRUE(control) << error;
    EXPECT_EQ(control->unreadScans().error(), acq::Error::NotAttached);
    ASSERT_TRUE(control->setDeliveryMode(0));
    ASSERT_TRUE(control->attach());
    for (int i = 0; i < 600 && control->unreadScans().valueOr(0) < 100; ++i) {
        control->service();
        usleep(10000);
    }
    ASSERT_GE(control->unreadScans().valueOr(0), 100);
    srv->send("stop\n");
    for (int i = 0; i < 600 && !control->closed(); ++i) {
        const auto before = control->unreadScans().valueOr(-1);
        usleep(100000);
        if (control->unreadScans().valueOr(-2) == before) {
            break;  // the server stands
        }
    }
    ASSERT_TRUE(control->newestScansCounts(10));
    EXPECT_EQ(control->unreadScans().valueOr(-1), 0);
    const auto block = control->newestBlockCounts();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->scans(), 0) << "the newest-N read counted them as read";
    srv->send("restart\n");
    for (int i = 0; i < 600 && control->unreadScans().valueOr(0) == 0; ++i) {
        control->service();
        usleep(10000);
    }
    EXPECT_GT(control->unreadScans().valueOr(0), 0);
    srv->send("quit\n");
    EXPECT_EQ(srv->wait(), 0);
}

TEST_F(AcqServer, AKilledServerIsSeenClosedAndANewOneStartsCleanly) {
    auto srv = server(4, testConfig(1000, 50));
    auto a = probe(4, {"read", "0"});
    auto b = probe(4, {"read", "0"});
    ASSERT_FALSE(blocks(*a, 1).empty());
    srv->signal(SIGKILL);
    EXPECT_NE(srv->wait(), -1);
    for (Child* p : {a.get(), b.get()}) {
        EXPECT_TRUE(p->waitFor("closed")) << "the tool did not notice the server's end";
        EXPECT_EQ(p->wait(), 0);
    }
    // The dead server's socket is still there; a new server takes it over.
    EXPECT_FALSE(rig.leftovers().empty());
    auto again = rig.startServer(4, {"--config=rig4.ini"});
    auto c = probe(4, {"read", "2"});
    expectContinuous(blocks(*c, 2), 50);
    // Two servers for one device are refused.
    Child twin({support::AcqServerRig::serverProgram(), "--headless", "-d4"});
    const int status = twin.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    again->send("quit\n");
    EXPECT_EQ(again->wait(), 0);
    EXPECT_EQ(rig.leftovers(), std::vector<std::string>{});
}

TEST_F(AcqServer, AKilledToolLeavesTheServerAndTheOthersRunning) {
    auto srv = server(5, testConfig(1000, 50));
    auto a = probe(5, {"read", "0"});
    auto b = probe(5, {"read", "0"});
    auto doomed = probe(5, {"read", "0"});
    ASSERT_FALSE(blocks(*doomed, 1).empty());
    doomed->signal(SIGKILL);
    EXPECT_NE(doomed->wait(), -1);
    expectContinuous(blocks(*a, 6), 50);
    expectContinuous(blocks(*b, 6), 50);
    // Its slot is given back: the server lists two tools.
    std::string status;
    for (int i = 0; i < 200 && status.find("| 2 tools") == std::string::npos; ++i) {
        srv->send("status\n");
        status = srv->waitFor("simulation").value_or("");
    }
    EXPECT_NE(status.find("| 2 tools (2 attached)"), std::string::npos) << status;
}

TEST_F(AcqServer, TheDeviceStringRoundTripsThroughTheDeviceOption) {
    auto srv = server(6, testConfig(1000, 50));
    std::string error;
    auto control = acqlink::ServerControl::connect(6, error);
    ASSERT_TRUE(control) << error;
    const std::string device = *control->deviceString();
    EXPECT_EQ(device, "XY7-rig@6");
    EXPECT_EQ(acq::outputLayout(device), acq::OutputLayout::Word);
    EXPECT_EQ(device.find(' '), std::string::npos);
    // Passed back as "-d", it selects the same server.
    const auto selection = acqsim::parseDeviceSelection(device);
    EXPECT_EQ(selection.kind, acqsim::DeviceSelection::Kind::Device);
    auto again = acqlink::ServerControl::connect(selection.device, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(*again->deviceString(), device);
    EXPECT_TRUE(again->setDeviceSelection(device));
    EXPECT_EQ(again->setDeviceSelection("7").error(), acq::Error::InvalidArgument);
    EXPECT_EQ(*again->modelNumber(), 4242);
    EXPECT_EQ(*again->channelCount(), 4);
    EXPECT_EQ(*again->physicalChannel(2), -1);
    EXPECT_EQ(*again->sampleRate(), 1000);
    EXPECT_EQ(*again->blockScans(), 50);
    EXPECT_DOUBLE_EQ(*again->rangeHigh(1), 10.0);
    EXPECT_EQ(again->slope(4).error(), acq::Error::NoSuchChannel);
    EXPECT_EQ(again->newestScansCounts(1).error(), acq::Error::NotAttached);
}

// A tool connected as any tool connects and then does its worst: with the
// descriptors it was handed it tries every write it can think of. Writes to
// the shared ring all fail; what it writes into its own page only changes
// what the server believes about that one tool. After each, the server
// still answers and the other tools still read every block.
TEST_F(AcqServer, AHostileToolHarmsNeitherTheServerNorTheOtherTools) {
    auto srv = server(9, testConfig(1000, 20));
    auto a = probe(9, {"read", "0"});
    auto b = probe(9, {"read", "0"});

    const std::string path = acqlink::socketPath(acqlink::socketDirectory(false), 9);
    const int sock = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    acqlink::Message hello{};
    acqlink::Descriptors fds;
    for (int i = 0; i < 600; ++i) {
        pollfd p{sock, POLLIN, 0};
        (void)::poll(&p, 1, 100);
        if (acqlink::receiveMessage(sock, hello, fds) == acqlink::Received::Message) {
            break;
        }
    }
    ASSERT_EQ(hello.type, acqlink::MessageType::Hello);
    ASSERT_GE(fds.first, 0);
    ASSERT_GE(fds.second, 0);
    const int ring = fds.first;
    const int page = fds.second;
    struct stat st {};
    ASSERT_EQ(::fstat(ring, &st), 0);
    const auto ringBytes = static_cast<std::size_t>(st.st_size);
    auto* own = static_cast<acqlink::ClientSlot*>(
        ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, page, 0));
    ASSERT_NE(own, MAP_FAILED);

    // Each write returns whether it took effect.
    const auto overRing = [&](int fd) {
        void* m = ::mmap(nullptr, ringBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m == MAP_FAILED) {
            return false;
        }
        auto* h = static_cast<acqlink::Header*>(m);
        h->channels = 256;
        h->blockScans = 0;
        h->ringScans = 0;
        std::memset(static_cast<char*>(m) + 4096, 0x5A, ringBytes - 4096);
        ::munmap(m, ringBytes);
        return true;
    };
    const std::string self = "/proc/self/fd/" + std::to_string(ring);
    struct Attack {
        std::string what;
        std::function<bool()> write;
        bool takes;  // only on the tool's own page
    };
    const std::vector<Attack> attacks = {
        {"truncate the ring", [&] { return ::ftruncate(ring, 4096) == 0; }, false},
        {"truncate the ring to nothing", [&] { return ::ftruncate(ring, 0) == 0; }, false},
        {"grow the ring", [&] { return ::ftruncate(ring, ringBytes * 2) == 0; }, false},
        {"map the ring writable and scribble over the header and the data",
         [&] { return overRing(ring); }, false},
        {"write garbage over the header",
         [&] {
             const std::vector<char> junk(4096, '\xFF');
             return ::pwrite(ring, junk.data(), junk.size(), 0) > 0;
         },
         false},
        {"reopen the ring for writing and scribble",
         [&] {
             const int rw = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
             if (rw < 0) {
                 return false;
             }
             const char junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             const bool wrote = ::pwrite(rw, junk, sizeof junk, 0) > 0 || overRing(rw) ||
                                ::ftruncate(rw, 4096) == 0;
             ::close(rw);
             return wrote;
         },
         false},
        {"truncate its own page", [&] { return ::ftruncate(page, 0) == 0; }, false},
        {"grow its own page", [&] { return ::ftruncate(page, 1 << 20) == 0; }, false},
        {"read position at the end of time",
         [&] {
             own->flags.store(~0u);
             own->readPosition.store(~std::uint64_t{0});
             return true;
         },
         true},
        {"read position at zero",
         [&] {
             own->readPosition.store(0);
             return true;
         },
         true},
        {"garbage over its own page",
         [&] {
             std::memset(static_cast<void*>(own), 0xA5, 4096);
             return true;
         },
         true},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        EXPECT_EQ(attack.write(), attack.takes);
        srv->send("status\n");
        const auto status = srv->waitFor("simulation");
        ASSERT_TRUE(status) << "the server stopped answering";
        EXPECT_NE(status->find("running"), std::string::npos) << *status;
        for (Child* p : {a.get(), b.get()}) {
            expectContinuous(blocks(*p, 3), 20);
        }
    }
    // The server took the garbage as this tool's outputs word, nothing more.
    std::string error;
    auto fresh = acqlink::ServerControl::connect(9, error);
    ASSERT_TRUE(fresh) << error;
    EXPECT_EQ(*fresh->channelCount(), 4);
    EXPECT_EQ(*fresh->blockScans(), 20);
    ::munmap(own, 4096);
    fds.close();
    ::close(sock);
    srv->send("quit\n");
    EXPECT_EQ(srv->wait(), 0);
}

// A second server for a device whose server is stopped (SIGSTOP) with its
// queue of new connections full ends with a refusal instead of hanging in its
// probe, and so does the one after it.
TEST_F(AcqServer, ASecondStartBesideAStoppedServerWithAFullQueueEndsAtOnce) {
    auto srv = server(10, testConfig(1000, 50));
    srv->signal(SIGSTOP);
    const sockaddr_un addr = [] {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = acqlink::socketPath(acqlink::socketDirectory(false), 10);
        std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
        return a;
    }();
    std::vector<int> queued;
    for (int i = 0; i < 4096; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            break;
        }
        queued.push_back(fd);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        Child twin({support::AcqServerRig::serverProgram(), "--headless", "-d10"});
        const auto said = twin.waitFor("acqserver: ", 30000);
        ASSERT_TRUE(said) << "attempt " << attempt << " hangs";
        EXPECT_NE(said->find("already running"), std::string::npos) << *said;
        const int status = twin.wait(30000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
    for (const int fd : queued) {
        ::close(fd);
    }
    srv->signal(SIGCONT);
    srv->send("quit\n");
    EXPECT_EQ(srv->wait(), 0);
}

// Another user who made the server's folder in the shared place first blocks
// nobody: the server and its tools use the user's folder of that name under
// the home directory instead, and the status line says so.
TEST_F(AcqServer, AFolderAnotherUserTookIsNeverUsed) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::geteuid() != 0) {
        GTEST_SKIP() << "needs root and the user nobody";
    }
    const std::string taken =
        rig.runtimeDir().string() + "/lumbex-acq-" + std::to_string(::geteuid());
    std::filesystem::remove_all(taken);
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
    ASSERT_EQ(::chown(taken.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string home = rig.runtimeDir().string() + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    const char* savedHome = std::getenv("HOME");
    const std::string keepHome = savedHome != nullptr ? savedHome : "";
    ::setenv("HOME", home.c_str(), 1);

    auto srv = server(11, testConfig(1000, 50));
    auto reader = probe(11, {"read", "0"});
    expectContinuous(blocks(*reader, 2), 50);
    srv->send("status\n");
    const auto status = srv->waitFor("simulation");
    ASSERT_TRUE(status);
    const std::string used = home + "/.lumbex-run/lumbex-acq-" + std::to_string(::geteuid());
    EXPECT_NE(status->find(taken + " belongs to another user; using " + used), std::string::npos)
        << *status;
    struct stat st {};
    EXPECT_EQ(::lstat(acqlink::socketPath(used, 11).c_str(), &st), 0);
    srv->send("quit\n");
    EXPECT_EQ(srv->wait(), 0);
    ::setenv("HOME", keepHome.c_str(), 1);
}

// A private directory is a must: the socket of another user's directory, or
// of one others may enter, is never trusted.
TEST_F(AcqServer, TheSocketIsPrivateToTheUser) {
    auto srv = server(8, testConfig(1000, 50));
    const std::string dir = acqlink::socketDirectory(false);
    ASSERT_FALSE(dir.empty());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(acqlink::socketPath(dir, 8).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    std::string error;
    EXPECT_FALSE(acqlink::ServerControl::connect(8, error));
    EXPECT_NE(error.find("not a private directory"), std::string::npos) << error;
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
}

}  // namespace
