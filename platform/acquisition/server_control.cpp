/*
 * Implements the tool side of the link to an acquisition server: connect() opens the device's Unix
 * seqpacket socket, checks that the peer runs as the same user, waits for a Hello carrying two
 * descriptors and maps them as the shared ring and this tool's slot page. Every request is
 * answered from the mapped ring, and publish() copies the tool's read position and flags into its
 * slot page so the server sees whether it is attached, wants events and how far it has read.
 * service() drains the socket into a queue of block end positions, and deliver() turns that queue
 * into listener events. After each handler it checks alive_, because a handler may destroy the
 * control.
 */
#include "platform/acquisition/server_control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include "platform/acquisition/device_selection.h"
#include "platform/acquisition/server_protocol.h"

namespace acqlink {
namespace {

// The scans of `block` from index `from` on, as a block of their own.
acq::CountBlock tail(const acq::CountBlock& block, int from) {
    // Scans are stored one after another with all channels of a scan together, so skipping `from`
    // scans skips from*channels values. For example, with 3 channels, 10 scans and from 4, the
    // result has 6 scans copied from value 12 on.
    acq::CountBlock out(block.channels(), block.scans() - from);
    const auto data = block.data();
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(from) * block.channels(), data.end(),
              out.data().begin());
    return out;
}

}  // namespace

