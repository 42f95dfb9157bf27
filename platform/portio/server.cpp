/*
 * Turns the command line into device settings and runs a single-threaded loop that serves one
 * Device to every process connected over a Unix stream socket. serve builds the socket path from
 * the device number, opens the log and trace files, hands the Device callbacks that write to them
 * and read the pace files, and then binds through listenAt. Each round ppoll watches the listener
 * and every client; a client is read only while it has no reply waiting, and serveRequests cuts
 * complete requests out of its pending bytes, runs them through Device::control and queues one
 * reply at a time, which flush sends without blocking. A client whose reply makes no progress for
 * kStallLimit is dropped. A stop signal ends the loop, after which every socket and file is closed
 * and the socket path removed.
 */
#include "platform/portio/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "kvlink/src/driver.h"

namespace portio {
namespace {

using kvlink::driver::getWord;
using kvlink::driver::putWord;

// Splits "a,b,c" and parses each number within [lo, hi]; at most `max` values.
bool parseList(std::string_view text, std::int64_t lo, std::int64_t hi, std::size_t max,
               std::vector<std::int64_t>& out) {
    // Any field that does not parse, falls outside [lo, hi] or would be one value more than `max`
    // rejects the whole list; for example, with max 2, "1,2,3" fails at the third field because
    // out already holds two values.
    out.clear();
    while (true) {
        const auto comma = text.find(',');
        const auto v = parseNumber(text.substr(0, comma));
        if (!v || *v < lo || *v > hi || out.size() == max) {
            return false;
        }
        out.push_back(*v);
        if (comma == std::string_view::npos) {
            return true;
        }
        // Skips the comma so the next field starts right after it.
        text.remove_prefix(comma + 1);
    }
}

bool parseOne(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    const auto v = parseNumber(text);
    if (!v || *v < lo || *v > hi) {
        return false;
    }
    out = *v;
    return true;
}

// Written only by onSignal and tested by the loop in serve; volatile sig_atomic_t keeps the
// handler's store well defined.
volatile sig_atomic_t gStop = 0;

void onSignal(int) {
    gStop = 1;
}

// The context handed to the Device callbacks; a descriptor of -1 means that output is off.
struct Sinks {
    int log = -1;
    int trace = -1;
    std::vector<std::string> pacePaths;
};

// The number a pace file holds; 0 when it is missing or holds no number.
std::uint64_t readAllowance(const std::string& path) {
    // The file is opened and read afresh on every call, so a test can change the number while the
    // server runs.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char buf[32];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    std::uint64_t v = 0;
    // from_chars parses the leading digits, so "500\n" gives 500, while an empty file or text
    // without digits gives 0, which holds every sample back.
    if (n <= 0 || std::from_chars(buf, buf + n, v).ec != std::errc{}) {
        return 0;
    }
    return v;
}

void writeLine(int fd, const std::string& line) {
    if (fd < 0) {
        return;
    }
    // One write per line on an unbuffered descriptor: each line is on disk (in
    // the page cache) the moment the command has run.
    const std::string text = line + "\n";
    const char* p = text.data();
    std::size_t n = text.size();
    // Loops because write may take only part of the line; EINTR retries, and any other error drops
    // the rest of the line.
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
}

int openSink(const std::string& path) {
    if (path.empty()) {
        return -1;
    }
    // O_TRUNC empties a file left from an earlier run, and O_APPEND makes every write land at the
    // current end.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
}

// A client's input is held up to one request of the largest size; what it
// sends beyond stays in its socket until its requests are served.
constexpr std::size_t kInputLimit =
    kvlink::driver::kRequestHeaderSize + kvlink::driver::kMaxTransfer;
// A client whose reply waits this long without a byte taken is dropped: a
// client that does not read never holds up the others.
constexpr auto kStallLimit = std::chrono::seconds(2);

using SteadyTime = std::chrono::steady_clock::time_point;

// One per accepted connection; its slot in `clients` matches slot i + 1 in the poll array built
// for each round.
struct Client {
    int fd;
    std::vector<std::uint8_t> pending;  ///< requests received, not yet served
    std::vector<std::uint8_t> out;      ///< reply bytes not yet sent
    SteadyTime stuckSince{};            ///< when `out` last made no progress
};

// Sends what the socket takes of the client's reply without waiting. False
// on a broken connection.
bool flush(Client& client, SteadyTime now) {
    // MSG_NOSIGNAL turns a peer that has closed into an error return here instead of a SIGPIPE
    // that would end the process.
    std::size_t done = 0;
    while (done < client.out.size()) {
        const ssize_t k =
            ::send(client.fd, client.out.data() + done, client.out.size() - done, MSG_NOSIGNAL);
        if (k >= 0) {
            done += static_cast<std::size_t>(k);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        break;
    }
    // The clock restarts only when bytes went out or nothing was left to send, so a client that
    // takes nothing keeps its old timestamp and ages towards the drop.
    if (done > 0 || client.out.empty()) {
        client.stuckSince = now;
    }
    client.out.erase(client.out.begin(), client.out.begin() + static_cast<std::ptrdiff_t>(done));
    return true;
}

// Handles the complete requests in the client's buffer, one reply at a time:
// the next request waits until the reply before it is sent. False drops
// the client.
bool serveRequests(Client& client, Device& device, SteadyTime now) {
    using namespace kvlink::driver;
    // Loops only while no reply is queued, so a client gets at most one reply in flight and its
    // later requests wait in `pending`.
    while (client.out.empty() && client.pending.size() >= kRequestHeaderSize) {
        // The request header holds the control code, the input length and the caller's output size
        // as words at offsets 0, 4 and 8.
        const std::uint32_t code = getWord(client.pending.data());
        const std::uint32_t inLen = getWord(client.pending.data() + 4);
        const std::uint32_t outLen = getWord(client.pending.data() + 8);
        // pending never grows past kInputLimit, the header plus kMaxTransfer, so a longer input
        // could never arrive in full; such a client is dropped instead of waiting forever.
        if (inLen > kMaxTransfer || outLen > kMaxTransfer) {
            return false;
        }
        // The body is still incomplete, so the request waits for more input.
        if (client.pending.size() < kRequestHeaderSize + inLen) {
            return true;
        }
        const std::span<const std::uint8_t> in(client.pending.data() + kRequestHeaderSize, inLen);
        const ControlResult result = device.control(code, in, outLen);
        // The reply header starts zeroed: status word 0 at offset 0 and the result length at
        // offset 4.
        client.out.assign(kReplyHeaderSize, 0);
        // A result longer than the caller's output size is answered like a refusal, with EIO in
        // the status word and no data.
        if (result && result->size() <= outLen) {
            putWord(client.out.data() + 4, static_cast<std::uint32_t>(result->size()));
            client.out.insert(client.out.end(), result->begin(), result->end());
        } else {
            putWord(client.out.data(), EIO);
        }
        // The request is removed only after control has run, because `in` points into `pending`
        // and erasing first would leave it dangling.
        client.pending.erase(
            client.pending.begin(),
            client.pending.begin() + static_cast<std::ptrdiff_t>(kRequestHeaderSize + inLen));
        // Sends right away; when the socket takes the whole reply, `out` is empty again and the
        // loop goes on to the next request.
        if (!flush(client, now)) {
            return false;
        }
    }
    return true;
}

// Binds the listening socket, taking over the path only from a dead server.
int listenAt(const std::string& path) {
    sockaddr_un addr{};
    // sun_path needs room for the path and its terminating NUL.
    if (path.size() >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "kvdevsim: socket path too long: %s\n", path.c_str());
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    struct stat st {};
    // An entry that is not a socket is refused rather than unlinked, so a wrong path never deletes
    // a file.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            std::fprintf(stderr, "kvdevsim: %s exists and is not a socket\n", path.c_str());
            return -1;
        }
        // A connect that succeeds means another server is listening there; one that fails marks a
        // socket left by a dead server, which is removed so bind can reuse the path.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&addr),
                                                  sizeof(addr)) == 0;
        if (probe >= 0) {
            ::close(probe);
        }
        if (live) {
            std::fprintf(stderr, "kvdevsim: the device is already served at %s\n", path.c_str());
            return -1;
        }
        ::unlink(path.c_str());
    }

