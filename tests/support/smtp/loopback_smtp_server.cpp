/*
 * Runs a test SMTP server on the loopback address. The constructor can build a TLS context with a
 * fresh self-signed certificate, then opens the listener and starts serve on its own thread. serve
 * accepts connections and starts one worker per connection, which runs converse: that reads the
 * SMTP commands line by line, records them in a Session and stores each accepted Message. The
 * shared state (messages, sessions, counters, down_/listening_, released_, fds_) is kept under
 * mutex_, and changed_ is notified after each change so the wait methods, setDown and held
 * sessions wake. The destructor sets stopping_, shuts the sockets down and joins every thread.
 */
#include "tests/support/smtp/loopback_smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstring>

namespace support {

namespace {

// A listening socket on `port` (0: one the system picks, written back).
int loopbackListener(int& port) {
    // SOCK_CLOEXEC keeps the socket from being inherited by a process the test starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // SO_REUSEADDR lets listenAgain bind the same port again soon after it was closed.
    const int yes = 1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A port of 0 asks the system to pick one.
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // getsockname reads the bound address back, which gives the port the system picked.
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// The address between "<" and ">".
std::string address(const std::string& line) {
    // "MAIL FROM:<a@b>" gives "a@b". The '>' is searched for from the '<' on, and a line missing
    // either one gives an empty address.
    const auto a = line.find('<');
    const auto b = line.find('>', a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos) {
        return {};
    }
    return line.substr(a + 1, b - a - 1);
}

bool startsWithNoCase(const std::string& line, std::string_view word) {
    if (line.size() < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        // Only the line is upper-cased, so `word` must be given in capitals. "ehlo x" matches
        // "EHLO", and so does any line that merely begins with it.
        if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) {
            return false;
        }
    }
    return true;
}

std::string verbOf(const std::string& line) {
    // A line without a space is taken whole as its verb.
    std::string verb = line.substr(0, line.find(' '));
    for (char& c : verb) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return verb;
}

// Base64 text decoded; nothing sensible for text that is not Base64.
std::string fromBase64(const std::string& text) {
    // EVP_DecodeBlock works only on whole groups of four characters.
    if (text.empty() || text.size() % 4 != 0) {
        return {};
    }
    // Each group of four characters yields at most three bytes.
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return {};
    }
    // EVP_DecodeBlock counts the padding as output bytes. A last group ending in "==" gives n = 3
    // with 2 of them padding, so 1 byte remains. The text has at least four characters here, so
    // end() - 2 stays inside it.
    const auto padding = static_cast<std::size_t>(std::count(text.end() - 2, text.end(), '='));
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

}  // namespace

/// The server's side of TLS: a key pair and a self-signed certificate made
/// for this server alone.
struct LoopbackSmtpServer::Tls {
    // The context is owned here. SSL_CTX_free accepts null, so a failed make leaves nothing to
    // free.
    SSL_CTX* context = nullptr;
    ~Tls() { SSL_CTX_free(context); }

    // The certificate in PEM form; empty when it could not be made.
    std::string make(const std::string& names) {
        // The key and certificate are freed at the end either way; the context takes its own
        // references to them when they are set on it.
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        std::string pem;
        // On any failure pem stays empty, and the constructor then stops without listening.
        if (key != nullptr && cert != nullptr && sign(cert, key, names)) {
            context = SSL_CTX_new(TLS_server_method());
            if (context != nullptr && SSL_CTX_use_certificate(context, cert) == 1 &&
                SSL_CTX_use_PrivateKey(context, key) == 1) {
                BIO* bio = BIO_new(BIO_s_mem());
                if (bio != nullptr && PEM_write_bio_X509(bio, cert) == 1) {
                    char* data = nullptr;
                    // The memory BIO's data is not NUL-terminated and belongs to the BIO, so its n
                    // bytes are copied before BIO_free.
                    const long n = BIO_get_mem_data(bio, &data);
                    pem.assign(data, static_cast<std::size_t>(n));
                }
                BIO_free(bio);
            }
        }
        X509_free(cert);
        EVP_PKEY_free(key);
        return pem;
    }

