#include "tests/support/smtp/loopback_smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace support {

namespace {

int loopbackListener(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

void sendText(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The address between "<" and ">".
std::string address(const std::string& line) {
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
        if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

LoopbackSmtpServer::LoopbackSmtpServer() {
    listener_ = loopbackListener(port_);
    if (listener_ >= 0) {
        thread_ = std::thread([this] { serve(); });
    }
}

LoopbackSmtpServer::~LoopbackSmtpServer() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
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
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
}

void LoopbackSmtpServer::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            converse(fd);
            ::close(fd);
        }
    }
}

void LoopbackSmtpServer::converse(int fd) {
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
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 100);
            if (stopping_) {
                return false;
            }
            if (ready <= 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return false;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    };
    sendText(fd, "220 localhost test SMTP\r\n");
    Message current;
    std::string line;
    while (readLine(line)) {
        if (startsWithNoCase(line, "EHLO")) {
            sendText(fd, "250-localhost\r\n250-8BITMIME\r\n250 SIZE 10000000\r\n");
        } else if (startsWithNoCase(line, "HELO")) {
            sendText(fd, "250 localhost\r\n");
        } else if (startsWithNoCase(line, "MAIL FROM:")) {
            current = Message{};
            current.mailFrom = address(line);
            sendText(fd, "250 OK\r\n");
        } else if (startsWithNoCase(line, "RCPT TO:")) {
            current.recipients.push_back(address(line));
            sendText(fd, "250 OK\r\n");
        } else if (startsWithNoCase(line, "DATA")) {
            sendText(fd, "354 End data with <CR><LF>.<CR><LF>\r\n");
            std::string data;
            std::string l;
            bool complete = false;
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
            if (!complete) {
                return;
            }
            current.data = std::move(data);
            {
                const std::lock_guard lock(mutex_);
                messages_.push_back(current);
            }
            arrived_.notify_all();
            sendText(fd, "250 OK queued\r\n");
        } else if (startsWithNoCase(line, "QUIT")) {
            sendText(fd, "221 Bye\r\n");
            return;
        } else if (startsWithNoCase(line, "RSET") || startsWithNoCase(line, "NOOP")) {
            sendText(fd, "250 OK\r\n");
        } else {
            sendText(fd, "502 Command not implemented\r\n");
        }
    }
}

int closedLoopbackPort() {
    int port = 0;
    const int fd = loopbackListener(port);
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

}  // namespace support