    // Non-blocking, so the accept4 loop in serve stops with EAGAIN once every waiting connection
    // has been taken.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("kvdevsim: socket");
        return -1;
    }
    // The socket is the user's own: nobody else may drive the device.
    const mode_t old = ::umask(077);
    // The socket file is created under the 077 umask, giving no permissions to group or others;
    // the old umask is restored straight away.
    const int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    // Up to 16 connections may wait in the backlog between rounds of the loop.
    if (rc != 0 || ::listen(fd, 16) != 0) {
        std::fprintf(stderr, "kvdevsim: cannot listen at %s: %s\n", path.c_str(),
                     std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string usage() {
    return "usage: kvdevsim [options] <device-number>\n"
           "  --log FILE            one line per device command: CMD <command> <parameters>\n"
           "  --trace FILE          one line per driver request\n"
           "  --model N             model code (info block word 0)\n"
           "  --serial N            serial number\n"
           "  --caltime N           last calibration time, seconds since 1970\n"
           "  --rev B2,B3           revision bytes 2 and 3 of the info block\n"
           "  --rev-word N          revision word\n"
           "  --dsp N               DSP program word\n"
           "  --mux B0,...,B15      mux table bytes\n"
           "  --digin N             digital input word\n"
           "  --analog V0,...,V15   analog readings by channel\n"
           "  --busy N              polls answered busy after each command\n"
           "  --port N              port address in the driver information\n"
           "  --trigger-state N     trigger state byte of the status block\n"
           "  --output-block W0,...,W5  words of the output block\n"
           "  --ramp R0,...,R15     per-scan step of each channel's scanned signal\n"
           "  --scan-rate N         scans per second while scanning (0: as fast as read)\n"
           "  --fifo N              samples held for reading before the oldest are lost\n"
           "  --pace FILE           hand out no more samples in all than the number in FILE\n"
           "                        (read at every request; missing: none); given more than\n"
           "                        once, the smallest number counts\n"
           "Numbers are decimal or 0x-prefixed hexadecimal.\n";
}

// Arguments without a leading "--" are the device number, which must appear exactly once and lie
// in 0 to 99; everything else is an option with a value.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
    Options o;
    bool haveNumber = false;
    std::vector<std::int64_t> list;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        if (name.rfind("--", 0) != 0) {
            std::int64_t n = 0;
            if (haveNumber || !parseOne(name, 0, 99, n)) {
                error = "unexpected argument '" + name + "' (device numbers are 0 to 99)";
                return std::nullopt;
            }
            o.deviceNumber = static_cast<std::uint32_t>(n);
            haveNumber = true;
            continue;
        }
        // Accepts both "--name=value" and "--name value"; in the second form the next argument is
        // always taken as the value, even one that starts with "--".
        const auto eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = "option " + name + " needs a value";
            return std::nullopt;
        }
        std::int64_t n = 0;
        bool ok = true;
        auto& s = o.settings;
        if (name == "--log") {
            o.logPath = value;
        } else if (name == "--pace") {
            o.pacePaths.push_back(value);
        } else if (name == "--trace") {
            o.tracePath = value;
        } else if (name == "--model") {
            ok = parseOne(value, 0, 0xFFFF, n);
            s.modelCode = static_cast<std::uint16_t>(n);
        } else if (name == "--serial") {
            ok = parseOne(value, 0, 0xFFFFFFFF, n);
            s.serialNumber = static_cast<std::uint32_t>(n);
        } else if (name == "--caltime") {
            ok = parseOne(value, 0, 0xFFFFFFFF, n);
            s.calibrationTime = static_cast<std::uint32_t>(n);
        } else if (name == "--rev") {
            // Exactly two bytes are required: parseList rejects a third, and the size check
            // rejects a single one.
            ok = parseList(value, 0, 0xFF, 2, list) && list.size() == 2;
            if (ok) {
                s.revisionByte2 = static_cast<std::uint8_t>(list[0]);
                s.revisionByte3 = static_cast<std::uint8_t>(list[1]);
            }
        } else if (name == "--rev-word") {
            ok = parseOne(value, 0, 0xFFFF, n);
            s.revisionWord = static_cast<std::uint16_t>(n);
        } else if (name == "--dsp") {
            ok = parseOne(value, 0, 0xFFFF, n);
            s.dspWord = static_cast<std::uint16_t>(n);
        } else if (name == "--mux") {
            // A shorter list fills the table from the start and leaves the rest zero; "--mux 1,2"
            // gives 1, 2 and fourteen zeros.
            ok = parseList(value, 0, 0xFF, 16, list);
            if (ok) {
                s.muxTable.fill(0);
                for (std::size_t k = 0; k < list.size(); ++k) {
                    s.muxTable[k] = static_cast<std::uint8_t>(list[k]);
                }
            }
        } else if (name == "--digin") {
            ok = parseOne(value, 0, 0xFFFF, n);
            s.digitalInput = static_cast<std::uint16_t>(n);
        } else if (name == "--analog") {
            // Negative readings are stored as their 16-bit two's complement, so -5 becomes 0xFFFB
            // (65531).
            ok = parseList(value, -32768, 0xFFFF, 16, list);
            if (ok) {
                s.analogReadings.fill(0);
                for (std::size_t k = 0; k < list.size(); ++k) {
                    s.analogReadings[k] = static_cast<std::uint16_t>(list[k]);
                }
            }
        } else if (name == "--busy") {
            ok = parseOne(value, 0, 0xFFFFFFFF, n);
            s.busyPolls = static_cast<std::uint32_t>(n);
        } else if (name == "--port") {
            ok = parseOne(value, 0, 0xFFFFFFFF, n);
            s.portAddress = static_cast<std::uint32_t>(n);
        } else if (name == "--trigger-state") {
            ok = parseOne(value, 0, 0xFF, n);
            s.triggerState = static_cast<std::uint8_t>(n);
        } else if (name == "--output-block") {
            ok = parseList(value, 0, 0xFFFF, 6, list);
            if (ok) {
                s.outputBlock.fill(0);
                for (std::size_t k = 0; k < list.size(); ++k) {
                    s.outputBlock[k] = static_cast<std::uint16_t>(list[k]);
                }
            }
        } else if (name == "--ramp") {
            // The same signed range as the readings: a negative step wraps each scan, so -1 lowers
            // the channel by one per scan.
            ok = parseList(value, -32768, 0xFFFF, 16, list);
            if (ok) {
                s.ramps.fill(0);
                for (std::size_t k = 0; k < list.size(); ++k) {
                    s.ramps[k] = static_cast<std::uint16_t>(list[k]);
                }
            }
        } else if (name == "--scan-rate") {
            // Only whole scans per second can be given, although the setting is a double.
            ok = parseOne(value, 0, 100'000'000, n);
            s.scanRate = static_cast<double>(n);
        } else if (name == "--fifo") {
            // At least one sample is always held for the scan-data command.
            ok = parseOne(value, 1, 0x7FFFFFFF, n);
            s.fifoSamples = static_cast<std::uint32_t>(n);
        } else {
            error = "unknown option " + name;
            return std::nullopt;
        }
        if (!ok) {
            error = "bad value '" + value + "' for " + name;
            return std::nullopt;
        }
    }
    if (!haveNumber) {
        error = "missing device number";
        return std::nullopt;
    }
    return o;
}

