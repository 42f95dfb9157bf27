#pragma once

#include <cstdint>
#include <string>

namespace acqlink {

// How a tool finds the acquisition server of a device and what they say to
// each other. The server listens on a Unix socket named per user and device
// number in a directory only the user can enter:
//
//     <runtime>/lumbex-acq-<uid>/acqserver-<device>.sock   (mode 0600)
//
// <runtime> is $LUMBEX_RUNTIME_DIR, else $XDG_RUNTIME_DIR, else /tmp. Each
// side checks that the other runs as the same user. A tool that connects is
// handed two descriptors in a Hello: the shared ring, read-only, and its own
// page (shared_ring.h);
// after that the server sends one Block message per block appended, to tools
// attached in delivery mode 1, Stopped when the acquisition stops and Running
// when it scans again after a stop. The
// end of the connection is the server's end: a tool sees it as soon as the
// server process is gone, however it ended. Tools send nothing: what they
// read and write goes through their own page.

enum class MessageType : std::uint32_t {
    Hello = 1,
    Block = 2,
    Stopped = 3,
    Refused = 4,
    Running = 5
};

struct Message {
    MessageType type;
    std::uint32_t reserved;
    std::uint64_t value;  ///< Block: the scan total after the block
};

/// The directory of the servers' sockets ("" when no usable one: it is
/// missing, or the user's but others may enter it). `create` makes it. When
/// another user took its place in the runtime directory, the user's folder
/// of that name under ~/.lumbex-run is used and `note` says so.
std::string socketDirectory(bool create, std::string* error = nullptr, std::string* note = nullptr);

/// The socket of the server of `device` in `directory`.
std::string socketPath(const std::string& directory, int device);

/// Sends one message on a connected SOCK_SEQPACKET socket without waiting;
/// false when it could not go (the peer's queue is full or it has gone).
/// The descriptors `fd` and `second` that are >= 0 travel with it.
bool sendMessage(int socket, const Message& message, int fd = -1, int second = -1);

/// Result of receiveMessage.
enum class Received { Message, Nothing, Closed };

/// Descriptors that came with a message (-1: none); the receiver owns them.
struct Descriptors {
    int first = -1;
    int second = -1;
    void close();
};

/// Takes one message without waiting; the descriptors that came with it (at
/// most two are kept, the rest closed) are stored in `fds`.
Received receiveMessage(int socket, Message& message, Descriptors& fds);

/// The user id of the peer of a connected Unix socket; -1 when unknown.
long peerUser(int socket);
/// The process id of the peer; 0 when unknown.
long peerProcess(int socket);

}  // namespace acqlink