    static bool sign(X509* cert, EVP_PKEY* key, const std::string& names) {
        unsigned char serial[8];
        if (RAND_bytes(serial, sizeof serial) != 1) {
            return false;
        }
        // Clearing the top bit keeps the random 8-byte serial positive as an ASN.1 integer.
        serial[0] &= 0x7f;
        BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
        const bool serialSet = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
        BN_free(bn);
        X509_NAME* name = X509_get_subject_name(cert);
        // Version value 2 means an X.509 v3 certificate. It is valid from one hour ago to 24 hours
        // ahead, with CN localhost. The issuer is set to the subject, which makes it self-signed.
        if (!serialSet || X509_set_version(cert, 2) != 1 ||
            X509_gmtime_adj(X509_getm_notBefore(cert), -3600) == nullptr ||
            X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600) == nullptr ||
            X509_set_pubkey(cert, key) != 1 ||
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                                       0) != 1 ||
            X509_set_issuer_name(cert, name) != 1) {
            return false;
        }
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // The certificate is passed as both issuer and subject, so the "hash" key identifier is
        // taken from its own key.
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        const std::pair<int, std::string> extensions[] = {
            {NID_basic_constraints, "critical,CA:TRUE"},
            {NID_key_usage, "critical,digitalSignature,keyCertSign"},
            {NID_ext_key_usage, "serverAuth"},
            {NID_subject_key_identifier, "hash"},
            {NID_subject_alt_name, names},
        };
        for (const auto& [nid, value] : extensions) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
            const bool added = ext != nullptr && X509_add_ext(cert, ext, -1) == 1;
            // X509_add_ext stores a copy, so each extension is freed whether or not it was added.
            X509_EXTENSION_free(ext);
            if (!added) {
                return false;
            }
        }
        return X509_sign(cert, key, EVP_sha256()) > 0;
    }
};

// When the certificate cannot be made, this returns before any socket or thread exists, so
// running() stays false.
LoopbackSmtpServer::LoopbackSmtpServer(Options options) : options_(std::move(options)) {
    if (options_.startTls) {
        tls_ = std::make_unique<Tls>();
        certificatePem_ = tls_->make(options_.certificateNames);
        if (certificatePem_.empty()) {
            return;
        }
    }
    // port_ is 0 here, so the system picks the port and it is written back.
    listener_ = loopbackListener(port_);
    started_ = listener_ >= 0;
    if (listener_ >= 0) {
        thread_ = std::thread([this] {
            // A client that goes while the server writes must not end the
            // test: SIGPIPE stays with these threads, writes fail instead.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            serve();
        });
    }
}

// stopping_ is set and every connection is shut down under the lock, so workers blocked in poll or
// read return. shutdown is used rather than close because each worker closes its own descriptor.
LoopbackSmtpServer::~LoopbackSmtpServer() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const int fd : fds_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    // Wakes sessions still held in converse and any caller waiting in setDown.
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    // Workers are joined only after the serving thread has stopped, so none is added while they
    // are joined.
    for (std::thread& worker : workers_) {
        worker.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

std::vector<LoopbackSmtpServer::Message> LoopbackSmtpServer::messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
}

bool LoopbackSmtpServer::waitFor(std::size_t count, std::chrono::seconds limit) const {
    // wait_for evaluates the condition with mutex_ held, and it is checked again on each notify of
    // changed_.
    return waitUntil(limit, [&] { return messages_.size() >= count; });
}

std::vector<LoopbackSmtpServer::Session> LoopbackSmtpServer::sessions() const {
    const std::lock_guard lock(mutex_);
    return sessions_;
}

bool LoopbackSmtpServer::waitForSessions(std::size_t count, std::chrono::seconds limit) const {
    return waitUntil(limit, [&] { return sessions_.size() >= count; });
}

std::size_t LoopbackSmtpServer::openSessions() const {
    const std::lock_guard lock(mutex_);
    return open_;
}

std::size_t LoopbackSmtpServer::peakSessions() const {
    const std::lock_guard lock(mutex_);
    return peak_;
}