// Nothing is served until the parent folders exist, the log files are open, the signal mask is set
// and the socket is bound; an early failure returns 1 before the ready line is printed.
int serve(const Options& options) {
    char number[16];
    std::snprintf(number, sizeof(number), "%u", options.deviceNumber);
    const std::string path = kvlink::driver::socketPath(std::string("\\\\.\\WRTdev") + number);
    if (const auto slash = path.rfind('/'); slash != std::string::npos) {
        // The user's private folder of the sockets (made here when missing).
        const std::string dir = path.substr(0, slash);
        const std::string fallback = kv::fallbackBase();
        // mkdir makes only one level, so the fallback base is created first when the socket folder
        // lies inside it.
        if (!fallback.empty() && dir.rfind(fallback + "/", 0) == 0) {
            ::mkdir(fallback.c_str(), 0700);
        }
        ::mkdir(dir.c_str(), 0700);
    }

    Sinks sinks;
    sinks.log = openSink(options.logPath);
    sinks.trace = openSink(options.tracePath);
    // A path that was given but could not be opened stops the program, and errno still holds the
    // reason from that failed open.
    if ((!options.logPath.empty() && sinks.log < 0) ||
        (!options.tracePath.empty() && sinks.trace < 0)) {
        std::fprintf(stderr, "kvdevsim: cannot open the log: %s\n", std::strerror(errno));
        return 1;
    }
    DeviceSinks deviceSinks;
    deviceSinks.context = &sinks;
    // The lambdas capture nothing, so they convert to the plain function pointers DeviceSinks
    // holds; `sinks` outlives `device`, which keeps the context pointer valid.
    deviceSinks.log = [](void* c, const std::string& line) {
        writeLine(static_cast<Sinks*>(c)->log, line);
    };
    deviceSinks.trace = [](void* c, const std::string& line) {
        writeLine(static_cast<Sinks*>(c)->trace, line);
    };
    sinks.pacePaths = options.pacePaths;
    if (!sinks.pacePaths.empty()) {
        // Installed only when pace files were given, so without them the Device sees a null
        // allowance and is not limited; with several files the smallest number wins and a missing
        // one counts as 0.
        deviceSinks.allowance = [](void* c) {
            std::uint64_t least = UINT64_MAX;
            for (const std::string& path : static_cast<Sinks*>(c)->pacePaths) {
                least = std::min(least, readAllowance(path));
            }
            return least;
        };
    }
    Device device(options.settings, deviceSinks);

    // Stop signals are blocked except inside ppoll, so none is lost between
    // the check of the flag and the wait.
    sigset_t stopSignals, waitMask;
    // The handler is installed before the signals are blocked, so a signal that arrives at any
    // point sets gStop.
    sigemptyset(&stopSignals);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&stopSignals, sig);
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
    ::sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        sigdelset(&waitMask, sig);
    }

    // Listening starts only after the signals are in place, so the ready line that follows means
    // the socket already accepts connections.
    const int listener = listenAt(path);
    if (listener < 0) {
        return 1;
    }
    std::printf("kvdevsim: device %u at %s\n", options.deviceNumber, path.c_str());
    std::fflush(stdout);

    std::vector<Client> clients;
    std::vector<pollfd> fds;
    // One reusable 64 KiB buffer serves every recv in the loop.
    std::vector<std::uint8_t> chunk(65536);
    while (gStop == 0) {
        fds.clear();
        fds.push_back({listener, POLLIN, 0});
        // A client with a reply unsent is asked only to take it; the nearest
        // time one of them is due to be dropped bounds the wait.
        std::optional<SteadyTime> due;
        for (const Client& c : clients) {
            const bool replying = !c.out.empty();
            fds.push_back({c.fd, static_cast<short>(replying ? POLLOUT : POLLIN), 0});
            if (replying) {
                const SteadyTime drop = c.stuckSince + kStallLimit;
                due = due ? std::min(*due, drop) : drop;
            }
        }
        // With no reply waiting the timeout pointer is null and ppoll waits until a socket is
        // ready or a signal arrives; a reply stuck since 0.5 s ago sets the wait to 1.5 s.
        timespec wait{};
        if (due) {
            const auto left = std::max(std::chrono::nanoseconds(0),
                                       std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           *due - std::chrono::steady_clock::now()));
            wait.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
        }
        const int n = ::ppoll(fds.data(), fds.size(), due ? &wait : nullptr, &waitMask);
        if (n < 0) {
            // A stop signal interrupts ppoll with EINTR, and the loop condition then sees gStop
            // set.
            if (errno == EINTR) {
                continue;
            }
            std::perror("kvdevsim: poll");
            break;
        }
        const SteadyTime now = std::chrono::steady_clock::now();
        if ((fds[0].revents & POLLIN) != 0) {
            while (true) {
                // Accepts until the queue is empty; each new client starts its stall clock now.
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) {
                    break;
                }
                clients.push_back({fd, {}, {}, now});
            }
        }
        // Clients accepted just now are not in `fds`; they are polled next round.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            // The index mapping holds because new clients are appended after `fds` was built and
            // closed ones are removed only after this loop.
            Client& c = clients[i - 1];
            bool keep = true;
            if (fds[i].revents != 0) {
                if (!c.out.empty()) {
                    // A client with a reply pending is only written to; an error or hang-up on its
                    // socket drops it.
                    keep = (fds[i].revents & (POLLERR | POLLHUP)) == 0 && flush(c, now);
                } else {
                    // Reads up to kInputLimit buffered bytes; `room` caps each recv so pending
                    // never exceeds that limit.
                    while (c.pending.size() < kInputLimit) {
                        const std::size_t room =
                            std::min(chunk.size(), kInputLimit - c.pending.size());
                        const ssize_t k = ::recv(c.fd, chunk.data(), room, 0);
                        if (k > 0) {
                            c.pending.insert(c.pending.end(), chunk.begin(), chunk.begin() + k);
                            continue;
                        }
                        if (k < 0 && errno == EINTR) {
                            continue;
                        }
                        // recv returning 0 is an orderly close; the client is marked for removal,
                        // but the requests already buffered are still served below.
                        if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                            keep = false;
                        }
                        break;
                    }
                }
                // Requests that came before a hang-up are still carried out.
                if (!serveRequests(c, device, now)) {
                    keep = false;
                }
            }
            // Checked even when the socket reported nothing, so the ppoll timeout is what drops a
            // client that takes no bytes.
            if (keep && !c.out.empty() && now - c.stuckSince >= kStallLimit) {
                keep = false;  // it does not read its replies
            }
            if (!keep) {
                ::close(c.fd);
                // Marked with -1 and removed after the loop, so the client indexes stay aligned
                // with `fds` for the rest of the round.
                c.fd = -1;
            }
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    }

    for (const Client& c : clients) {
        ::close(c.fd);
    }
    ::close(listener);
    ::unlink(path.c_str());
    if (sinks.log >= 0) {
        ::close(sinks.log);
    }
    if (sinks.trace >= 0) {
        ::close(sinks.trace);
    }
    return 0;
}

}  // namespace portio
