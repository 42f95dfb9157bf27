// The driver stand-in's requests against a device that stops answering: the
// request fails instead of waiting for ever, and a late answer never passes
// for the answer to the next request.

#include "kvlink/src/driver.h"

#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

namespace drv = kvlink::driver;

bool readExactly(int fd, unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::read(fd, p, n);
        if (k <= 0) {
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// Takes one request frame and returns its input bytes.
std::vector<unsigned char> takeRequest(int fd) {
    unsigned char h[drv::kRequestHeaderSize];
    if (!readExactly(fd, h, sizeof h)) {
        return {};
    }
    std::vector<unsigned char> in(drv::getWord(h + 4));
    (void)readExactly(fd, in.data(), in.size());
    return in;
}

// A reply of four bytes: the first input byte, repeated.
std::vector<unsigned char> replyTo(const std::vector<unsigned char>& in) {
    std::vector<unsigned char> r(drv::kReplyHeaderSize + 4);
    drv::putWord(r.data(), 0);
    drv::putWord(r.data() + 4, 4);
    std::memset(r.data() + drv::kReplyHeaderSize, in.empty() ? 0 : in[0], 4);
    return r;
}

TEST(Driver, AStalledDeviceFailsTheRequestAndItsLateReplyIsDropped) {
    // How much of the reply the device sends before it stalls.
    for (const std::size_t before : {std::size_t{0}, std::size_t{3}, drv::kReplyHeaderSize + 1}) {
        SCOPED_TRACE(before);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        std::atomic<bool> resume{false};
        std::thread device([&] {
            const auto first = replyTo(takeRequest(pair[1]));
            (void)::write(pair[1], first.data(), before);
            while (!resume.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            (void)::write(pair[1], first.data() + before, first.size() - before);
            const auto second = replyTo(takeRequest(pair[1]));
            (void)::write(pair[1], second.data(), second.size());
        });
        unsigned char in = 0x11;
        unsigned char out[4] = {};
        std::uint32_t got = 0;
        EXPECT_FALSE(drv::control(pair[0], drv::kListProcessing, &in, 1, out, 4, &got));
        EXPECT_EQ(got, 0u);
        resume = true;
        in = 0x22;
        EXPECT_TRUE(drv::control(pair[0], drv::kListProcessing, &in, 1, out, 4, &got));
        EXPECT_EQ(got, 4u);
        EXPECT_EQ(out[0], 0x22) << "the late reply was taken for the next one";
        device.join();
        drv::close(pair[0]);
        ::close(pair[1]);
    }
}

// A socket at the device's path served by another user is never the device.
TEST(Driver, ADeviceOfAnotherUserIsRefused) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::geteuid() != 0) {
        GTEST_SKIP() << "needs root and the user nobody";
    }
    char dir[] = "/tmp/kvdrv-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    ASSERT_EQ(::chmod(dir, 0777), 0);
    ::setenv("LUMBEX_RUNTIME_DIR", dir, 1);
    const std::string path = drv::socketPath("\\\\.\\WRTdev7");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The other user's stand-in: listens at the device's path.
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            ::_exit(1);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 4) != 0) {
            ::_exit(1);
        }
        (void)::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    EXPECT_LT(drv::open("\\\\.\\WRTdev7"), 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::unlink(path.c_str());
    ::rmdir(dir);
    ::unsetenv("LUMBEX_RUNTIME_DIR");
    ::close(ready[0]);
    ::close(ready[1]);
}

// A device that has gone fails at once.
TEST(Driver, AGoneDeviceFailsTheRequest) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    unsigned char out[4];
    EXPECT_FALSE(drv::control(pair[0], drv::kListProcessing, out, 1, out, 4, nullptr));
    drv::close(pair[0]);
}

}  // namespace
