// kvdevsim as a program: its socket, several openers at once, its log, and
// the driver client of the library talking to it.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kvlink/src/driver.h"
#include "tests/support/kvdevsim/running_device.h"

namespace {

namespace driver = kvlink::driver;
using ::testing::ElementsAre;
using testsupport::RunningDevice;

// Sends one command write (list A) on a handle.
bool command(int handle, std::uint32_t c) {
    // The 36 words are sent exactly as listed. Only the one at index 17 varies: it carries the
    // command number c, which the device writes to its log, as in "CMD 93 ..." below.
    const std::array<std::uint32_t, 36> items = {
        0x10001, 0x10040001, 1,       0x10001, 0x10040001, 0,       0x10001, 0x10040001, 2,
        0x10001, 0x10001,    0,       0x10001, 0x20001,    0,       4,       2,          c,
        0x10003, 0xD0004,    0x20000, 0x10004, 0x20005,    0x40001, 1,       0,          0,
        0x10003, 0xD0003,    0x34000, 0x10003, 0xF0004,    0x40000, 0x10002, 0xFFFFFFFC, 0};
    // The buffer is 144 bytes, with each word packed by putWord at byte offset 4*i. The same
    // buffer is passed as both the request and the space for the reply.
    unsigned char buf[sizeof(items)];
    for (std::size_t i = 0; i < items.size(); ++i) {
        driver::putWord(buf + 4 * i, items[i]);
    }
    std::uint32_t got = 0;
    // The call counts as success only if the request is accepted and the reply fills all 144
    // bytes. A shorter reply makes it false.
    return driver::control(handle, driver::kListProcessing, buf, sizeof(buf), buf, sizeof(buf),
                           &got) &&
           got == sizeof(buf);
}

// The request is two header words, 5 and 4, followed by the raw data bytes. No reply is asked for:
// the output is null, its size is zero, and no count pointer is given.
bool writeBlock(int handle, const std::vector<unsigned char>& data) {
    std::vector<unsigned char> in(8);
    driver::putWord(in.data(), 5);
    driver::putWord(in.data() + 4, 4);
    in.insert(in.end(), data.begin(), data.end());
    return driver::control(handle, driver::kBlockTransfer, in.data(),
                           static_cast<std::uint32_t>(in.size()), nullptr, 0, nullptr);
}

// Device 7 is started with port 0x2A0 so that this value can be read back from the driver
// information. Handles a and b are two separate connections to the one server.
TEST(Kvdevsim, ServesSeveralOpenersOfOneDeviceAndLogsAsItGoes) {
    RunningDevice dev(7, {"--port", "0x2A0"});
    const int a = driver::open("\\\\.\\WRTdev7");
    const int b = driver::open("\\\\.\\WRTdev7");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    // One device behind both handles: a block announced on one is taken by a
    // command on the other.
    ASSERT_TRUE(command(a, 2));
    // Command 93 on handle b takes the bytes 0x34,0x12 that were sent on a, and the log shows them
    // in the order written as "3412".
    ASSERT_TRUE(writeBlock(a, {0x34, 0x12}));
    ASSERT_TRUE(command(b, 93));
    // Flushed as written: visible while the device still runs.
    EXPECT_THAT(dev.logLines(), ElementsAre("CMD 93 3412"));

    // 56 bytes are asked for and 56 must come back. Byte offset 16 of the reply holds the value
    // given with --port.
    unsigned char info[56] = {};
    std::uint32_t got = 0;
    ASSERT_TRUE(
        driver::control(b, driver::kDriverInformation, nullptr, 0, info, sizeof(info), &got));
    EXPECT_EQ(got, 56u);
    EXPECT_EQ(driver::getWord(info + 16), 0x2A0u);

    // A refused request leaves the connection usable.
    EXPECT_FALSE(driver::control(a, 0x12345678, nullptr, 0, nullptr, 0, nullptr));
    // Command 101 finds no block announced, so the log shows "-" in place of data.
    EXPECT_TRUE(command(a, 101));
    EXPECT_THAT(dev.logLines(), ElementsAre("CMD 93 3412", "CMD 101 -"));

    // close gives 1 for each handle that was open and 0 for -1, which never was.
    EXPECT_EQ(driver::close(a), 1);
    EXPECT_EQ(driver::close(b), 1);
    EXPECT_EQ(driver::close(-1), 0);
}

// Device 8 is served, but device 9 is not. The name check refuses "/../x" even though it begins
// with a device that is running.
TEST(Kvdevsim, OpenAndRequestsFailWithoutADevice) {
    RunningDevice dev(8);
    EXPECT_EQ(driver::open("\\\\.\\WRTdev9"), -1) << "no device 9 is served";
    EXPECT_EQ(driver::open("\\\\.\\WRTdev8/../x"), -1) << "a name outside the runtime directory";
    const int h = driver::open("\\\\.\\WRTdev8");
    ASSERT_GE(h, 0);
    ASSERT_TRUE(command(h, 101));
    // After the kill, the handle that is already open fails its request instead of hanging. A
    // fresh open finds nothing to connect to.
    dev.kill();
    EXPECT_FALSE(command(h, 101));
    EXPECT_EQ(driver::open("\\\\.\\WRTdev8"), -1);
    driver::close(h);
}

TEST(Kvdevsim, OneServerPerDeviceAndAStaleSocketIsTakenOver) {
    auto dev = std::make_unique<RunningDevice>(11);
    const std::string dir = dev->runtimeDir();
    // Running the program a second time with just "11" must exit with status 1, because dev is
    // still serving device 11.
    EXPECT_EQ(testsupport::runKvdevsim({"11"}), 1) << "the device is served already";

    struct stat st {};
    ASSERT_EQ(::stat(dev->socketPath().c_str(), &st), 0);
    // Masking with 077 keeps only the group and other permission bits, and all of them must be
    // clear.
    EXPECT_EQ(st.st_mode & 077, 0u) << "only the user may drive the device";

    // A killed server leaves its socket file behind; the next one takes over.
    dev->kill();
    // The socket file must still exist here. That way the next server shows it can start over a
    // leftover file, not only over an empty path.
    ASSERT_EQ(::stat(dev->socketPath().c_str(), &st), 0);
    RunningDevice again(11);
    EXPECT_GE(driver::open("\\\\.\\WRTdev11"), 0);
    // stop returning 0 means the server exited normally after the signal.
    EXPECT_EQ(again.stop(), 0) << "SIGTERM ends the device cleanly";
    EXPECT_NE(::stat(again.socketPath().c_str(), &st), 0) << "the socket is removed at the end";
}

TEST(Kvdevsim, AClientThatDoesNotReadHoldsUpNoOtherAndIsDropped) {
    RunningDevice dev(12);
    // A raw nonblocking socket is used instead of the driver client, so the test can keep sending
    // without ever waiting for a reply.
    const int greedy = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(greedy, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dev.socketPath();
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(greedy, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);

    // Driver-information requests, sent without ever reading a reply, until
    // the device takes no more.
    std::array<unsigned char, driver::kRequestHeaderSize> request{};
    driver::putWord(request.data(), driver::kDriverInformation);
    // The request code goes at offset 0, and 56, the size of the information reply, goes at offset
    // 8.
    driver::putWord(request.data() + 8, 56);
    std::size_t sent = 0;
    // One 30-second ceiling covers both loops below. A device that never stops reading, or never
    // drops the client, therefore cannot hang the test.
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < ceiling) {
        const ssize_t k = ::send(greedy, request.data(), request.size(), MSG_NOSIGNAL);
        // A full send buffer alone is not taken as proof. Only a socket that stays unwritable for
        // 500 ms counts as the device no longer reading. If it becomes writable again, sending
        // resumes.
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{greedy, POLLOUT, 0};
            if (::poll(&p, 1, 500) == 0) {
                break;  // the device stopped reading it
            }
            continue;
        }
        // Any other send result fails the test, including a partial send.
        ASSERT_EQ(k, static_cast<ssize_t>(request.size())) << std::strerror(errno);
        ++sent;
    }
    ASSERT_GT(sent, 0u);

