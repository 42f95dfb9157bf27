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
// handed the shared ring (a file descriptor) and its slot number in a Hello;
// after that the server sends one Block message per block appended, to tools
// attached in delivery mode 1, Stopped when the acquisition stops and Running
// when it scans again after a stop. The
// end of the connection is the server's end: a tool sees it as soon as the
// server process is gone, however it ended. Tools send nothing: what they
// read and write goes through the ring.

enum class MessageType : std::uint32_t {
    Hello = 1,
    Block = 2,
    Stopped = 3,
    Refused = 4,
    Running = 5
};

struct Message {
    MessageType type;
    std::uint32_t slot;   ///< Hello: the tool's slot
    std::uint64_t value;  ///< Block: the scan total after the block
};

/// The directory of the servers' sockets ("" when no usable one: it exists
/// but belongs to someone else or others may enter it). `create` makes it.
std::string socketDirectory(bool create, std::string* error = nullptr);

/// The socket of the server of `device` in `directory`.
std::string socketPath(const std::string& directory, int device);

/// Sends one message on a connected SOCK_SEQPACKET socket without waiting;
/// false when it could not go (the peer's queue is full or it has gone).
/// `fd` >= 0 travels with it.
bool sendMessage(int socket, const Message& message, int fd = -1);

/// Result of receiveMessage.
enum class Received { Message, Nothing, Closed };

/// Takes one message without waiting. A descriptor that came with it is
/// stored in `fd` (else -1); the caller owns it.
Received receiveMessage(int socket, Message& message, int& fd);

/// The user id of the peer of a connected Unix socket; -1 when unknown.
long peerUser(int socket);
/// The process id of the peer; 0 when unknown.
long peerProcess(int socket);

}  // namespace acqlink
