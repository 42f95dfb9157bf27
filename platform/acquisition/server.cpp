/*
 * Serves one acquisition device to the user's tools over a Unix seqpacket socket and a shared
 * ring. start() claims the device's socket under a directory lock and creates the ring. runOnce(),
 * called repeatedly, drops ended tools, accepts new ones and applies output writes, then lets the
 * source produce blocks, which append() writes to the ring and announces. Each tool gets its own
 * slot page for its read position, flags and output word; stop(), restart() and faults set the
 * ring state and send Stopped or Running.
 */
#include "platform/acquisition/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "common/settings/values.h"
#include "platform/acquisition/device_selection.h"
#include "platform/acquisition/server_protocol.h"

namespace acqserver {
namespace {

std::string rateText(double v) {
    char buffer[64];
    // Up to ten significant digits without locale, e.g. 1000 or 3333.333333.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 10);
    return std::string(buffer, r.ptr);
}

// Four hex digits of the 16-bit pattern, so -1 gives 0xFFFF.
std::string hex4(std::int16_t v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto u = static_cast<std::uint16_t>(v);
    std::string out = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += digits[(u >> shift) & 0xF];
    }
    return out;
}

// The process name from /proc, or ? when it cannot be read or is empty.
std::string programOf(long pid) {
    std::ifstream in("/proc/" + settings::integerText(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "?" : name;
}

// The caller keeps the path shorter than sun_path, so the terminating zero fits.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// Held while a server looks at and takes over a device's socket, so that two
// servers starting at once cannot both decide the socket is theirs. Taken
// within a limit: a server stopped while it held the lock must not hold every
// later start of the user's servers.
class DirectoryLock {
  public:
    // Retries a non-blocking flock every 10 ms. An error other than busy or interrupted, or a
    // directory that cannot be opened, leaves the lock not held; closing the descriptor releases
    // the lock.
    explicit DirectoryLock(const std::string& dir)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)) {
        if (fd_ < 0) {
            return;
        }
        for (int i = 0; i < kLockTries; ++i) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                return;
            }
            ::usleep(10'000);
        }
    }
    ~DirectoryLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    bool held() const { return held_; }

  private:
    static constexpr int kLockTries = 300;  // three seconds
    int fd_;
    bool held_ = false;
};

// Whether a server answers on `addr`. The probe never waits: a server whose
// queue of new connections is full (stopped, or busy) still owns the socket.
bool serverAnswers(const sockaddr_un& addr) {
    // A refused connection, from a stale socket with no listener, or a missing path means no
    // server; EAGAIN is what a full backlog gives.
    const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        return false;
    }
    const int r = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const bool live = r == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(probe);
    return live;
}

}  // namespace

// A running source with one attached tool gives e.g. "sim | 1000 scans/s | 4 channels | running |
// 1 tools (1 attached), probe[42] lag 50 | outputs 0x0000"; a running source with a fault shows
// "stopped: " followed by the fault.
std::string Status::line() const {
    std::string out = source + " | " + rateText(sampleRate) + " scans/s | " +
                      settings::integerText(channels) + " channels | " +
                      (!running        ? std::string("stopped")
                       : fault.empty() ? std::string("running")
                                       : "stopped: " + fault) +
                      " | ";
    int attached = 0;
    for (const auto& t : tools) {
        attached += t.attached ? 1 : 0;
    }
    out += settings::integerText(static_cast<long long>(tools.size())) + " tools (" +
           settings::integerText(attached) + " attached)";
    for (const auto& t : tools) {
        out += ", " + t.program + "[" + settings::integerText(t.pid) + "]";
        out +=
            t.attached ? " lag " + settings::integerText(static_cast<long long>(t.lag)) : " idle";
    }
    out += " | outputs " + hex4(outputs);
    if (!note.empty()) {
        out += " | " + note;
    }
    return out;
}