bool LoopbackSmtpServer::waitForOpen(std::size_t count, std::chrono::seconds limit) const {
    return waitUntil(limit, [&] { return open_ >= count; });
}

void LoopbackSmtpServer::release(std::size_t count) {
    {
        const std::lock_guard lock(mutex_);
        released_ += count;
    }
    changed_.notify_all();
}

std::size_t LoopbackSmtpServer::connections() const {
    const std::lock_guard lock(mutex_);
    return connections_;
}

// Blocks until the serving thread has acted on the new wish. setDown(true) returns once listening_
// is false, setDown(false) once it is true again, or at stop.
void LoopbackSmtpServer::setDown(bool down) {
    std::unique_lock lock(mutex_);
    down_ = down;
    changed_.wait(lock, [&] { return stopping_ || listening_ != down_; });
}

void LoopbackSmtpServer::listenAgain() {
    // The same port again; it was this server's a moment ago.
    for (int i = 0; i < 200 && listener_ < 0 && !stopping_; ++i) {
        // A copy is passed because loopbackListener writes the bound port back into its argument.
        int port = port_;
        listener_ = loopbackListener(port);
        if (listener_ < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void LoopbackSmtpServer::serve() {
    while (!stopping_) {
        bool down = false;
        {
            const std::lock_guard lock(mutex_);
            down = down_;
        }
        // Acts only when the wished state and the listener differ: closing the listener makes new
        // connections be refused.
        if (down != (listener_ < 0)) {
            if (down) {
                ::close(listener_);
                listener_ = -1;
            } else {
                listenAgain();
            }
            {
                const std::lock_guard lock(mutex_);
                // Published under the lock and notified, which is what lets setDown return.
                listening_ = listener_ >= 0;
            }
            changed_.notify_all();
        }
        if (listener_ < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd p{listener_, POLLIN, 0};
        // The 50 ms timeout makes the loop check stopping_ and down_ regularly.
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::size_t index = 0;
        {
            // Counted as open from the moment it is accepted.
            const std::lock_guard lock(mutex_);
            // Kept in fds_ so the destructor can shut the connection down.
            fds_.push_back(fd);
            peak_ = std::max(peak_, ++open_);
            // index is the 0-based order of acceptance that refusals compare against: with
            // sessions = 2, connections 0 and 1 are refused.
            index = connections_++;
        }
        changed_.notify_all();
        // The worker takes its descriptor out of fds_ before closing it, so the destructor never
        // shuts down a closed descriptor.
        workers_.emplace_back([this, fd, index] {
            converse(fd, index);
            {
                const std::lock_guard lock(mutex_);
                fds_.erase(std::find(fds_.begin(), fds_.end(), fd));
            }
            ::close(fd);
        });
    }
}

void LoopbackSmtpServer::endSession(Session& session, bool& ended) {
    // A session can end twice, at QUIT and again in Cleanup; the flag makes it count once in
    // sessions_ and open_.
    if (ended) {
        return;
    }
    ended = true;
    {
        const std::lock_guard lock(mutex_);
        sessions_.push_back(std::move(session));
        --open_;
    }
    changed_.notify_all();
}

void LoopbackSmtpServer::converse(int fd, std::size_t index) {
    Session session;
    bool ended = false;
    SSL* ssl = nullptr;
    // Cleanup runs on every return from converse. It records the session if QUIT did not, then
    // shuts TLS down.
    struct Cleanup {
        LoopbackSmtpServer* server;
        Session& session;
        bool& ended;
        SSL*& ssl;
        ~Cleanup() {
            server->endSession(session, ended);
            if (ssl != nullptr) {
                SSL_shutdown(ssl);
                SSL_free(ssl);
            }
        }
    } cleanup{this, session, ended, ssl};

    // A held session waits before its greeting. Each release(n) lets n sessions through, one unit
    // of released_ each.
    if (options_.holdSessions) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || released_ > 0; });
        // At stop the session ends without a greeting; Cleanup still records it.
        if (stopping_) {
            return;
        }
        --released_;
    }

    // Loops because a write may take only part of the text, and gives up quietly on error.
    // MSG_NOSIGNAL keeps a departed client from raising SIGPIPE.
    const auto sendText = [&](std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ssl != nullptr
                                  ? SSL_write(ssl, text.data(), static_cast<int>(text.size()))
                                  : ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    };
    std::string buffer;
    // One line without its CR LF; false when the client went or the server stops.
    const auto readLine = [&](std::string& line) {
        while (true) {
            const auto end = buffer.find("\r\n");
            if (end != std::string::npos) {
                line = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                return true;
            }
            // Bytes OpenSSL has already decrypted and holds are not visible to poll on the socket,
            // so poll is skipped while SSL_pending reports some.
            if (ssl == nullptr || SSL_pending(ssl) == 0) {
                pollfd p{fd, POLLIN, 0};
                // The 100 ms timeout lets a blocked read notice stopping_.
                const int ready = ::poll(&p, 1, 100);
                if (stopping_) {
                    return false;
                }
                if (ready <= 0) {
                    continue;
                }
            }
            char chunk[4096];
            const ssize_t n = ssl != nullptr ? SSL_read(ssl, chunk, sizeof chunk)
                                             : ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return false;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            // Only bytes read before TLS go into clearText.
            if (ssl == nullptr) {
                session.clearText.append(chunk, static_cast<std::size_t>(n));
            }
        }
    };
    const bool wantsLogin = !options_.user.empty();
    bool loggedIn = false;
    const auto login = [&](const std::string& user, const std::string& password) {
        session.logins.push_back({user, password, ssl != nullptr});
        // Each attempt replaces the state, so a failed later login undoes an earlier success.
        loggedIn = user == options_.user && password == options_.password;
        sendText(loggedIn ? "235 2.7.0 Authentication successful\r\n"
                          : "535 5.7.8 Authentication credentials invalid\r\n");
    };

    // The refusal this session gives at `stage`, if any.
    const auto refusal = [&](Stage stage) -> const std::string* {
        for (const Refusal& r : options_.refusals) {
            if (r.stage == stage && index < r.sessions) {
                return &r.reply;
            }
        }
        return nullptr;
    };
    // A refusal at the greeting ends the connection right after its reply.
    if (const std::string* no = refusal(Stage::Greeting)) {
        sendText(*no + "\r\n");
        return;
    }
    sendText("220 localhost test SMTP\r\n");
    Message current;
    std::string line;
    while (readLine(line)) {
        session.commands.push_back({verbOf(line), ssl != nullptr});
        if (startsWithNoCase(line, "EHLO")) {
            std::string reply = "250-localhost\r\n250-8BITMIME\r\n";
            // STARTTLS is offered, and accepted below, only before encryption. A second STARTTLS
            // falls through to 502.
            if (tls_ && ssl == nullptr) {
                reply += "250-STARTTLS\r\n";
            }
            if (wantsLogin) {
                reply += "250-AUTH PLAIN LOGIN\r\n";
            }
            sendText(reply + "250 SIZE 10000000\r\n");
        } else if (startsWithNoCase(line, "HELO")) {
            sendText("250 localhost\r\n");
        } else if (tls_ && ssl == nullptr && startsWithNoCase(line, "STARTTLS")) {
            // Whatever the client sent after the command is thrown away, as
            // it must be: it came unencrypted.
            buffer.clear();
            sendText("220 2.0.0 Ready to start TLS\r\n");
            // The handshake runs on the same socket, and SSL_accept blocks until it finishes.
            ssl = SSL_new(tls_->context);
            if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
                // A failed handshake ends the session.
                session.handshakeFailed = true;
                SSL_free(ssl);
                ssl = nullptr;
                return;
            }
            session.tls = true;
            // A login made before encryption no longer counts after it.
            loggedIn = false;
        } else if (wantsLogin && startsWithNoCase(line, "AUTH PLAIN")) {
            // "AUTH PLAIN " is 11 characters; anything after it is the initial response. Without
            // one, a 334 prompt asks for it on the next line.
            std::string response = line.size() > 11 ? line.substr(11) : std::string();
            if (response.empty()) {
                sendText("334 \r\n");
                if (!readLine(response)) {
                    return;
                }
            }
            // authorisation id NUL user NUL password
            const std::string decoded = fromBase64(response);
            // "\0user\0pass" gives user "user" and password "pass"; the part before the first NUL
            // is ignored.
            const auto first = decoded.find('\0');
            const auto second = first == std::string::npos ? first : decoded.find('\0', first + 1);
            // With fewer than two NULs, the reply is 501 and the session goes on.
            if (second == std::string::npos) {
                sendText("501 5.5.2 Cannot decode the response\r\n");
                continue;
            }
            login(decoded.substr(first + 1, second - first - 1), decoded.substr(second + 1));
        } else if (wantsLogin && startsWithNoCase(line, "AUTH LOGIN")) {
            // A user name sent after "AUTH LOGIN " is used; otherwise it is asked for. User and
            // password are each Base64, and text that cannot be decoded becomes empty.
            std::string user = line.size() > 11 ? line.substr(11) : std::string();
            std::string password;
            if (user.empty()) {
                sendText("334 VXNlcm5hbWU6\r\n");
                if (!readLine(user)) {
                    return;
                }
            }
            sendText("334 UGFzc3dvcmQ6\r\n");
            if (!readLine(password)) {
                return;
            }
            login(fromBase64(user), fromBase64(password));
        } else if (startsWithNoCase(line, "MAIL FROM:")) {
            // A login is required only when the options set a user.
            if (wantsLogin && !loggedIn) {
                sendText("530 5.7.0 Authentication required\r\n");
                continue;
            }
            if (const std::string* no = refusal(Stage::Mail)) {
                sendText(*no + "\r\n");
                continue;
            }
            // MAIL starts a fresh message and drops the recipients of any earlier one.
            current = Message{};
            current.mailFrom = address(line);
            sendText("250 OK\r\n");
        } else if (startsWithNoCase(line, "RCPT TO:")) {
            if (const std::string* no = refusal(Stage::Rcpt)) {
                sendText(*no + "\r\n");
                continue;
            }
            current.recipients.push_back(address(line));
            sendText("250 OK\r\n");
        } else if (startsWithNoCase(line, "DATA")) {
            sendText("354 End data with <CR><LF>.<CR><LF>\r\n");
            std::string data;
            std::string l;
            bool complete = false;
            // Reads up to a lone "." line. One leading dot is removed from each other line, so
            // "..x" is stored as ".x".
            while (readLine(l)) {
                if (l == ".") {
                    complete = true;
                    break;
                }
                if (!l.empty() && l.front() == '.') {
                    l.erase(0, 1);
                }
                data += l + "\r\n";
            }
            // A client that goes before the final "." leaves no message.
            if (!complete) {
                return;
            }
            // A DataEnd refusal comes after the whole message was read, and that message is not
            // stored.
            if (const std::string* no = refusal(Stage::DataEnd)) {
                sendText(*no + "\r\n");
                continue;
            }
            current.data = std::move(data);
            {
                const std::lock_guard lock(mutex_);
                messages_.push_back(current);
            }
            changed_.notify_all();
            sendText("250 OK queued\r\n");
        } else if (startsWithNoCase(line, "QUIT")) {
            // The session counts as ended before the client hears the
            // reply, so a client that goes on to start another is never
            // seen overlapping with itself.
            endSession(session, ended);
            sendText("221 Bye\r\n");
            return;
        } else if (startsWithNoCase(line, "RSET") || startsWithNoCase(line, "NOOP")) {
            sendText("250 OK\r\n");
        } else {
            // Also answers AUTH when no login is wanted and STARTTLS when it is not offered.
            sendText("502 Command not implemented\r\n");
        }
    }
}

// Binds a port the system picks and closes it at once, so nothing listens there when it is
// returned. Returns 0 when no socket could be opened.
int closedLoopbackPort() {
    int port = 0;
    const int fd = loopbackListener(port);
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

}  // namespace support
