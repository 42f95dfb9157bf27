/*
 * Finds the per-user socket of a device's acquisition server and exchanges fixed-size Message
 * structs over connected SOCK_SEQPACKET Unix sockets, with up to two descriptors carried as
 * SCM_RIGHTS ancillary data. socketDirectory and socketPath give the path a server listens on and
 * a tool connects to. sendMessage and receiveMessage move one Message per call without blocking.
 * Descriptors that arrive go into a Descriptors, which the caller then owns and must close.
 * peerUser and peerProcess read the kernel's credentials for the other end, so each side can check
 * who it is talking to.
 */
#include "platform/acquisition/server_protocol.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "common/settings/values.h"
#include "kvlink/src/private_folder.h"

namespace acqlink {
namespace {

// An empty variable counts as unset and falls through to the next one, ending at /tmp.
std::string runtimeBase() {
    for (const char* var : {"LUMBEX_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            return v;
        }
    }
    return "/tmp";
}

}  // namespace

// The effective uid is part of the folder name, so users who share one runtime base get separate
// folders; uid 1000 gives lumbex-acq-1000.
std::string socketDirectory(bool create, std::string* error, std::string* note) {
    return kv::privateFolder(runtimeBase(), "lumbex-acq-" + settings::integerText(::geteuid()),
                             create, note, error);
}

// Device 3 in directory D gives D/acqserver-3.sock.
std::string socketPath(const std::string& directory, int device) {
    return directory + "/acqserver-" + settings::integerText(device) + ".sock";
}

// Each closed slot is reset to -1, so a second call, or a call on a default Descriptors, closes
// nothing.
void Descriptors::close() {
    for (int* fd : {&first, &second}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

bool sendMessage(int socket, const Message& message, int fd, int second) {
    // iovec takes a non-const pointer; sendmsg only reads from it.
    iovec iov{const_cast<Message*>(&message), sizeof message};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    int fds[2] = {};
    std::size_t count = 0;
    for (const int f : {fd, second}) {
        if (f >= 0) {
            fds[count++] = f;
        }
    }
    // The buffer has room for two descriptors, but only the space for `count` of them is
    // announced; with one descriptor msg_controllen is CMSG_SPACE(4).
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
    // With no descriptors, msg_control stays null and no ancillary data is sent.
    if (count > 0) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * count);
    }
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE; MSG_DONTWAIT
        // makes a full queue fail at once.
        const ssize_t n = ::sendmsg(socket, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Only EINTR is retried; any other result short of the whole struct, including EAGAIN,
        // gives false.
        return n == static_cast<ssize_t>(sizeof message);
    }
}

Received receiveMessage(int socket, Message& message, Descriptors& fds) {
    // Clears the caller's old values so they are never taken as received descriptors.
    fds = {};
    iovec iov{&message, sizeof message};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Room for four descriptors, more than the two that are kept, so extra ones arrive here and
    // can be closed below.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = 0;
    do {
        // MSG_CMSG_CLOEXEC sets close-on-exec on received descriptors atomically.
        n = ::recvmsg(socket, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    // The ancillary data is walked before `n` is judged, so descriptors that came with a malformed
    // message are still taken over, and closed below.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            // cmsg_len of CMSG_LEN(8) gives two descriptors.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int received = -1;
                // memcpy because CMSG_DATA need not be int-aligned.
                std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
                if (fds.first < 0) {
                    fds.first = received;
                } else if (fds.second < 0) {
                    fds.second = received;
                } else {
                    ::close(received);  // never more than two are sent
                }
            }
        }
    }
    if (n < 0) {
        // Only "would block" means Nothing; every other error is reported as a closed connection.
        return errno == EAGAIN || errno == EWOULDBLOCK ? Received::Nothing : Received::Closed;
    }
    if (n == 0) {
        return Received::Closed;
    }
    // A short or truncated datagram loses its descriptors and reaches the caller as a Refused.
    if (n != static_cast<ssize_t>(sizeof message) || (msg.msg_flags & MSG_TRUNC) != 0) {
        fds.close();
        message.type = MessageType::Refused;  // not ours: treated as a refusal
    }
    return Received::Message;
}

long peerUser(int socket) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        // -1 marks failure, so callers can tell it apart from a real uid.
        return -1;
    }
    return static_cast<long>(cred.uid);
}

long peerProcess(int socket) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        // 0 marks failure; no peer process has pid 0.
        return 0;
    }
    return static_cast<long>(cred.pid);
}

}  // namespace acqlink
