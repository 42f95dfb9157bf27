// dynosim: a dynamometer controller on a pseudo-terminal. It prints the
// terminal's path (put it in LUMBEX_COM<n> to make it port n), answers the
// read command with "S<speed>T<torque><L|R>" lines from the profiles given
// on its command line, logs every other line it receives (the
// initialisation commands), and takes commands on its standard input to
// change how it answers.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/dynosim/profile.h"

namespace {

constexpr const char* kUsage =
    "usage: dynosim [--speed PROFILE] [--torque PROFILE] [--read COMMAND]\n"
    "               [--mode answer|silent|garbage|half] [--tick SECONDS]\n"
    "               [--seed N] [--log FILE]\n"
    "PROFILE: constant:V | ramp:FROM:TO:SECONDS | sine:MID:AMPLITUDE:PERIOD\n"
    "         (defaults: speed constant:1500, torque constant:-12.5)\n"
    "COMMAND: the read command, <cr> and <lf> standing for CR and LF (default OD<cr>)\n"
    "--tick: each answer moves the profiles on by SECONDS instead of following the clock\n"
    "Standard input takes one command per line: answer, silent, garbage, half, quit.\n";

// Answer sends each reply line, Silent sends nothing, Garbage sends random bytes, and Half sends
// each line in two pieces over two read commands.
enum class Mode { Answer, Silent, Garbage, Half };

// The signal handler and the quit command set it, and the main loop checks it on each pass; poll's
// 200 ms timeout limits how long a stop can wait to be seen.
volatile sig_atomic_t stopRequested = 0;

void onSignal(int) {
    stopRequested = 1;
}

// Shared by --mode and the standard-input commands; an unknown name gives nullopt, so the caller
// can reject it.
std::optional<Mode> modeNamed(std::string_view name) {
    if (name == "answer") {
        return Mode::Answer;
    }
    if (name == "silent") {
        return Mode::Silent;
    }
    if (name == "garbage") {
        return Mode::Garbage;
    }
    if (name == "half") {
        return Mode::Half;
    }
    return std::nullopt;
}

// Only the exact four-character forms are replaced, case included, and any other text is copied as
// it is, so "OD<cr>" gives the three bytes O, D, CR. The i += 3 plus the loop's own step skips the
// whole escape.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 4) == "<cr>") {
            out += '\r';
            i += 3;
        } else if (text.substr(i, 4) == "<lf>") {
            out += '\n';
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Received bytes as a log shows them: CR and LF as their escapes, other
// control and non-ASCII bytes as <xx>.
std::string printable(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r') {
            out += "<cr>";
        } else if (c == '\n') {
            out += "<lf>";
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02x>", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Keeps state across reads from the terminal. input_ gathers bytes until they form a read command
// or a line, so a command split over two reads is still recognised. pending_ holds the second half
// of a line in Half mode, and answers_ counts the answers that moved the profiles on.
class Simulator {
  public:
    Simulator(dynosim::Profile speed, dynosim::Profile torque, std::string read, Mode mode,
              double tick, unsigned seed, std::FILE* log)
        : speed_(speed),
          torque_(torque),
          read_(std::move(read)),
          mode_(mode),
          tick_(tick),
          random_(seed),
          log_(log),
          start_(std::chrono::steady_clock::now()) {}

    void setMode(Mode mode) {
        mode_ = mode;
        // A half line left over from Half mode is not sent after a switch to another mode.
        pending_.clear();
    }

    /// Bytes from the tool; returns the bytes to send back.
    std::string receive(std::string_view bytes) {
        // Each loop pass consumes one thing from the front of the buffer: a read command, which is
        // answered, or a line, which is logged. Otherwise it waits for more bytes. With the read
        // command "OD\r", the input "OD\rOD\r" gives two answers in one return.
        input_.append(bytes);
        std::string out;
        while (!input_.empty()) {
            // The read command is tested before line ends, because the command itself can contain
            // a CR that would otherwise end a logged line. It is matched only at the very front of
            // the buffer, so any bytes before it are first consumed as a line.
            if (!read_.empty() && input_.compare(0, read_.size(), read_) == 0) {
                input_.erase(0, read_.size());
                if (!pollSeen_) {
                    pollSeen_ = true;
                    // Only the first read command is logged; later ones would flood the log.
                    logLine("read command " + printable(read_));
                }
                out += answer();
                continue;
            }
            // A CR LF pair counts as one line end, and a lone CR or a lone LF also ends a line.
            const std::size_t end = input_.find_first_of("\r\n");
            if (end != std::string::npos) {
                std::size_t through = end + 1;
                // A CR that is the last byte in the buffer is taken alone, so an LF that arrives
                // in the next read is logged as a line of its own.
                if (input_[end] == '\r' && through < input_.size() && input_[through] == '\n') {
                    ++through;
                }
                logLine("received " + printable(std::string_view(input_).substr(0, through)));
                input_.erase(0, through);
                continue;
            }
            // The buffer is kept while it could still grow into the read command or while it is
            // under 4096 bytes. Past that, with no line end and no read command, it is dropped
            // whole, which limits how much memory a stream without line ends can take.
            if (read_.compare(0, input_.size(), input_) == 0 || input_.size() < 4096) {
                break;  // the start of a read command or of a line: wait for more
            }
            logLine("dropped " + std::to_string(input_.size()) + " bytes without a line end");
            input_.clear();
        }
        return out;
    }

  private:
    void logLine(const std::string& text) {
        // Flushed after each line so that the log can be read while the simulator runs.
        std::fprintf(log_, "dynosim: %s\n", text.c_str());
        std::fflush(log_);
    }

    double now() {
        // With --tick, time is the number of answers so far times the tick, so a run gives the
        // same values whatever the timing. answer reads the time before counting, so the first
        // answer is at 0 and the second at one tick.
        if (tick_ > 0) {
            return static_cast<double>(answers_) * tick_;
        }
        // Otherwise the time is the seconds since the Simulator was built.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

    std::string answer() {
        // Sending the rest of a half line does not move time on and does not count as an answer.
        if (mode_ == Mode::Half && !pending_.empty()) {
            // The rest of the line whose first half went last time.
            std::string rest;
            rest.swap(pending_);
            return rest;
        }
        const double t = now();
        ++answers_;
        const std::string line = dynosim::replyLine(speed_.at(t), torque_.at(t));
        switch (mode_) {
            case Mode::Answer:
                return line;
            case Mode::Silent:
                return {};
            case Mode::Half: {
                // Every answer is half a line: the first half of a new line
                // now, the rest of it at the next read command.
                const std::size_t half = (line.size() + 1) / 2;
                pending_ = line.substr(half);
                return line.substr(0, half);
            }
            // Sends 1 to 64 bytes. Every third byte, starting with the first, is any of the 256
            // values; the rest come from kAlphabet. Each draw uses random_, which is seeded by
            // --seed.
            case Mode::Garbage: {
                using namespace std::string_view_literals;
                // The sv suffix makes the view's length cover every character up to the closing
                // quote, including the embedded zero byte, which a plain C string would end at.
                static constexpr std::string_view kAlphabet = "ST LR.-+e0123456789\r\n,\0\xff"sv;
                std::uniform_int_distribution<int> length(1, 64);
                std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
                std::uniform_int_distribution<int> byte(0, 255);
                std::string noise;
                const int n = length(random_);
                for (int i = 0; i < n; ++i) {
                    noise +=
                        (i % 3 == 0) ? static_cast<char>(byte(random_)) : kAlphabet[pick(random_)];
                }
                return noise;
            }
        }
        return {};
    }

    dynosim::Profile speed_;
    dynosim::Profile torque_;
    std::string read_;
    Mode mode_;
    double tick_;
    std::mt19937 random_;
    std::FILE* log_;
    std::chrono::steady_clock::time_point start_;
    std::string input_;
    std::string pending_;
    long long answers_ = 0;
    bool pollSeen_ = false;
};

// cfmakeraw turns off echo, line editing and CR/LF translation on the terminal, so bytes pass
// through unchanged in both directions.
bool makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return false;
    }
    cfmakeraw(&t);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// A short write goes on with the bytes that are left, and an interrupted write is tried again; any
// other failure, including a full buffer on the non-blocking master, drops the rest.
void writeAll(int fd, std::string_view bytes) {
    // The master is non-blocking: what the terminal cannot take now is lost,
    // as it would be on a line nobody reads.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // These defaults are the ones kUsage gives.
    dynosim::Profile speed{dynosim::Profile::Kind::Constant, 1500, 0, 1};
    dynosim::Profile torque{dynosim::Profile::Kind::Constant, -12.5, 0, 1};
    std::string read = "OD\r";
    Mode mode = Mode::Answer;
    double tick = 0;
    unsigned seed = 1;
    const char* logPath = nullptr;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Every option except --help takes a value, so this check comes before the option is
        // looked at.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "dynosim: %s needs a value\n%s", argv[i], kUsage);
            return 2;
        }
        // The value is taken here, so argv[i - 1] is the option name when the error is reported.
        const std::string_view value = argv[++i];
        bool ok = true;
        if (arg == "--speed" || arg == "--torque") {
            const auto p = dynosim::parseProfile(value);
            ok = p.has_value();
            if (ok) {
                (arg == "--speed" ? speed : torque) = *p;
            }
        } else if (arg == "--read") {
            read = unescape(value);
        } else if (arg == "--mode") {
            const auto m = modeNamed(value);
            ok = m.has_value();
            if (ok) {
                mode = *m;
            }
        } else if (arg == "--tick") {
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), tick);
            // The whole text must be a number, and it must not be negative; 0 keeps the answers on
            // the clock.
            ok = ec == std::errc() && end == value.data() + value.size() && tick >= 0;
        } else if (arg == "--seed") {
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
            ok = ec == std::errc() && end == value.data() + value.size();
        } else if (arg == "--log") {
            // argv lives until main returns, so keeping the pointer is enough.
            logPath = argv[i];
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "dynosim: bad option %s %s\n%s", argv[i - 1], argv[i], kUsage);
            return 2;
        }
    }

    // The log goes to standard error unless --log names a file, which is opened for appending.
    std::FILE* log = stderr;
    if (logPath != nullptr) {
        log = std::fopen(logPath, "a");
        if (log == nullptr) {
            std::fprintf(stderr, "dynosim: cannot open %s: %s\n", logPath, std::strerror(errno));
            return 1;
        }
    }

    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. grantpt and
    // unlockpt must succeed before the terminal's path can be opened.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "dynosim: no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const char* path = ptsname(master);
    // Holding the terminal open keeps it alive between the tool's opens and
    // closes; raw mode keeps the answers from being echoed back or changed.
    const int held = path != nullptr ? ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (held < 0 || !makeRaw(held)) {
        std::fprintf(stderr, "dynosim: cannot set up %s: %s\n", path ? path : "the terminal",
                     std::strerror(errno));
        return 1;
    }
    (void)fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    // No SA_RESTART flag is set, so a signal interrupts poll with EINTR, and the loop sees the
    // flag at once, closes both descriptors and returns 0.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Ignoring SIGPIPE turns a failing write into an error return rather than ending the process.
    signal(SIGPIPE, SIG_IGN);

    // Flushed at once so that a parent reading standard output through a pipe gets the path before
    // any answers.
    std::printf("%s\n", path);
    std::fflush(stdout);

    Simulator sim(speed, torque, read, mode, tick, seed, log);
    std::string commands;
    bool stdinOpen = true;
    while (!stopRequested) {
        pollfd fds[2] = {{master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Once standard input has closed, only the master is polled.
        const int n = ::poll(fds, stdinOpen ? 2 : 1, 200);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents & POLLIN) {
            char buf[4096];
            // Each read takes at most 4096 bytes, and its answers are written back before the next
            // poll.
            const ssize_t got = ::read(master, buf, sizeof buf);
            if (got > 0) {
                writeAll(master, sim.receive(std::string_view(buf, static_cast<std::size_t>(got))));
            }
        }
        // POLLHUP is checked as well, so a closed standard input is seen; read then returns 0 and
        // standard input is no longer polled.
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buf[256];
            const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            if (got <= 0) {
                stdinOpen = false;  // no more commands; keep answering
                continue;
            }
            commands.append(buf, static_cast<std::size_t>(got));
            std::size_t nl;
            // Commands are buffered until a newline. Trailing CRs and spaces are trimmed, so "half
            // \r" gives "half", and an empty line is ignored without a message.
            while ((nl = commands.find('\n')) != std::string::npos) {
                std::string command = commands.substr(0, nl);
                commands.erase(0, nl + 1);
                while (!command.empty() && (command.back() == '\r' || command.back() == ' ')) {
                    command.pop_back();
                }
                if (command == "quit") {
                    stopRequested = 1;
                } else if (const auto m = modeNamed(command)) {
                    sim.setMode(*m);
                    std::fprintf(log, "dynosim: mode %s\n", command.c_str());
                    std::fflush(log);
                } else if (!command.empty()) {
                    std::fprintf(log, "dynosim: unknown command %s\n", command.c_str());
                    std::fflush(log);
                }
            }
        }
    }
    ::close(held);
    ::close(master);
    return 0;
}
