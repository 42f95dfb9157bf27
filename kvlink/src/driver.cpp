#include "kvlink/src/driver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace kvlink::driver {
namespace {

// One lock for every handle of this process: a request and its reply must not
// interleave with another thread's on the same socket, and requests are short.
std::mutex& requestLock() {
    static std::mutex m;
    return m;
}

bool sendAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// What a request that ran out of time left unread on its handle: the rest of
// its reply, still owed by the device. It is read and thrown away before the
// next request on that handle, so that a late answer never passes for the
// answer to a later request.
struct Owed {
    int replies = 0;            // whole replies not yet begun
    std::size_t headerGot = 0;  // of the reply begun: header bytes read
    unsigned char header[kReplyHeaderSize] = {};
    std::uint32_t bodyLeft = 0;  // its body bytes still to read
    bool begun = false;
};

std::map<int, Owed>& owedReplies() {
    static std::map<int, Owed> owed;
    return owed;
}

// Reads up to `n` bytes before `deadline`: the number read, or -1 when the
// device has gone (end of stream or an error).
ssize_t recvSome(int fd, unsigned char* p, std::size_t n, Clock::time_point deadline) {
    for (;;) {
        const ssize_t k = ::recv(fd, p, n, MSG_DONTWAIT);
        if (k > 0) {
            return k;
        }
        if (k == 0) {
            return -1;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return 0;
        }
        pollfd pf{fd, POLLIN, 0};
        (void)::poll(&pf, 1, static_cast<int>(left));
    }
}

// Reads the rest of every reply owed on `fd`; false when the time ran out or
// the device has gone.
bool settle(int fd, Owed& owed, Clock::time_point deadline) {
    unsigned char sink[4096];
    while (owed.begun || owed.replies > 0) {
        if (!owed.begun) {
            owed = Owed{owed.replies - 1, 0, {}, 0, true};
        }
        while (owed.headerGot < kReplyHeaderSize) {
            const ssize_t k = recvSome(fd, owed.header + owed.headerGot,
                                       kReplyHeaderSize - owed.headerGot, deadline);
            if (k <= 0) {
                return false;
            }
            owed.headerGot += static_cast<std::size_t>(k);
            if (owed.headerGot == kReplyHeaderSize) {
                owed.bodyLeft = getWord(owed.header) == 0 ? getWord(owed.header + 4) : 0;
            }
        }
        while (owed.bodyLeft > 0) {
            const ssize_t k =
                recvSome(fd, sink, std::min<std::size_t>(owed.bodyLeft, sizeof sink), deadline);
            if (k <= 0) {
                return false;
            }
            owed.bodyLeft -= static_cast<std::uint32_t>(k);
        }
        owed.begun = false;
    }
    return true;
}

// Reads exactly `n` bytes of the reply in progress before `deadline`; when
// the time runs out, what is left of the reply is recorded as owed.
bool recvReply(int fd, unsigned char* p, std::size_t n, Clock::time_point deadline, Owed& owed,
               bool inHeader, std::uint32_t bodyAfter) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t k = recvSome(fd, p + got, n - got, deadline);
        if (k < 0) {
            return false;
        }
        if (k == 0) {
            owed.begun = true;
            if (inHeader) {
                std::memcpy(owed.header, p, got);
                owed.headerGot = got;
            } else {
                owed.headerGot = kReplyHeaderSize;
                owed.bodyLeft = static_cast<std::uint32_t>(n - got) + bodyAfter;
            }
            return false;
        }
        got += static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

int open(const char* devicePath) {
    if (devicePath == nullptr) {
        return -1;
    }
    const std::string path = socketPath(devicePath);
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    } while (rc != 0 && errno == EINTR);
    // Only a device served by this user is this user's device.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (rc != 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
        peer.uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int close(int handle) {
    if (handle < 0) {
        return 0;
    }
    {
        const std::lock_guard<std::mutex> lock(requestLock());
        owedReplies().erase(handle);
    }
    return ::close(handle) == 0 ? 1 : 0;
}

bool control(int handle, std::uint32_t code, const void* in, std::uint32_t inLen, void* out,
             std::uint32_t outLen, std::uint32_t* returned) {
    if (returned != nullptr) {
        *returned = 0;
    }
    if (handle < 0 || inLen > kMaxTransfer || outLen > kMaxTransfer ||
        (inLen > 0 && in == nullptr) || (outLen > 0 && out == nullptr)) {
        return false;
    }
    std::vector<unsigned char> request(kRequestHeaderSize + inLen);
    putWord(request.data(), code);
    putWord(request.data() + 4, inLen);
    putWord(request.data() + 8, outLen);
    if (inLen > 0) {
        std::memcpy(request.data() + kRequestHeaderSize, in, inLen);
    }

    // A device that does not answer within the limit fails the request (a
    // stalled device must not hold the caller, nor the channel mutex the
    // caller may hold, for ever).
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReplyLimitMs);
    const std::lock_guard<std::mutex> lock(requestLock());
    Owed& owed = owedReplies()[handle];
    if (!settle(handle, owed, deadline)) {
        return false;
    }
    if (!sendAll(handle, request.data(), request.size())) {
        return false;
    }
    unsigned char header[kReplyHeaderSize];
    if (!recvReply(handle, header, sizeof(header), deadline, owed, true, 0)) {
        if (owed.begun && owed.headerGot == 0) {
            // Nothing of it came: the whole reply is owed.
            owed.begun = false;
            ++owed.replies;
        }
        return false;
    }
    const std::uint32_t error = getWord(header);
    const std::uint32_t length = getWord(header + 4);
    if (error != 0) {
        return false;
    }
    if (length > outLen) {
        // A device that answers more than was asked for breaks the framing;
        // the handle is of no further use, so report the failure.
        return false;
    }
    if (length > 0 &&
        !recvReply(handle, static_cast<unsigned char*>(out), length, deadline, owed, false, 0)) {
        return false;
    }
    if (returned != nullptr) {
        *returned = length;
    }
    return true;
}

}  // namespace kvlink::driver
