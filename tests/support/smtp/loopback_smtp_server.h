#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace support {

/// A small SMTP server for tests, on the loopback address only, at a port
/// the system picks. It answers EHLO/HELO, MAIL, RCPT, DATA (taking out the
/// dot-stuffing), RSET, NOOP and QUIT and accepts every message it is
/// allowed to. On request it offers STARTTLS with a certificate made when it
/// starts (its private key never leaves memory), wants a login, or holds
/// every session open until the test releases it; it can refuse the first
/// sessions (or all) with a chosen answer at a chosen step, and be down for
/// a while (connections refused). Each connection is served
/// at once on its own thread, and the server keeps its own record of every
/// session: the commands, whether each came encrypted, the logins, and all
/// bytes that arrived before encryption.
class LoopbackSmtpServer {
  public:
    /// Where a refusal is answered.
    enum class Stage { Greeting, Mail, Rcpt, DataEnd };
    struct Refusal {
        std::string reply;  ///< the whole answer line, "451 4.7.1 Try again later"
        Stage stage = Stage::Rcpt;
        std::size_t sessions = 0;  ///< the first this many connections
    };

    struct Options {
        /// Offer STARTTLS.
        bool startTls = false;
        /// The names the certificate is made for (subjectAltName form).
        std::string certificateNames = "DNS:localhost,IP:127.0.0.1";
        /// Not empty: offer AUTH PLAIN and LOGIN (also on a plain connection,
        /// as a careless server would) and take mail only after a login
        /// with this user and password.
        std::string user;
        std::string password;
        /// Hold each accepted connection, before the greeting, until
        /// release() lets it go.
        bool holdSessions = false;

        Options& withStartTls(std::string names = "DNS:localhost,IP:127.0.0.1") {
            startTls = true;
            certificateNames = std::move(names);
            return *this;
        }
        Options& withLogin(std::string u, std::string p) {
            user = std::move(u);
            password = std::move(p);
            return *this;
        }
        /// Answers of refusal, each for the first few connections.
        std::vector<Refusal> refusals;

        Options& holding() {
            holdSessions = true;
            return *this;
        }
        /// The first `sessions` connections get `reply` at `stage` instead
        /// of a yes (every connection by default).
        Options& refusing(std::string reply, Stage stage = Stage::Rcpt,
                          std::size_t sessions = static_cast<std::size_t>(-1)) {
            refusals.push_back({std::move(reply), stage, sessions});
            return *this;
        }
    };

    struct Message {
        std::string mailFrom;                 ///< the address inside MAIL FROM:<...>
        std::vector<std::string> recipients;  ///< the addresses of RCPT TO:<...>
        std::string data;                     ///< the message as sent, CR LF line ends
    };

    struct Command {
        std::string verb;  ///< the first word, in capitals ("EHLO", "AUTH", ...)
        bool encrypted = false;
    };
    struct Login {
        std::string user;
        std::string password;
        bool encrypted = false;
    };
    /// What one connection did, as the server saw it.
    struct Session {
        std::vector<Command> commands;
        std::vector<Login> logins;
        bool tls = false;              ///< the TLS handshake completed
        bool handshakeFailed = false;  ///< STARTTLS was asked for and the handshake failed
        std::string clearText;         ///< every byte received before encryption
    };

    LoopbackSmtpServer() : LoopbackSmtpServer(Options{}) {}
    explicit LoopbackSmtpServer(Options options);
    ~LoopbackSmtpServer();
    LoopbackSmtpServer(const LoopbackSmtpServer&) = delete;
    LoopbackSmtpServer& operator=(const LoopbackSmtpServer&) = delete;

    /// False when no socket could be opened or the certificate not made.
    bool running() const { return started_; }
    int port() const { return port_; }
    /// The server's certificate in PEM form (empty without STARTTLS): what
    /// a client is given to trust.
    const std::string& certificatePem() const { return certificatePem_; }

    /// The messages received so far.
    std::vector<Message> messages() const;
    /// Waits until `count` messages have come or `limit` has passed (the
    /// agent is a separate process: this waits for it, it times nothing).
    bool waitFor(std::size_t count, std::chrono::seconds limit) const;

    /// The sessions that have ended (a session ends at QUIT, before its
    /// reply, or when the client goes).
    std::vector<Session> sessions() const;
    bool waitForSessions(std::size_t count, std::chrono::seconds limit) const;

    /// Connections open now, and the most that were open at once.
    std::size_t openSessions() const;
    std::size_t peakSessions() const;
    /// Waits until `count` connections are open at once.
    bool waitForOpen(std::size_t count, std::chrono::seconds limit) const;
    /// Lets `count` more held sessions go on.
    void release(std::size_t count);

    /// Every connection accepted so far.
    std::size_t connections() const;
    /// Down: the port stops listening, so connections are refused; up
    /// again: it listens on the same port. Returns when it is so.
    void setDown(bool down);

  private:
    struct Tls;
    void serve();
    void converse(int fd, std::size_t index);
    void listenAgain();
    void endSession(Session& session, bool& ended);
    template <class Done>
    bool waitUntil(std::chrono::seconds limit, Done done) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, done);
    }

    Options options_;
    std::unique_ptr<Tls> tls_;
    std::string certificatePem_;
    int listener_ = -1;  ///< the serving thread's once it runs
    int port_ = 0;
    bool started_ = false;
    bool down_ = false;      ///< wanted (under mutex_)
    bool listening_ = true;  ///< as it is (under mutex_)
    std::size_t connections_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Message> messages_;
    std::vector<Session> sessions_;
    std::size_t open_ = 0;
    std::size_t peak_ = 0;
    std::size_t released_ = 0;
    std::vector<int> fds_;
    std::vector<std::thread> workers_;
    std::thread thread_;
};

/// A loopback port on which nothing listens (taken and given back).
int closedLoopbackPort();

}  // namespace support
