// The companion launchers: the tagged program name, the copy into the
// temporary directory when the library runs from there, and a detached start
// without a shell.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kvlink/src/export.h"
#include "kvlink/src/liveness.h"
#include "kvlink/src/naming.h"
#include "kvlink/src/state.h"
#include "kvlink/src/sync.h"

extern char** environ;

namespace kv {

namespace {

struct Companion {
    const char* templ;  // ends with one space
    ProcessEntry entry;
    bool setAffinity;
    int niceValue;  // the platform's priority class as a nice value, best effort
};

// The disk and compressor companions ask for high priority, the scan
// companion for the highest; here that is only ever a nice value. The disk and
// compressor companions run on the opener's processor; the scan companion is
// placed by scanCompanionAffinity().
constexpr Companion kDisk{"LBXDK100.EXE ", kDiskCompanion, true, -5};
constexpr Companion kCompressor{"KVCMP100.EXE ", kCompressorCompanion, true, -5};
constexpr Companion kScan{"KVSCN500.EXE ", kScanCompanion, false, -10};

std::string withoutTrailingSpace(std::string s) {
    if (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

// The suite's program directory: $LUMBEX_SYSTEM_DIR, else the directory of
// the running program.
std::string systemDirectory() {
    const char* dir = std::getenv("LUMBEX_SYSTEM_DIR");
    if (dir != nullptr && *dir != '\0') {
        return dir;
    }
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return ".";
    }
    std::string exe(buf, static_cast<std::size_t>(n));
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

int writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Copies `source` to `target` through a new file created exclusively beside
// the target and renamed over it, so that nothing another user placed under
// the predictable name in a shared directory is ever started.
int copyIntoPlace(const std::string& source, const std::string& target) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return errno;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(in);
        return error;
    }
    auto slash = target.rfind('/');
    std::string temp = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int out = ::mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        if ((error = writeAll(out, buf, static_cast<std::size_t>(n))) != 0) {
            break;
        }
    }
    ::close(in);
    if (error == 0 && ::fchmod(out, 0755) != 0) {
        error = errno;
    }
    if (::close(out) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(name.data(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(name.data());
    }
    return error;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A program name without '/' is looked up in the library's own directory,
// then on PATH.
std::string findProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    std::string local = process().moduleDirectory + program;
    if (isExecutableFile(local)) {
        return local;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "";
    while (!dirs.empty()) {
        auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

// What the intermediate child and the program report through the pipe.
struct Report {
    std::int32_t pid;     // the program's pid, or -1 (fork failed) / -2 (exec failed)
    std::int32_t error;   // errno of the failure
    std::uint64_t start;  // the program's start time (liveness.h), 0 when unknown
};

// The environment of a companion: this process's, with KVLINK_STARTER naming
// the process that starts it ("<pid>:<start time>", liveness.h), so that the
// companion can end when its starter is gone.
std::vector<std::string> companionEnvironment() {
    std::vector<std::string> env;
    const std::string key = "KVLINK_STARTER=";
    const auto self = static_cast<std::uint32_t>(::getpid());
    env.push_back(key + decimal(self) + ":" + decimal(processStartTime(self)));
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, key.c_str(), key.size()) != 0) {
            env.emplace_back(*e);
        }
    }
    return env;
}

// Starts `path` detached: the intermediate child starts the program and ends
// at once, so the program is never this process's child and no zombie is
// left. Only async-signal-safe calls happen between fork and exec.
int spawnDetached(const std::string& path, const std::vector<std::string>& args,
                  std::uint32_t affinity, int niceValue, pid_t& pid, std::uint64_t& start) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const std::vector<std::string> environment = companionEnvironment();
    std::vector<char*> envp;
    for (const std::string& e : environment) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (int bit = 0; bit < 32; ++bit) {
        if ((affinity >> bit) & 1u) {
            CPU_SET(bit, &cpus);
        }
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return errno;
    }
    pid_t middle = ::fork();
    if (middle < 0) {
        int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return error;
    }
    if (middle == 0) {
        ::close(fds[0]);
        if (affinity != 0) {
            ::sched_setaffinity(0, sizeof cpus, &cpus);  // inherited by the program
        }
        pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            ::setpriority(PRIO_PROCESS, 0, niceValue);  // fails quietly without privilege
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(path.c_str(), argv.data(), envp.data());
            Report r{-2, errno, 0};
            (void)!::write(fds[1], &r, sizeof r);
            ::_exit(127);
        }
        // The program cannot be reaped before this process ends, so its id
        // still names it here.
        Report r{child < 0 ? -1 : child, child < 0 ? errno : 0,
                 child < 0 ? 0 : processStartTime(static_cast<std::uint32_t>(child))};
        (void)!::write(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // Reports arrive until the program has exec'd (or failed to) and the
    // intermediate child has gone: then the pipe reads end of file.
    std::vector<Report> reports;
    Report r{};
    std::size_t got = 0;
    for (;;) {
        ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        if (got == sizeof r) {
            reports.push_back(r);
            got = 0;
        }
    }
    ::close(fds[0]);
    pid = 0;
    start = 0;
    int error = 0;
    for (const Report& rep : reports) {
        if (rep.pid > 0) {
            pid = rep.pid;
            start = rep.start;
        } else {
            error = rep.error != 0 ? rep.error : ECHILD;
        }
    }
    if (error == 0 && pid <= 0) {
        error = ECHILD;
    }
    return error;
}

// The scan companion moves the samples into the input ring while the opener
// (the acquisition server) reads them out. Open pins the opener to one
// processor; a companion left on that same processor would have to take turns
// with a reader that polls the ring, and fall behind whenever the reader is
// busy. So the scan companion runs on the processors the opener had before
// pinning, less the opener's own; only when the opener had no other one does
// it share it. 0 (no change: it inherits the opener's) when nothing is known,
// as for a launch without open.
std::uint32_t scanCompanionAffinity() {
    SharedState& s = shared();
    const std::uint32_t before = load(s.device.openerAffinity);
    const std::uint32_t pinned = load(s.affinityMask);
    if (before == 0 || pinned == 0) {
        return 0;
    }
    const std::uint32_t others = before & ~pinned;
    return others != 0 ? others : pinned;
}

void copyField(char* field, std::size_t size, const std::string& value) {
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), std::min(value.size(), size - 1));
}

// Builds the command, copies the companion in temporary mode and starts it.
std::uint32_t launch(const Companion& c, const char* arguments) {
    ProcessState& p = process();
    SharedState& s = shared();
    std::string tag(p.tag, 3);
    std::string program = withoutTrailingSpace(companionName(c.templ, tag));
    if (p.tempMode) {
        std::string source = systemDirectory() + "/" + withoutTrailingSpace(c.templ);
        copyField(s.scratchPath, sizeof s.scratchPath, source);
        program = p.tempPath + program;
        if (int error = copyIntoPlace(source, program); error != 0) {
            return static_cast<std::uint32_t>(error);
        }
    }
    std::string path = findProgram(program);
    if (path.empty()) {
        return ENOENT;
    }
    std::vector<std::string> argv{program};
    for (std::string& a : splitArguments(arguments != nullptr ? arguments : "")) {
        argv.push_back(std::move(a));
    }
    std::uint32_t affinity = c.setAffinity ? load(s.affinityMask) : scanCompanionAffinity();
    pid_t pid = 0;
    std::uint64_t start = 0;
    if (int error = spawnDetached(path, argv, affinity, c.niceValue, pid, start); error != 0) {
        return static_cast<std::uint32_t>(error);
    }
    store(s.companionStart[c.entry], start);
    store(s.processTable[c.entry], static_cast<std::uint32_t>(pid));
    p.lastLaunchPid.store(pid);
    return 0;
}

std::uint32_t makeSemaphore(const char* name, int slot) {
    int error = 0;
    if (name == nullptr || createSemaphore(name, error) == nullptr) {
        return static_cast<std::uint32_t>(name == nullptr ? EINVAL : error);
    }
    setHandle(slot, name);
    return 0;
}

}  // namespace

}  // namespace kv