std::unique_ptr<Server> Server::start(int device, std::unique_ptr<Source> source,
                                      std::string& error) {
    if (device < 0 || device > acqsim::DeviceSelection::kMaxDevice) {
        error = "device numbers run from 0 to 999";
        return nullptr;
    }
    std::string folderNote;
    const std::string dir = acqlink::socketDirectory(true, &error, &folderNote);
    if (dir.empty()) {
        return nullptr;
    }
    std::unique_ptr<Server> s(new Server);
    s->folderNote_ = folderNote;
    s->device_ = device;
    s->path_ = acqlink::socketPath(dir, device);
    // The >= leaves room for the terminating zero that addressOf copies.
    if (s->path_.size() >= sizeof(sockaddr_un{}.sun_path)) {
        error = "the socket path is too long: " + s->path_;
        return nullptr;
    }
    acqlink::RingSpec spec = source->spec();
    spec.deviceString = acqsim::composeDeviceString(
        spec.deviceString,
        acqsim::DeviceSelection{acqsim::DeviceSelection::Kind::Device, device, "acqsim.ini", false}
            .target());
    // The ring is named by effective user and device number, so each user's devices get separate
    // rings.
    s->ring_ = acqlink::RingWriter::create(
        spec,
        "lumbex-acq-" + settings::integerText(::geteuid()) + "-" + settings::integerText(device),
        error);
    if (!s->ring_) {
        return nullptr;
    }
    s->source_ = std::move(source);

    // Held until start() returns, over the probe, unlink and bind, so a second server starting at
    // the same moment waits and then finds this one answering.
    const DirectoryLock lock(dir);
    if (!lock.held()) {
        error = "another acquisition server of this user is starting and does not finish (" + dir +
                " stays locked)";
        return nullptr;
    }
    const sockaddr_un addr = addressOf(s->path_);
    {
        // A server that answers owns the device; a socket nobody answers on
        // is what a killed server left.
        if (serverAnswers(addr)) {
            error = "an acquisition server for device " + settings::integerText(device) +
                    " is already running";
            return nullptr;
        }
        ::unlink(s->path_.c_str());
    }
    s->listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The umask makes the socket file owner-only from the moment bind creates it; chmod repeats
    // 0600, and the backlog is 64.
    const mode_t old = ::umask(077);
    const bool bound =
        s->listen_ >= 0 &&
        ::bind(s->listen_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::chmod(s->path_.c_str(), 0600) != 0 || ::listen(s->listen_, 64) != 0) {
        error = "cannot listen on " + s->path_ + ": " + std::strerror(errno);
        // The socket file is removed only when this server created it.
        if (bound) {
            ::unlink(s->path_.c_str());
        }
        if (s->listen_ >= 0) {
            ::close(s->listen_);
            s->listen_ = -1;
        }
        return nullptr;
    }
    return s;
}

// The Closed state tells tools still mapping the ring that it has ended; the socket file goes with
// the listening socket.
Server::~Server() {
    if (ring_) {
        ring_->setState(acqlink::State::Closed);
    }
    if (listen_ >= 0) {
        ::unlink(path_.c_str());
        ::close(listen_);
    }
    for (auto& c : clients_) {
        ::close(c.socket);
    }
}

// Accepts until the non-blocking queue is empty. Connections from other users are closed without a
// message; when the slot limit is reached or a slot page cannot be made, the tool gets Refused.
void Server::accept() {
    for (;;) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (acqlink::peerUser(fd) != static_cast<long>(::geteuid())) {
            ::close(fd);
            continue;
        }
        std::string why;
        std::unique_ptr<acqlink::SlotPage> page;
        if (clients_.size() < static_cast<std::size_t>(acqlink::kMaxSlots)) {
            page = acqlink::SlotPage::create(why);
        }
        if (!page) {
            (void)acqlink::sendMessage(fd, {acqlink::MessageType::Refused, 0, 0});
            ::close(fd);
            continue;
        }
        Client c;
        c.socket = fd;
        c.pid = acqlink::peerProcess(fd);
        c.program = programOf(c.pid);
        // The tool starts reading at the current produced count, which the Hello also carries
        // along with the ring's read-only descriptor and the page's descriptor.
        page->slot().readPosition.store(ring_->produced());
        if (!acqlink::sendMessage(fd, {acqlink::MessageType::Hello, 0, ring_->produced()},
                                  ring_->readOnlyFd(), page->fd())) {
            ::close(fd);
            continue;
        }
        c.page = std::move(page);
        // A tool that joins while the server is stopped hears Stopped at once.
        if (!running_) {
            (void)acqlink::sendMessage(fd, {acqlink::MessageType::Stopped, 0, 0});
        }
        clients_.push_back(std::move(c));
    }
}