std::unique_ptr<ServerControl> ServerControl::connect(int device, std::string& error, int timeoutMs,
                                                      bool* found) {
    bool ignored = false;
    // `ignored` is a local sink, so the code below can always write to `there` whether or not the
    // caller asked for it.
    bool& there = found != nullptr ? *found : ignored;
    there = false;
    const std::string dir = socketDirectory(false, &error);
    if (dir.empty()) {
        // A folder that is there but not private hides whether a server runs.
        there = errno != ENOENT;
        return nullptr;
    }
    const std::string path = socketPath(dir, device);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, hence >= here and size()+1 in the memcpy.
    if (path.size() >= sizeof addr.sun_path) {
        error = "the socket path is too long: " + path;
        return nullptr;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<ServerControl> c(new ServerControl);
    c->device_ = device;
    // Seqpacket keeps message boundaries. Non-blocking makes receiveMessage report Nothing instead
    // of waiting, so the loop below does the waiting with poll.
    c->socket_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (c->socket_ < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return nullptr;
    }
    if (::connect(c->socket_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // Nothing there, or what a killed server left: no server. A queue
        // that is full is a server that does not take tools.
        there = errno != ENOENT && errno != ECONNREFUSED;
        error = there ? "the acquisition server does not take tools (" +
                            std::string(std::strerror(errno)) + ")"
                      : "no acquisition server for device " + std::to_string(device) + " (" +
                            std::strerror(errno) + ")";
        return nullptr;
    }
    there = true;
    // `there` stays true here: a server exists, but it belongs to another user and is refused.
    if (peerUser(c->socket_) != static_cast<long>(::geteuid())) {
        error = "the server of device " + std::to_string(device) + " is not this user's";
        return nullptr;
    }
    // The Hello comes once the server has taken the connection; a server
    // that is stopped or still starting gets until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Message m{};
        Descriptors fds;
        const Received r = receiveMessage(c->socket_, m, fds);
        if (r == Received::Closed) {
            fds.close();
            error = "the acquisition server closed the connection";
            return nullptr;
        }
        if (r == Received::Message) {
            // A Hello is accepted only with both descriptors: the first is mapped as the ring, the
            // second as this tool's slot page.
            if (m.type != MessageType::Hello || fds.first < 0 || fds.second < 0) {
                fds.close();
                error = "the acquisition server refused the connection";
                return nullptr;
            }
            c->ring_ = RingReader::map(fds.first, error);
            if (c->ring_) {
                c->page_ = SlotPage::map(fds.second, error);
            }
            // The descriptors are closed on every path. If the ring fails to map, the page is not
            // tried and `error` keeps the ring's message.
            fds.close();
            if (!c->ring_ || !c->page_) {
                return nullptr;
            }
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            error = "the acquisition server did not answer";
            return nullptr;
        }
        // Each wait lasts at most 100 ms, so the deadline is checked at least that often. poll's
        // result is ignored because the next receive decides what happened.
        pollfd p{c->socket_, POLLIN, 0};
        (void)::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
    // This first publish writes read position 0 with no flags, since the tool is not attached yet.
    c->publish();
    return c;
}

// alive_ is cleared first so that service() or deliver(), if further up the stack in a handler
// that deleted this control, return without touching members. Clearing the flags tells the server
// this tool neither reads nor wants events before the socket closes.
ServerControl::~ServerControl() {
    *alive_ = false;
    if (page_) {
        page_->slot().flags.store(0);
    }
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

acq::Status ServerControl::usable() const {
    // The control becomes closed either when service() saw the socket end or when the server
    // marked the ring itself Closed.
    if (closed_ || ring_->state() == State::Closed) {
        return acq::Error::ServerClosed;
    }
    return {};
}

acq::Result<const ChannelEntry*> ServerControl::channel(int index) const {
    if (auto s = usable(); !s) {
        return s.error();
    }
    if (index < 0 || index >= ring_->channels()) {
        return acq::Error::NoSuchChannel;
    }
    // The pointer refers into the mapped ring, not to a copy.
    return &ring_->channel(index);
}

std::vector<acq::Scale> ServerControl::scales() const {
    // Gives one scale per channel in index order for toValues. Unlike the public requests, it does
    // not check usable().
    std::vector<acq::Scale> out;
    for (int c = 0; c < ring_->channels(); ++c) {
        out.push_back({ring_->channel(c).slope, ring_->channel(c).intercept});
    }
    return out;
}

void ServerControl::publish() {
    // The read position is stored before the flags.
    page_->slot().readPosition.store(readPosition_, std::memory_order_relaxed);
    page_->slot().flags.store((attached_ ? ClientSlot::kAttached : 0u) |
                              (attached_ && mode_ == 1 ? ClientSlot::kEvents : 0u));
}

void ServerControl::close() {
    closed_ = true;
    attached_ = false;
    // Blocks still queued raise no events after a close.
    blocks_.clear();
}

void ServerControl::service() {
    if (closed_) {
        return;
    }
    for (;;) {
        Message m{};
        Descriptors fds;
        const Received r = receiveMessage(socket_, m, fds);
        // Descriptors are closed at once, since only the Hello is expected to carry any.
        fds.close();
        if (r == Received::Nothing) {
            break;
        }
        if (r == Received::Closed) {
            // The server's end is gone: every later request fails.
            close();
            if (listener_ != nullptr) {
                listener_->onServerClosed();
            }
            return;
        }
        // A Block message carries the end position of the block. For example, with blockScans 100,
        // last 200, m.value 500 and a ring of 1000, ends 300 and 400 are queued before 500. When
        // the gap exceeds the ring, only 500 is queued and deliver() finds the reader lapped.
        if (m.type == MessageType::Block) {
            // The server drops what does not fit a tool's queue: the blocks
            // between the last one heard of and this one come from the ring,
            // still one event each.
            const auto block = static_cast<std::uint64_t>(ring_->blockScans());
            const auto ring = static_cast<std::uint64_t>(ring_->ringScans());
            const std::uint64_t last =
                blocks_.empty() ? std::max(delivered_, readPosition_) : blocks_.back();
            if (attached_ && mode_ == 1 && m.value > last + block && m.value - last <= ring) {
                for (std::uint64_t end = last + block; end < m.value; end += block) {
                    blocks_.push_back(end);
                }
            }
            blocks_.push_back(m.value);
        } else if (m.type == MessageType::Stopped || m.type == MessageType::Running) {
            // Blocks before the stop or the return come first.
            if (!deliver()) {
                return;
            }
            if (listener_ != nullptr) {
                // The shared flag outlives the control if the handler deletes it.
                const auto alive = alive_;
                if (m.type == MessageType::Stopped) {
                    listener_->onAcquisitionStopped();
                } else {
                    listener_->onAcquisitionRunning();
                }
                if (!*alive) {
                    return;
                }
            }
        }
    }
    (void)deliver();
}

bool ServerControl::deliver() {
    while (!blocks_.empty()) {
        std::uint64_t end = blocks_.front();
        blocks_.pop_front();
        // An end at or before delivered_ is a duplicate, which can come from fill-in blocks or a
        // mode switch. An end at or before readPosition_ was already read.
        if (!attached_ || mode_ != 1 || end <= delivered_ || end <= readPosition_) {
            continue;  // not wanted, from before this attach, or skipped
        }
        const std::uint64_t oldest = ring_->oldestAvailable();
        // overrunPending_ is set by a newest-block read the writer lapped while copying.
        if (overrunPending_ || readPosition_ < oldest) {
            // Lapped: what is still queued is as good as lost; go on with
            // the newest block.
            overrunPending_ = false;
            if (!blocks_.empty()) {
                end = std::max(end, blocks_.back());
                blocks_.clear();
            }
            const auto block = static_cast<std::uint64_t>(ring_->blockScans());
            // The reader jumps so that at most the newest block stays unread. For example, with
            // block 100, end 1500 and oldest 1200, the position becomes 1400. With oldest 1450 it
            // becomes 1450 and only 50 scans are left. With end 50 it becomes 0.
            readPosition_ = std::min(end, std::max(oldest, end > block ? end - block : 0));
            delivered_ = readPosition_;
            publish();
            if (listener_ != nullptr) {
                const auto alive = alive_;
                listener_->onDataOverrun();
                if (!*alive) {
                    return false;
                }
            }
            // If the tool is still attached in mode 1, onNewData for this block follows the
            // overrun event.
            if (!attached_ || mode_ != 1 || end <= readPosition_) {
                continue;  // the handler detached or went quiet, or nothing whole is left
            }
        }
        // delivered_ is set before the handler runs, so a newest-block read inside the handler
        // reaches the end of this block.
        delivered_ = end;
        if (listener_ != nullptr) {
            const auto alive = alive_;
            listener_->onNewData();
            if (!*alive) {
                return false;
            }
        }
    }
    return true;
}

acq::Status ServerControl::setDeviceSelection(std::string_view selection) {
    if (auto s = usable(); !s) {
        return s;
    }
    const acqsim::DeviceSelection parsed = acqsim::parseDeviceSelection(selection);
    // Only a selection naming this control's own device is accepted, and nothing changes state
    // either way.
    if (parsed.kind != acqsim::DeviceSelection::Kind::Device || parsed.device != device_) {
        // The acquisition is chosen once at start-up (choose.h).
        return acq::Error::InvalidArgument;
    }
    return {};
}

acq::Result<std::string> ServerControl::deviceString() {
    if (auto s = usable(); !s) {
        return s.error();
    }
    return ring_->shape().deviceString;
}

acq::Result<int> ServerControl::channelCount() {
    if (auto s = usable(); !s) {
        return s.error();
    }
    return ring_->channels();
}

acq::Result<double> ServerControl::sampleRate() {
    if (auto s = usable(); !s) {
        return s.error();
    }
    return ring_->shape().sampleRate;
}

acq::Result<std::int32_t> ServerControl::blockScans() {
    if (auto s = usable(); !s) {
        return s.error();
    }
    return ring_->blockScans();
}

acq::Status ServerControl::setDeliveryMode(int mode) {
    if (auto s = usable(); !s) {
        return s;
    }
    if (mode != 0 && mode != 1) {
        return acq::Error::InvalidArgument;
    }
    // A switch while attached raises delivered_ to what is produced: blocks before the switch
    // raise no events, and a mode-1 read right after the switch still covers those scans.
    if (mode != mode_ && attached_) {
        delivered_ = std::max(delivered_, ring_->produced());
    }
    mode_ = mode;
    publish();
    return {};
}

acq::Result<std::int32_t> ServerControl::modelNumber() {
    if (auto s = usable(); !s) {
        return s.error();
    }
    return ring_->shape().modelNumber;
}

acq::Result<double> ServerControl::rangeHigh(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    return acq::rangeHigh((*c)->slope, (*c)->intercept);
}

acq::Result<double> ServerControl::rangeLow(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    return acq::rangeLow((*c)->slope, (*c)->intercept);
}

acq::Result<double> ServerControl::currentValue(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    acq::CountBlock newest;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::uint64_t end = ring_->produced();
        if (end == 0) {
            return acq::engineeringValue(0, (*c)->slope, (*c)->intercept);
        }
        // copy returns the first scan it kept whole. If that equals end-1, the newest scan was
        // read intact; otherwise the writer overwrote it, and the loop retries with the new
        // production count, up to 8 times.
        if (ring_->copy(end - 1, end, newest) == end - 1) {
            return acq::engineeringValue(newest.at(index, 0), (*c)->slope, (*c)->intercept);
        }
    }
    return acq::Error::Failed;
}

acq::Result<double> ServerControl::slope(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    return (*c)->slope;
}

acq::Result<double> ServerControl::intercept(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    return (*c)->intercept;
}

acq::Result<std::int16_t> ServerControl::physicalChannel(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    return (*c)->physical;
}

acq::Result<std::string> ServerControl::unitName(int index) {
    auto c = channel(index);
    if (!c) {
        return c.error();
    }
    return std::string((*c)->unit);
}

acq::Status ServerControl::attach() {
    if (auto s = usable(); !s) {
        return s;
    }
    // Reading starts at what is produced now, so earlier scans are never returned. Attaching again
    // keeps the current position.
    if (!attached_) {
        attached_ = true;
        overrunPending_ = false;
        readPosition_ = ring_->produced();
        delivered_ = readPosition_;
        publish();
    }
    return {};
}

// Detaching works even on a closed control and only publishes the cleared flags.
acq::Status ServerControl::detach() {
    attached_ = false;
    if (page_) {
        publish();
    }
    return {};
}

acq::Status ServerControl::writeDigitalOutputs(std::int16_t value) {
    if (auto s = usable(); !s) {
        return s;
    }
    // The value goes into this tool's slot page; the server applies it in its own loop.
    page_->writeOutputs(value);
    return {};
}

acq::Result<acq::CountBlock> ServerControl::newestBlockCounts() {
    if (auto s = usable(); !s) {
        return s.error();
    }
    if (!attached_) {
        return acq::Error::NotAttached;
    }
    // In mode 1 the read stops at the block of the latest event; in mode 0 it goes to everything
    // produced. Taking the max with readPosition_ means the position never moves back.
    const std::uint64_t end = std::max(readPosition_, mode_ == 1 ? delivered_ : ring_->produced());
    acq::CountBlock block;
    // For example, with readPosition_ 1000, end 1500 and whole 1200, the tool gets the last 300
    // scans and the next event is an overrun.
    const std::uint64_t whole = ring_->copy(readPosition_, end, block);
    const std::uint64_t first = readPosition_;
    readPosition_ = end;
    publish();
    if (whole > first) {
        // Lapped while reading: only what stayed whole, and an overrun next.
        overrunPending_ = true;
        return tail(block, static_cast<int>(whole - first));
    }
    return block;
}

acq::Result<acq::ValueBlock> ServerControl::newestBlockValues() {
    auto counts = newestBlockCounts();
    if (!counts) {
        return counts.error();
    }
    return acq::toValues(*counts, scales());
}

acq::Result<acq::CountBlock> ServerControl::newestScansCounts(int count) {
    if (auto s = usable(); !s) {
        return s.error();
    }
    if (!attached_) {
        return acq::Error::NotAttached;
    }
    // count may be anything from 0 up to the ring's size in scans.
    if (count < 0 || count > ring_->ringScans()) {
        return acq::Error::InvalidArgument;
    }
    const auto n = static_cast<std::uint64_t>(count);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::uint64_t end = ring_->produced();
        // Scans before the first one read as zeros, as in the simulation.
        const std::uint64_t first = end > n ? end - n : 0;
        acq::CountBlock copied;
        if (ring_->copy(first, end, copied) != first) {
            continue;  // lapped while copying: take the newest again
        }
        // Every scan so far counts as read: the next newest-block read and
        // unreadScans() start after them.
        if (end > readPosition_) {
            readPosition_ = end;
            publish();
        }
        if (first + n == end) {
            return copied;
        }
        acq::CountBlock block(ring_->channels(), count);
        const auto d = copied.data();
        std::copy(d.begin(), d.end(), block.data().end() - static_cast<std::ptrdiff_t>(d.size()));
        return block;
    }
    return acq::Error::Failed;
}

acq::Result<std::int32_t> ServerControl::unreadScans() {
    if (auto s = usable(); !s) {
        return s.error();
    }
    if (!attached_) {
        return acq::Error::NotAttached;
    }
    // What the next newest-block read would return.
    const std::uint64_t end = std::max(readPosition_, mode_ == 1 ? delivered_ : ring_->produced());
    const std::uint64_t first = std::max(readPosition_, ring_->oldestAvailable());
    const std::uint64_t unread = end - std::min(first, end);
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(unread, std::numeric_limits<std::int32_t>::max()));
}

acq::Result<acq::ValueBlock> ServerControl::newestScansValues(int count) {
    // Same counts as newestScansCounts, and it moves the read position the same way, then converts
    // each channel with its slope and intercept.
    auto counts = newestScansCounts(count);
    if (!counts) {
        return counts.error();
    }
    return acq::toValues(*counts, scales());
}

}  // namespace acqlink
