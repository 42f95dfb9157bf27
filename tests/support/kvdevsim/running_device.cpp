/*
 * Runs kvdevsim children with posix_spawn and helps tests inspect what they leave behind:
 * shared-memory names under /dev/shm and log and trace files. RunningDevice makes a fresh
 * temporary folder, exports it as LUMBEX_RUNTIME_DIR for the child to inherit, and builds the
 * argument list once. start spawns the child and blocks until its Unix socket, named from the
 * folder and device number, accepts a connection. kill and stop both reap the child and reset pid_
 * to -1, so repeated calls do nothing.
 */
#include "tests/support/kvdevsim/running_device.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

// argv needs mutable char pointers, so the arguments are copied and kept alive until posix_spawn
// returns; the child inherits this process's environment, and -1 means it could not start.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string program = KVDEVSIM_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

bool connectable(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path is cut to fit sun_path, and the zeroed struct keeps it null-terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A successful connect, closed at once, is the sign that the device serves.
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

}  // namespace

std::vector<std::string> sharedMemoryObjects(const std::string& prefix) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir("/dev/shm")) {
        while (dirent* e = ::readdir(d)) {
            // rfind at position 0 tests for a prefix; an unreadable folder gives an empty list.
            if (std::string(e->d_name).rfind(prefix, 0) == 0) {
                out.push_back(e->d_name);
            }
        }
        ::closedir(d);
    }
    return out;
}

std::vector<std::string> sharedMemoryObjectsOnceGone(const std::string& prefix, int seconds) {
    auto left = sharedMemoryObjects(prefix);
    // Polls every 20 ms, seconds * 50 times: 2 seconds gives 100 polls. The names still present
    // are returned, so empty means all gone.
    for (int i = 0; i < seconds * 50 && !left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = sharedMemoryObjects(prefix);
    }
    return left;
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

RunningDevice::RunningDevice(unsigned deviceNumber, std::vector<std::string> options)
    : number_(deviceNumber) {
    // Short, private and fresh: socket paths are limited to 107 characters.
    char templ[] = "/tmp/kvdev-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so templ then holds the new folder's name.
    if (::mkdtemp(templ) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = templ;
    ::setenv("LUMBEX_RUNTIME_DIR", dir_.c_str(), 1);

    args_ = {"--log", dir_ + "/log", "--trace", dir_ + "/trace"};
    args_.insert(args_.end(), options.begin(), options.end());
    // The device number comes last, after the caller's options.
    args_.push_back(std::to_string(deviceNumber));
    start();
}

void RunningDevice::start() {
    pid_ = spawn(args_);
    if (pid_ < 0) {
        throw std::runtime_error("cannot start kvdevsim");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 5 ms for up to 20 s; a child that exits first is reaped without blocking, and
    // one still silent at the deadline is killed, before throwing.
    while (!connectable(socketPath())) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("kvdevsim ended before serving");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill();
            throw std::runtime_error("kvdevsim did not come up");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Same arguments and folder, so the socket, log and trace paths stay the same.
void RunningDevice::startAgain() {
    kill();
    start();
}

// Without a live child this does nothing; the child is not reaped here.
void RunningDevice::signal(int sig) {
    if (pid_ > 0) {
        ::kill(pid_, sig);
    }
}

RunningDevice::~RunningDevice() {
    // The child must be gone before its folder is removed; removal errors are ignored.
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Device 3 gives <folder>/lumbex-WRTdev3.sock.
std::string RunningDevice::socketPath() const {
    return dir_ + "/lumbex-WRTdev" + std::to_string(number_) + ".sock";
}

std::vector<std::string> RunningDevice::logLines() const {
    return readLines(dir_ + "/log");
}

std::vector<std::string> RunningDevice::traceLines() const {
    return readLines(dir_ + "/trace");
}

// Waits for the killed child so it leaves no zombie.
void RunningDevice::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

// Returns the raw waitpid status, or -1 when no child was running.
int RunningDevice::stop() {
    int status = -1;
    if (pid_ > 0) {
        // A stopped device is continued first, so that it ends too. Never
        // after the SIGTERM: a SIGCONT then would cancel the stop that the
        // leak checker's tracer puts on the exiting device, and its wait for
        // that stop would never end.
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    return status;
}

// Runs kvdevsim to completion with exactly `args`, outside any RunningDevice folder; -1 means it
// could not start or did not exit normally.
int runKvdevsim(const std::vector<std::string>& args) {
    const pid_t pid = spawn(args);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
