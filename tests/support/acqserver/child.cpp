/*
 * Starts a program as a child process with posix_spawn. Its standard output and standard error
 * share one pipe, and its standard input comes from a second pipe. Output is buffered and handed
 * out one line at a time: line and waitFor share the buffer and the record of lines read, so a
 * line taken by either is not seen again. wait reaps the child and caches its status, which signal
 * and the destructor check so they leave a reaped process alone. AcqServerRig makes two fresh
 * temporary directories and exports their paths for the children it starts. It removes them, and
 * unsets the variables, when it is destroyed.
 */
#include "tests/support/acqserver/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

extern char** environ;

namespace support {

Child::Child(std::vector<std::string> argv) {
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    // If either pipe cannot be made, the constructor returns with pid_ at -1, so started() is
    // false. O_CLOEXEC keeps the parent's ends out of the child. The dup2 copies onto descriptors
    // 0, 1 and 2 do not carry that flag, so the child keeps them.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Both streams go to one pipe, so errors and output come out in the order the child writes
    // them.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    std::vector<char*> args;
    for (auto& a : argv) {
        // The pointers point into argv's own strings, which this constructor owns by value for the
        // whole spawn call.
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    // args[0] is used as a path. posix_spawn, unlike posix_spawnp, does not search PATH. If
    // spawning fails, pid_ is set to -1, but the pipe ends are still kept.
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    out_ = out[0];
    in_ = in[1];
}

Child::~Child() {
    // Killing and waiting keeps a child from outliving the test as a zombie. wait() uses its
    // default ceiling here.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        (void)wait();
    }
    if (out_ >= 0) {
        ::close(out_);
    }
    if (in_ >= 0) {
        ::close(in_);
    }
}

// Complete lines already in the buffer are returned first, even when time is up. For example, a
// buffer holding "a\nb" gives "a" and keeps "b". A final piece with no newline is never returned:
// end of file gives nothing instead.
std::optional<std::string> Child::line(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string l = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            lines_.push_back(l);
            return l;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || out_ < 0) {
            return std::nullopt;
        }
        pollfd p{out_, POLLIN, 0};
        // Each poll waits at most 200 ms or whatever time is left. A timeout or poll error just
        // loops back to the deadline check.
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200))) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A read of 0 means every write end is closed, normally because the child exited.
            return std::nullopt;  // its end
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

// The deadline is fixed once, and each line() call gets only what remains, so the whole search
// shares one ceiling. Lines that do not match are consumed; they remain only in lines().
std::optional<std::string> Child::waitFor(std::string_view prefix, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // The remaining time is clamped at 0, so lines already buffered are still examined after
        // the deadline.
        auto l = line(static_cast<int>(std::max<long long>(left, 0)));
        if (!l) {
            return std::nullopt;
        }
        if (l->substr(0, prefix.size()) == prefix) {
            return l;
        }
    }
}

// Partial writes are looped over until all text is written. A failed or zero-length write stops
// silently and drops the rest.
void Child::send(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(in_, text.data(), text.size());
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// No signal is sent once the child has been reaped, because its pid may by then belong to another
// process.
void Child::signal(int sig) {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, sig);
    }
}

// Polls waitpid with WNOHANG every 10 ms. After the child is reaped, the status is cached, so
// later calls return it at once. The result is -1 if the child never started, if waitpid fails, or
// if the deadline passes.
int Child::wait(int timeoutMs) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reaped_) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = status;
            break;
        }
        if (r < 0 && errno != EINTR) {
            return -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

namespace {

std::filesystem::path freshDirectory(const char* name) {
    // mkdtemp replaces the XXXXXX with a unique suffix in place and creates the directory. On
    // failure an empty path is returned.
    std::string tmpl = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        return {};
    }
    return tmpl;
}

}  // namespace

// The variables are set in this process, so every child spawned later inherits them through
// environ. runtime_ is built before settings_ because that is their order of declaration.
AcqServerRig::AcqServerRig()
    : runtime_(freshDirectory("acqrun")), settings_(freshDirectory("acqcfg")) {
    ::setenv("LUMBEX_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("LUMBEX_CONFIG_DIR", settings_.c_str(), 1);
}

AcqServerRig::~AcqServerRig() {
    ::unsetenv("LUMBEX_RUNTIME_DIR");
    ::unsetenv("LUMBEX_CONFIG_DIR");
    // The error_code overload keeps a missing or unremovable directory from throwing in a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(runtime_, ec);
    std::filesystem::remove_all(settings_, ec);
}

std::string AcqServerRig::serverProgram() {
    // LUMBEX_ACQSERVER is a macro supplied by the build.
    return LUMBEX_ACQSERVER;
}

std::unique_ptr<Child> AcqServerRig::startServer(int device, std::vector<std::string> options) {
    // The device number is attached to "-d" with no space, for example "-d3". Extra options follow
    // the fixed arguments.
    std::vector<std::string> argv = {serverProgram(), "--headless", "-d" + std::to_string(device)};
    argv.insert(argv.end(), options.begin(), options.end());
    auto child = std::make_unique<Child>(argv);
    // These are EXPECT checks rather than ASSERT, so the child is returned and cleaned up even
    // when it failed to start or never became ready.
    EXPECT_TRUE(child->started());
    // A server counts as ready at the first output line starting with "acqserver: device". Earlier
    // lines are kept in the child's record of lines.
    const auto ready = child->waitFor("acqserver: device");
    EXPECT_TRUE(ready) << "the server did not come up";
    return child;
}

std::vector<std::string> AcqServerRig::leftovers() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error_code, a missing runtime directory gives an empty list. Only file names are
    // reported, without the subfolders they were found in.
    for (const auto& e : std::filesystem::recursive_directory_iterator(runtime_, ec)) {
        if (!e.is_directory()) {
            out.push_back(e.path().filename().string());
        }
    }
    return out;
}

}  // namespace support