    // Another opener is answered meanwhile, within the driver's reply limit.
    const int other = driver::open("\\\\.\\WRTdev12");
    ASSERT_GE(other, 0);
    // Three complete round trips while the greedy connection is still stuck show that its backlog
    // does not block the server.
    for (int i = 0; i < 3; ++i) {
        unsigned char info[56] = {};
        std::uint32_t got = 0;
        EXPECT_TRUE(driver::control(other, driver::kDriverInformation, nullptr, 0, info,
                                    sizeof(info), &got))
            << "request " << i;
    }

    // The reader that does not read is dropped: its sends fail at last.
    bool dropped = false;
    while (!dropped && std::chrono::steady_clock::now() < ceiling) {
        // Each probe is a single byte. Only EPIPE or ECONNRESET mark the client as dropped; EAGAIN
        // or a successful send keeps the loop going.
        const ssize_t k = ::send(greedy, request.data(), 1, MSG_NOSIGNAL);
        dropped = k < 0 && (errno == EPIPE || errno == ECONNRESET);
        // This poll only paces the probes: it waits up to 100 ms, or less if a hang-up is
        // reported.
        pollfd p{greedy, POLLHUP, 0};
        (void)::poll(&p, 1, 100);
    }
    EXPECT_TRUE(dropped);
    ::close(greedy);
    EXPECT_EQ(driver::close(other), 1);
}

TEST(Kvdevsim, SocketPathFollowsTheRuntimeDirectoryVariables) {
    const char* saved = std::getenv("LUMBEX_RUNTIME_DIR");
    // The value is copied at once, because the setenv calls below may invalidate the pointer
    // getenv returned. Only this variable is restored at the end; XDG_RUNTIME_DIR is left unset.
    const std::string keep = saved ? saved : "";
    ::setenv("LUMBEX_RUNTIME_DIR", "/run/a", 1);
    ::setenv("XDG_RUNTIME_DIR", "/run/b", 1);
    // When both are set, LUMBEX_RUNTIME_DIR wins. When it is set but empty, the next check shows
    // XDG_RUNTIME_DIR is used instead.
    EXPECT_EQ(driver::socketPath("\\\\.\\WRTdev3"), "/run/a/lumbex-WRTdev3.sock");
    ::setenv("LUMBEX_RUNTIME_DIR", "", 1);
    EXPECT_EQ(driver::socketPath("\\\\.\\WRTdev3"), "/run/b/lumbex-WRTdev3.sock");
    ::unsetenv("LUMBEX_RUNTIME_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    // Without either, a private folder of the user's in /tmp.
    EXPECT_EQ(driver::socketPath("\\\\.\\WRTdev12"),
              "/tmp/lumbex-dev-" + std::to_string(::geteuid()) + "/lumbex-WRTdev12.sock");
    // A name with nothing after the prefix, or one containing a slash, yields an empty path.
    EXPECT_EQ(driver::socketPath("\\\\.\\"), "");
    EXPECT_EQ(driver::socketPath("\\\\.\\WRT/dev"), "");
    if (saved) {
        ::setenv("LUMBEX_RUNTIME_DIR", keep.c_str(), 1);
    }
}

}  // namespace
