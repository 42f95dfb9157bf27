#include "kvlink/src/driver.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

bool recvAll(int fd, unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::recv(fd, p, n, 0);
        if (k == 0) {
            return false;
        }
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
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int close(int handle) {
    if (handle < 0) {
        return 0;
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

    const std::lock_guard<std::mutex> lock(requestLock());
    if (!sendAll(handle, request.data(), request.size())) {
        return false;
    }
    unsigned char header[kReplyHeaderSize];
    if (!recvAll(handle, header, sizeof(header))) {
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
    if (length > 0 && !recvAll(handle, static_cast<unsigned char*>(out), length)) {
        return false;
    }
    if (returned != nullptr) {
        *returned = length;
    }
    return true;
}

}  // namespace kvlink::driver
