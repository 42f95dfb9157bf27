#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace support {

/// A small SMTP server for tests, on the loopback address only, at a port
/// the system picks. It answers EHLO/HELO, MAIL, RCPT, DATA (taking out the
/// dot-stuffing), RSET, NOOP and QUIT, offers no TLS and no login, accepts
/// every message and keeps it. One connection at a time; others wait in the
/// listen queue as they would at a busy server.
class LoopbackSmtpServer {
  public:
    struct Message {
        std::string mailFrom;                 ///< the address inside MAIL FROM:<...>
        std::vector<std::string> recipients;  ///< the addresses of RCPT TO:<...>
        std::string data;                     ///< the message as sent, CR LF line ends
    };

    LoopbackSmtpServer();
    ~LoopbackSmtpServer();
    LoopbackSmtpServer(const LoopbackSmtpServer&) = delete;
    LoopbackSmtpServer& operator=(const LoopbackSmtpServer&) = delete;

    /// False when no socket could be opened.
    bool running() const { return listener_ >= 0; }
    int port() const { return port_; }

    /// The messages received so far.
    std::vector<Message> messages() const;
    /// Waits until `count` messages have come or `limit` has passed (the
    /// agent is a separate process: this waits for it, it times nothing).
    bool waitFor(std::size_t count, std::chrono::seconds limit) const;

  private:
    void serve();
    void converse(int fd);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Message> messages_;
    std::thread thread_;
};

/// A loopback port on which nothing listens (taken and given back).
int closedLoopbackPort();

}  // namespace support
