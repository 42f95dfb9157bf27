// Whether a process of the chain still runs, by an identity that survives the
// reuse of process ids: the process id together with the process's start time
// (field 22 of /proc/<pid>/stat, in clock ticks since boot). A later process
// that gets the same id has another start time, so it never counts as the one
// that ended. A zombie counts as ended.
//
// Only open, read and close: the helpers may run in a child between fork and
// exec (async-signal-safe), and they are shared with the companion programs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace kv {

/// Who a process is: its id and start time; {0, 0} for nobody.
struct ProcessIdentity {
    std::uint32_t pid = 0;
    std::uint64_t start = 0;
};

/// The start time of process `pid`, or 0 when it does not run (gone, or a
/// zombie). Async-signal-safe.
inline std::uint64_t processStartTime(std::uint32_t pid) {
    if (pid == 0) {
        return 0;
    }
    char path[40] = "/proc/";
    int at = 6;
    char digits[12];
    int n = 0;
    for (std::uint32_t v = pid; v != 0; v /= 10) {
        digits[n++] = static_cast<char>('0' + v % 10);
    }
    while (n > 0) {
        path[at++] = digits[--n];
    }
    for (const char* s = "/stat"; *s != '\0'; ++s) {
        path[at++] = *s;
    }
    path[at] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char buf[1024];
    ssize_t got = 0;
    for (;;) {
        const ssize_t k = ::read(fd, buf + got, sizeof buf - 1 - static_cast<std::size_t>(got));
        if (k <= 0) {
            break;
        }
        got += k;
        if (got >= static_cast<ssize_t>(sizeof buf - 1)) {
            break;
        }
    }
    ::close(fd);
    // "pid (comm) S ppid ...": the name may hold blanks and parentheses, so
    // the fields are counted from the last ')'.
    ssize_t close = -1;
    for (ssize_t i = 0; i < got; ++i) {
        if (buf[i] == ')') {
            close = i;
        }
    }
    if (close < 0 || close + 2 >= got) {
        return 0;
    }
    const char state = buf[close + 2];
    if (state == 'Z' || state == 'X' || state == 'x') {
        return 0;
    }
    // The state is field 3; the start time is field 22.
    int field = 3;
    ssize_t i = close + 2;
    while (i < got && field < 22) {
        if (buf[i] == ' ') {
            ++field;
        }
        ++i;
    }
    std::uint64_t start = 0;
    bool any = false;
    for (; i < got && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        start = start * 10 + static_cast<std::uint64_t>(buf[i] - '0');
        any = true;
    }
    // A start time of 0 (a process started in the boot's first tick) is
    // taken as 1 so that 0 keeps meaning "not running".
    return any ? (start == 0 ? 1 : start) : 0;
}

/// The identity of a running process; {pid, 0} when it does not run.
inline ProcessIdentity identityOf(std::uint32_t pid) {
    return {pid, processStartTime(pid)};
}

/// True while the process `who` stands for still runs.
inline bool stillRuns(const ProcessIdentity& who) {
    return who.pid != 0 && who.start != 0 && processStartTime(who.pid) == who.start;
}

}  // namespace kv