// Erasing shifts later clients down; runOnce visits indices from the top, so the shift never
// reaches one it has not checked yet.
void Server::drop(std::size_t index) {
    // What a tool that ended (or died) told the server goes with it.
    ::close(clients_[index].socket);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Writes the block to the ring, then sends Block with the new produced count; failed sends are
// ignored.
void Server::append(const acq::CountBlock& block) {
    if (faulted_) {
        // Scans again after a fault: the tools hear it before the scans.
        faulted_ = false;
        ring_->setState(acqlink::State::Running);
        notify(acqlink::MessageType::Running);
    }
    ring_->append(block.data().data(), block.scans());
    const acqlink::Message m{acqlink::MessageType::Block, 0, ring_->produced()};
    for (const auto& c : clients_) {
        // Only tools that asked for events; a tool too far behind to take
        // the message finds the scans (or its overrun) in the ring.
        if ((c.page->slot().flags.load() & acqlink::ClientSlot::kEvents) != 0) {
            (void)acqlink::sendMessage(c.socket, m);
        }
    }
}

// Goes to every tool, whether or not it asked for block events.
void Server::notify(acqlink::MessageType type) {
    for (const auto& c : clients_) {
        (void)acqlink::sendMessage(c.socket, {type, 0, 0});
    }
}

// In the poll set, fds[i] for i of 1 or more is clients_[i - 1], so drops run from the end, before
// accept() adds clients. While running, a finished source stops the server, and a new fault is
// announced once; faulted_ keeps later passes quiet until append() sees scans again.
void Server::runOnce(int timeoutMs) {
    std::vector<pollfd> fds;
    fds.push_back({listen_, POLLIN, 0});
    for (const auto& c : clients_) {
        fds.push_back({c.socket, POLLIN, 0});
    }
    const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready > 0) {
        // Tools send nothing: anything readable on a tool's socket is its end.
        for (std::size_t i = fds.size(); i-- > 1;) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char byte = 0;
                // A received byte leaves the tool connected; 0 is an orderly end, and any error
                // but EAGAIN or EINTR is a lost tool.
                const ssize_t n = ::recv(clients_[i - 1].socket, &byte, 1, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    drop(i - 1);
                }
            }
        }
        if ((fds[0].revents & POLLIN) != 0) {
            accept();
        }
    }
    applyOutputs();
    if (running_) {
        source_->produce([this](const acq::CountBlock& b) { append(b); });
        if (source_->finished()) {
            stop();
        } else if (!faulted_ && !source_->fault().empty()) {
            // A device that stalled or went: the tools stop as on Stop.
            faulted_ = true;
            ring_->setState(acqlink::State::Stopped);
            notify(acqlink::MessageType::Stopped);
        }
    }
}

// Only the low 16 bits of a slot's word count, so 0x1FFFF becomes 0xFFFF, which is -1. When
// several slots change in one pass, the last in client order wins, and the source is written once.
void Server::applyOutputs() {
    // Any tool may write the port; the last write seen wins.
    bool changed = false;
    for (auto& c : clients_) {
        const std::uint64_t outputs = c.page->slot().outputs.load();
        if (outputs != c.outputsSeen) {
            c.outputsSeen = outputs;
            outputs_ = static_cast<std::int16_t>(static_cast<std::uint16_t>(outputs & 0xFFFF));
            changed = true;
        }
    }
    if (changed) {
        source_->writeOutputs(outputs_);
    }
}

// After a fault the tools have already heard Stopped, so it is not sent again; the fault flag
// clears with the stop.
void Server::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    source_->stop();
    ring_->setState(acqlink::State::Stopped);
    if (!faulted_) {
        notify(acqlink::MessageType::Stopped);
    }
    faulted_ = false;
}

// running_ is set even when the source still faults; the ring then stays Stopped, and faulted_
// lets append() announce Running with the first scans.
void Server::restart() {
    if (running_) {
        return;
    }
    running_ = true;
    source_->restart();
    if (!source_->fault().empty()) {
        // Still failing: the tools stay stopped until scans come.
        faulted_ = true;
        return;
    }
    ring_->setState(acqlink::State::Running);
    notify(acqlink::MessageType::Running);
}

// The oldest read position among attached tools, or the produced count when none is attached.
std::uint64_t Server::slowestReader() const {
    std::uint64_t slowest = ring_->produced();
    for (const auto& c : clients_) {
        const acqlink::ClientSlot& slot = c.page->slot();
        if ((slot.flags.load() & acqlink::ClientSlot::kAttached) != 0) {
            slowest = std::min(slowest, slot.readPosition.load());
        }
    }
    return slowest;
}

Status Server::status() const {
    Status s;
    s.source = source_->description();
    s.note = source_->note();
    if (!folderNote_.empty()) {
        s.note = s.note.empty() ? folderNote_ : s.note + " | " + folderNote_;
    }
    s.sampleRate = source_->spec().sampleRate;
    s.channels = ring_->channels();
    s.running = running_;
    // A stopped server reports no fault, and a tool whose position is not behind the produced
    // count has a lag of 0.
    s.fault = running_ ? source_->fault() : std::string();
    s.produced = ring_->produced();
    s.outputs = outputs_;
    for (const auto& c : clients_) {
        const acqlink::ClientSlot& slot = c.page->slot();
        ToolStatus t;
        t.pid = c.pid;
        t.program = c.program;
        t.attached = (slot.flags.load() & acqlink::ClientSlot::kAttached) != 0;
        const std::uint64_t read = slot.readPosition.load();
        t.lag = read < s.produced ? s.produced - read : 0;
        s.tools.push_back(std::move(t));
    }
    return s;
}

}  // namespace acqserver
