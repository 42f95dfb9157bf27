/*
 * Builds a private root under /tmp with bin, tmp, sys and run directories, points the library's
 * environment variables at them, and copies the built library and the companion programs in under
 * names carrying the tag. Tests then load copies with load, map a copy's shared block with block,
 * and drive separate processes through Probe, which speaks one line per command over pipes. The
 * destructor waits for, or kills, every process whose executable lies under the root. It then
 * unloads the handles, unmaps the blocks, unlinks shared-memory objects left with this sandbox's
 * prefix and deletes the root.
 */
#include "tests/kvlink/sandbox.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "kvlink/src/naming.h"

// Handed to posix_spawn so the probe gets this process's environment, including the directories
// set in the Sandbox constructor.
extern char** environ;

namespace kvtest {

namespace fs = std::filesystem;

namespace {

// Overwrites any file at the target and sets rwxr-xr-x, so the copy can be run whatever mode the
// source had.
void copyExecutable(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// Untagged program names: each is copied beside the library under its tagged name, into the system
// directory under this name, or both, as the options ask.
const char* const kTemplates[] = {"KVSCN500.EXE", "KVCMP100.EXE", "LBXDK100.EXE"};

}  // namespace

// If mkdtemp fails, root_ stays empty and the destructor does nothing.
Sandbox::Sandbox(const std::string& tag, SandboxOptions options) {
    char dir[] = "/tmp/kvtest-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    root_ = dir;
    bin_ = root_ + "/bin";
    temp_ = root_ + "/tmp";
    system_ = root_ + "/sys";
    run_ = root_ + "/run";
    for (const auto& d : {bin_, temp_, system_, run_}) {
        fs::create_directory(d);
    }
    // Everything the library and the processes started from here read.
    ::setenv("LUMBEX_RUNTIME_DIR", run_.c_str(), 1);
    ::setenv("TMPDIR", temp_.c_str(), 1);
    ::setenv("LUMBEX_SYSTEM_DIR", system_.c_str(), 1);

    // With libraryInTemp, both the library and any tagged companions go into the temporary
    // directory instead of bin.
    std::string libDir = options.libraryInTemp ? temp_ : bin_;
    library_ = libDir + "/kv" + tag + ".so";
    // The built kv000.so is copied as kv<tag>.so, so the library derives its tag from this file
    // name; for example, tag 401 gives kv401.so.
    copyExecutable(std::string(KVLINK_BIN_DIR) + "/kv000.so", library_);
    for (const char* t : kTemplates) {
        std::string from = std::string(KVLINK_BIN_DIR) + "/" + t;
        if (options.companions) {
            copyExecutable(from, libDir + "/" + kv::companionName(t, tag));
        }
        if (options.systemCompanions) {
            copyExecutable(from, system_ + "/" + t);
        }
    }
}

Sandbox::~Sandbox() {
    if (root_.empty()) {
        return;
    }
    // One five-second deadline for everything started from the root to end by itself; only what is
    // still left then is sent SIGKILL.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    if (!waitForEnd(programsRunning(), deadline)) {
        const std::vector<pid_t> left = programsRunning();
        for (pid_t pid : left) {
            ::kill(pid, SIGKILL);
        }
        // Until their lock files are closed, the library here would count
        // them as holders and leave the cleanup to them.
        waitForEnd(left, std::chrono::steady_clock::now() + std::chrono::seconds(5));
    }
    // Handles are closed in the reverse order of loading.
    for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it) {
        ::dlclose(*it);
    }
    // Each mapping was made with kSharedBlockSize in block, so the same length is unmapped.
    for (void* m : mapped_) {
        ::munmap(m, kv::kSharedBlockSize);
    }
    // Left only by a process that was killed with the library loaded; the
    // names are this sandbox's own (its runtime directory's identity).
    for (const std::string& name : objectsLeft()) {
        ::shm_unlink(("/" + name).c_str());
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

// Records and the shared-object prefix both derive from this directory under run_.
std::string Sandbox::recordDir() const {
    return kv::runtimeDirectory(run_);
}

// The copy goes beside library_: with library_ at <root>/bin/kv401.so and fileName kv402.so, the
// result is <root>/bin/kv402.so.
std::string Sandbox::copyLibrary(const std::string& fileName) const {
    std::string to = library_.substr(0, library_.rfind('/') + 1) + fileName;
    copyExecutable(library_, to);
    return to;
}

void* Sandbox::load(const std::string& path, int flags) {
    // RTLD_NOW is always set; a flags value of 0 means RTLD_LOCAL.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | (flags != 0 ? flags : RTLD_LOCAL));
    if (h == nullptr) {
        ADD_FAILURE() << "dlopen " << path << ": " << ::dlerror();
        return nullptr;
    }
    loaded_.push_back(h);
    return h;
}

// A null handle reports a missing export instead of calling dlsym.
void* Sandbox::symbol(void* handle, const char* name) const {
    void* f = handle != nullptr ? ::dlsym(handle, name) : nullptr;
    if (f == nullptr) {
        ADD_FAILURE() << "no export " << name;
    }
    return f;
}

// The name comes from the device and inode of the record directory and of the library file, so a
// copy at another path names another block. It is empty if either stat fails, which block and
// blockExists then treat as no block.
std::string Sandbox::blockName(const std::string& libraryPath) const {
    struct stat rt {
    }, lib{};
    if (::stat(recordDir().c_str(), &rt) != 0 || ::stat(libraryPath.c_str(), &lib) != 0) {
        return {};
    }
    return kv::sharedBlockName(kv::objectPrefix(rt.st_dev, rt.st_ino), lib.st_dev, lib.st_ino);
}

kv::SharedState* Sandbox::block(const std::string& libraryPath) {
    std::string name = blockName(libraryPath);
    // No O_CREAT: the block must already exist, made by a loaded library.
    int fd = name.empty() ? -1 : ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        ADD_FAILURE() << "no shared block for " << libraryPath;
        return nullptr;
    }
    void* p = ::mmap(nullptr, kv::kSharedBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        ADD_FAILURE() << "mmap: " << std::strerror(errno);
        return nullptr;
    }
    mapped_.push_back(p);
    return static_cast<kv::SharedState*>(p);
}

bool Sandbox::blockExists(const std::string& libraryPath) const {
    std::string name = blockName(libraryPath);
    int fd = name.empty() ? -1 : ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd >= 0;
}

std::string Sandbox::objectPrefix() const {
    struct stat rt {};
    if (::stat(recordDir().c_str(), &rt) != 0) {
        return {};
    }
    // The first character of kv::objectPrefix is dropped and "-" is appended, so the result can be
    // matched against file names in /dev/shm; the destructor puts "/" back before shm_unlink.
    return kv::objectPrefix(rt.st_dev, rt.st_ino).substr(1) + "-";
}

std::vector<std::string> Sandbox::objectsLeft() const {
    std::vector<std::string> out;
    const std::string prefix = objectPrefix();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev/shm", ec)) {
        std::string name = e.path().filename().string();
        // An empty prefix matches nothing, so a failed stat never leads to unlinking unrelated
        // objects.
        if (!prefix.empty() && name.rfind(prefix, 0) == 0) {
            out.push_back(std::move(name));
        }
    }
    return out;
}

