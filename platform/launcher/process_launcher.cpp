/*
 * Resolves a program name to an executable path and starts that program detached, through a double
 * fork. find() takes a name containing a slash as given. Otherwise it looks in the program
 * directory and then in each absolute PATH entry, or in /usr/bin:/bin when PATH is unset. start()
 * resolves argv[0] with find() and builds the exec arguments. It then forks a middle process that
 * opens a new session, forks the program and exits. The parent reaps the middle at once and reads
 * any errno the children send through a close-on-exec pipe.
 */
#include "platform/launcher/process_launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <cstdlib>

extern char** environ;

namespace launch {
namespace {

// Only a regular file the caller may execute counts, so a directory with its x bit set is
// rejected.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// A slash is added only when the directory lacks one: "/opt/kv" or "/opt/kv/" with "tool" both
// give "/opt/kv/tool".
std::string joinPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

}  // namespace

ProcessLauncher::ProcessLauncher(std::string programDirectory)
    : programDirectory_(std::move(programDirectory)) {}

std::optional<std::string> ProcessLauncher::find(std::string_view name) const {
    if (name.empty()) {
        return std::nullopt;
    }
    // A name with a slash is a relative or absolute path, checked as it stands with no search.
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        return isExecutableFile(path) ? std::optional(path) : std::nullopt;
    }
    if (!programDirectory_.empty()) {
        std::string path = joinPath(programDirectory_, name);
        if (isExecutableFile(path)) {
            return path;
        }
    }
    const char* pathVariable = std::getenv("PATH");
    const std::string_view dirs = pathVariable != nullptr ? pathVariable : "/usr/bin:/bin";
    std::size_t begin = 0;
    // The `<=` lets the last entry be handled: for "/a:" the loop takes "/a", then the empty entry
    // at begin 3, and stops with begin 4.
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string_view::npos) {
            end = dirs.size();
        }
        // An empty entry would mean the current directory: not searched, so a
        // file dropped where the tool happens to run cannot be picked up.
        const std::string_view dir = dirs.substr(begin, end - begin);
        // Relative entries such as "bin" are skipped as well as empty ones.
        if (!dir.empty() && dir.front() == '/') {
            std::string path = joinPath(dir, name);
            if (isExecutableFile(path)) {
                return path;
            }
        }
        begin = end + 1;
    }
    return std::nullopt;
}

Outcome ProcessLauncher::start(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) {
        return Outcome::failed("No program to start");
    }
    const auto path = find(argv.front());
    if (!path) {
        return Outcome::failed("Program not found: " + argv.front());
    }
    // Everything the child needs is built before fork: after it only calls
    // that are safe in the child of a threaded process are made.
    std::vector<char*> args;
    // The pointers refer into argv's strings, which outlive the children's use of them; execve
    // needs the trailing null.
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    int report[2];
    // Because both ends are close-on-exec, a successful execve closes the program's copy of the
    // write end, and only a failed exec or fork writes an errno.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return Outcome::failed(std::string("Cannot start ") + argv.front() + ": " +
                               std::strerror(errno));
    }
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return Outcome::failed(std::string("Cannot start ") + argv.front() + ": " +
                               std::strerror(e));
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t program = ::fork();
        if (program == 0) {
            // Clears the signal mask inherited from the forking thread, so the program starts with
            // nothing blocked.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(path->c_str(), args.data(), environ);
            const int e = errno;
            (void)!::write(report[1], &e, sizeof e);
            ::_exit(127);
        }
        if (program < 0) {
            const int e = errno;
            (void)!::write(report[1], &e, sizeof e);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    // Retries only on EINTR; the middle's exit status is not examined.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int childError = 0;
    ssize_t got = 0;
    // Returns when a child writes an errno or when every write end is gone; 0 bytes means the exec
    // succeeded.
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // Only a whole int counts as a report, e.g. execve failing with ENOENT sends 4 bytes and gives
    // "Cannot start x: " plus its strerror text.
    if (got == static_cast<ssize_t>(sizeof childError)) {
        return Outcome::failed(std::string("Cannot start ") + argv.front() + ": " +
                               std::strerror(childError));
    }
    return Outcome::ok();
}

}  // namespace launch
