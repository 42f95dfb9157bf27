/*
 * Creates log files by exclusive creation and lets a name be reserved beforehand by a placeholder
 * file that a later creation takes over. Both create and reserve follow the same path: resolve the
 * name against the data directory, reject empty or directory-like names, make the data directory
 * for relative names, run the optional hook, then open with kCreateFlags. When create meets an
 * existing file it calls takeOverReserved, which accepts only an unlocked regular file holding
 * exactly kReservedContent and keeps it locked. The returned PosixLogFile owns that descriptor, so
 * the lock lasts until the log file is destroyed.
 */
#include "platform/logfile/posix_log_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace logfile {

namespace {

// Maps an errno value to the caller's Failure category and keeps the strerror text as the reason;
// for example EROFS becomes Denied, and any code not listed, such as ENOSPC, becomes Failed.
Error errorOf(int code, const std::string& path) {
    Error e;
    e.path = path;
    e.reason = std::strerror(code);
    switch (code) {
        case EEXIST:
        case EISDIR:
            e.failure = Failure::Exists;
            break;
        case ENOENT:
        case ENOTDIR:
            e.failure = Failure::NoDirectory;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            e.failure = Failure::Denied;
            break;
        default:
            e.failure = Failure::Failed;
            break;
    }
    return e;
}

// A single write may take fewer bytes than asked, so this loops and drops what was written: 10
// bytes with a first write of 6 leaves 4 for the next pass. EINTR is retried; any other error
// stores errno in code and returns false with the rest unwritten.
bool writeAll(int fd, std::string_view text, int& code) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            code = errno;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Owns the descriptor and closes it in the destructor; copying is deleted so the descriptor is
// closed by exactly one object.
class PosixLogFile final : public LogFile {
  public:
    PosixLogFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixLogFile() override { ::close(fd_); }
    PosixLogFile(const PosixLogFile&) = delete;
    PosixLogFile& operator=(const PosixLogFile&) = delete;

    bool append(std::string_view text, Error& error) override {
        int code = 0;
        if (!writeAll(fd_, text, code)) {
            error = errorOf(code, path_);
            // Exists describes a name already taken at creation, which cannot be the cause of a
            // failed write, so such codes are reported as Failed.
            if (error.failure == Failure::Exists) {
                error.failure = Failure::Failed;
            }
            return false;
        }
        return true;
    }
    const std::string& path() const override { return path_; }

  private:
    int fd_;
    std::string path_;
};

// O_CREAT with O_EXCL fails with EEXIST when the path exists, and O_NOFOLLOW refuses a symbolic
// link as the last path component.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW;

// Takes over a file that holds nothing but the one empty line a reservation
// leaves. The file is locked while it is looked at and kept locked while it
// is open, so two tools cannot both take the same reserved name; anything
// but those two bytes (or a file another holder has locked) is refused.
int takeOverReserved(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    char bytes[2] = {};
    // The lock is taken first so every later check runs under it; LOCK_NB makes a lock held
    // elsewhere fail at once instead of waiting, and the chain stops at the first failed step.
    const bool reserved =
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size == static_cast<off_t>(kReservedContent.size()) &&
        ::pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes) &&
        std::string_view(bytes, sizeof bytes) == kReservedContent;
    // Truncating removes the placeholder bytes so the log starts empty; on any refusal the
    // descriptor is closed, which also releases the lock.
    if (!reserved || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    // Clears O_NONBLOCK and adds O_APPEND so later appends go to the end of the file; the result
    // of F_SETFL is not checked.
    const int flags = ::fcntl(fd, F_GETFL);
    (void)::fcntl(fd, F_SETFL, (flags & ~O_NONBLOCK) | O_APPEND);
    return fd;
}

}  // namespace

PosixLogFiles::PosixLogFiles(std::filesystem::path dataDirectory)
    : dataDirectory_(std::move(dataDirectory)) {}

// Absolute names are used as given; a relative name such as "run.log" becomes that name inside
// dataDirectory_.
std::string PosixLogFiles::resolve(std::string_view name) const {
    const std::filesystem::path p(name);
    if (p.is_absolute()) {
        return p.string();
    }
    return (dataDirectory_ / p).string();
}

namespace {

std::optional<Error> checkName(std::string_view name, const std::string& path) {
    // An empty name or one ending in a slash names no file, so it is refused before anything is
    // created.
    if (name.empty() || name.back() == '/') {
        Error e;
        e.failure = Failure::InvalidName;
        e.path = path;
        e.reason = "not a file name";
        return e;
    }
    return std::nullopt;
}

}  // namespace

Created PosixLogFiles::create(std::string_view name) {
    const std::string path = resolve(name);
    if (auto bad = checkName(name, path)) {
        return *bad;
    }
    // Only relative names live in the data directory, so only they make it; errors are ignored
    // because the open that follows reports any real problem.
    if (!std::filesystem::path(name).is_absolute()) {
        std::error_code ignored;
        std::filesystem::create_directories(dataDirectory_, ignored);
    }
    if (beforeOpen_) {
        beforeOpen_(path);
    }
    int fd = ::open(path.c_str(), kCreateFlags, 0644);
    if (fd < 0) {
        const int code = errno;
        // When the takeover fails the original EEXIST is reported, so the caller sees Exists
        // rather than the takeover's own error.
        if (code != EEXIST || (fd = takeOverReserved(path)) < 0) {
            return errorOf(code, path);
        }
    }
    return std::unique_ptr<LogFile>(std::make_unique<PosixLogFile>(fd, path));
}

std::optional<Error> PosixLogFiles::reserve(std::string_view name) {
    const std::string path = resolve(name);
    if (auto bad = checkName(name, path)) {
        return bad;
    }
    if (!std::filesystem::path(name).is_absolute()) {
        std::error_code ignored;
        std::filesystem::create_directories(dataDirectory_, ignored);
    }
    if (beforeOpen_) {
        beforeOpen_(path);
    }
    const int fd = ::open(path.c_str(), kCreateFlags, 0644);
    if (fd < 0) {
        return errorOf(errno, path);
    }
    int code = 0;
    const bool written = writeAll(fd, kReservedContent, code);
    ::close(fd);
    if (!written) {
        // Ours alone: made exclusively a moment ago, so removing it loses nothing.
        ::unlink(path.c_str());
        return errorOf(code, path);
    }
    return std::nullopt;
}

}  // namespace logfile