extern "C" {

std::uint32_t ExecLbxDsk32(const char* args, const char* semName, const char* mutexName) {
    kv::store(kv::shared().diskLauncherThread, static_cast<std::uint32_t>(::gettid()));
    if (std::uint32_t e = kv::makeSemaphore(semName, kv::kDiskSemaphore); e != 0) {
        return e;
    }
    int error = 0;
    if (mutexName == nullptr || kv::createMutex(mutexName, true, error) == nullptr) {
        return static_cast<std::uint32_t>(mutexName == nullptr ? EINVAL : error);
    }
    kv::setHandle(kv::kDiskMutex, mutexName);
    return kv::launch(kv::kDisk, args);
}

std::uint32_t ExecKVCmpr32(const char* args, const char* sem1Name, const char* sem2Name) {
    if (std::uint32_t e = kv::makeSemaphore(sem1Name, kv::kCompressorSemaphore1); e != 0) {
        return e;
    }
    if (std::uint32_t e = kv::makeSemaphore(sem2Name, kv::kCompressorSemaphore2); e != 0) {
        return e;
    }
    return kv::launch(kv::kCompressor, args);
}

std::uint32_t ExecKVScan45(const char* args, const char* sem1Name, const char* sem2Name,
                           const char* mutexName) {
    if (std::uint32_t e = kv::makeSemaphore(sem1Name, kv::kDeviceSemaphore1); e != 0) {
        return e;
    }
    if (std::uint32_t e = kv::makeSemaphore(sem2Name, kv::kDeviceSemaphore2); e != 0) {
        return e;
    }
    if (mutexName == nullptr) {
        return EINVAL;
    }
    // Made before its name is published, so that later loaders never find a
    // name they cannot open.
    int error = 0;
    kv::NamedMutex* m = kv::createMutex(mutexName, false, error);
    if (m == nullptr) {
        return static_cast<std::uint32_t>(error);
    }
    kv::SharedState& s = kv::shared();
    kv::copyField(s.channelMutexName, sizeof s.channelMutexName, mutexName);
    kv::setChannelMutex(m);
    return kv::launch(kv::kScan, args);
}

}  // extern "C"