// Scans the numeric /proc entries, skipping this process, and keeps those whose exe link lies
// under the root. Links that cannot be read are skipped.
std::vector<pid_t> Sandbox::programsRunning() const {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        pid_t pid = 0;
        auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Only entries that parse completely as a number are process ids.
        if (err != std::errc() || end != name.data() + name.size() || pid == ::getpid()) {
            continue;
        }
        std::error_code linkError;
        const std::string program = fs::read_symlink(e.path() / "exe", linkError).string();
        if (!linkError && program.rfind(root_ + "/", 0) == 0) {
            out.push_back(pid);
        }
    }
    return out;
}

namespace {

// The state letter and start time of a process ("" when it is gone).
std::string processStat(pid_t pid, std::string& startTime) {
    // The fields are read after the last ')', because the command name inside the parentheses may
    // hold spaces or parentheses.
    std::string stat = readFile("/proc/" + kv::decimal(static_cast<std::uint64_t>(pid)) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return {};
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string state, field;
    fields >> state;
    // Field 22 of the line; the state is field 3.
    for (int i = 4; i <= 22 && fields >> field; ++i) {
    }
    startTime = field;
    return state;
}

}  // namespace

// Snapshots the start time of each listed process that still exists, then polls every 10 ms. It
// returns true once each one is gone, is a zombie or dead, or its pid now has another start time,
// and false at the deadline. An empty list, or all processes already gone, returns true at once.
bool waitForEnd(const std::vector<pid_t>& pids, std::chrono::steady_clock::time_point deadline) {
    std::vector<std::pair<pid_t, std::string>> watched;
    for (pid_t pid : pids) {
        std::string start;
        if (!processStat(pid, start).empty()) {
            watched.emplace_back(pid, start);
        }
    }
    for (;;) {
        bool running = false;
        for (const auto& [pid, start] : watched) {
            std::string now;
            const std::string state = processStat(pid, now);
            if (!state.empty() && state != "Z" && state != "X" && now == start) {
                running = true;
                break;
            }
        }
        if (!running) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Both pipes are O_CLOEXEC. The duplicates on descriptors 0 and 1 in the child lose that flag, so
// only they survive the exec. Closing the child ends here lets the probe see end of file once in_
// is closed.
Probe::Probe(const std::string& libraryPath) {
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::string program = KVLINK_PROBE;
    char* argv[] = {program.data(), const_cast<char*>(libraryPath.c_str()), nullptr};
    int r = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    // On a failed spawn, pid_ is -1 and the pipe ends stay open until the destructor closes them.
    if (r != 0) {
        pid_ = -1;
        ADD_FAILURE() << "posix_spawn: " << std::strerror(r);
        return;
    }
    // The probe announces itself with "ready <pid>"; this pid must match the one posix_spawn
    // returned.
    std::string ready = reply();
    EXPECT_EQ(ready, "ready " + kv::decimal(static_cast<std::uint64_t>(pid_)));
}

// Closing in_ ends the probe's read loop, so it unloads the library and exits. This waits up to
// 300 × 10 ms = 3 s before falling back to SIGKILL.
Probe::~Probe() {
    if (pid_ > 0) {
        ::close(in_);
        in_ = -1;
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (pid_ > 0) {
            kill();
        }
    }
    if (in_ >= 0) {
        ::close(in_);
    }
    if (out_ >= 0) {
        ::close(out_);
    }
}

void Probe::send(const std::string& command) {
    std::string line = command + "\n";
    // A closed pipe or a short write both count as failure to send.
    if (in_ < 0 || ::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ADD_FAILURE() << "cannot send '" << command << "' to the probe";
    }
}

// Returns a line already buffered first. Otherwise it polls with the time left, looping on a
// timeout or interruption until the deadline, and returns "" at the deadline, on end of file or on
// a read error. A partial line stays in buffer_ for the next call, so a reply that comes late is
// still returned later.
std::string Probe::reply(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || out_ < 0) {
            return {};
        }
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buf[256];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) {
            return {};
        }
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string Probe::run(const std::string& command) {
    send(command);
    return reply();
}

// Waits for the probe without a timeout and expects a normal exit with status 0.
void Probe::exit() {
    if (pid_ <= 0) {
        ADD_FAILURE() << "the probe is not running";
        return;
    }
    send("exit");
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status;
    pid_ = -1;
}

// SIGKILL is followed by waitpid so the child is reaped.
void Probe::kill() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// A missing file gives "".
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the rest of the first line starting with key and "="; for example, the line
// "state=waiting" with key state gives "waiting". It returns "" when no such line or no file
// exists.
std::string recordValue(const std::string& path, const std::string& key) {
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

// Polls every 20 ms, up to 500 times (about 10 s).
bool waitForRecord(const std::string& path, const std::string& state) {
    for (int i = 0; i < 500; ++i) {
        if (recordValue(path, "state") == state) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace kvtest
