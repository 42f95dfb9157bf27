/*
 * Reads and updates one INI file in a per-user settings directory, leaving all text rules to
 * settings::ini. Reads take no lock and parse a fresh copy of the file on every call. Writes check
 * every batch entry first, then take an exclusive flock on a sibling ".lock" file and re-read the
 * current text under it. They apply the entries in order and replace the file by writing a
 * temporary beside it, syncing it and renaming it over the target.
 */
#include "common/settings/profile.h"

#include "common/settings/ini.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace settings {
namespace {

std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::filesystem::path homeDirectory() {
    std::string home = envOrEmpty("HOME");
    if (!home.empty()) {
        return home;
    }
    // Falls back to the password database when HOME is unset or empty, and to "/" when that gives
    // no directory either.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        return pw->pw_dir;
    }
    return "/";
}

// Keeps at most bufferSize - 1 characters, as if one byte were kept for a terminator: size 4 turns
// "abcdef" into "abc", and size 0 gives an empty string.
std::string cut(std::string_view s, std::size_t bufferSize) {
    if (bufferSize == 0) {
        return {};
    }
    return std::string(s.substr(0, bufferSize - 1));
}

// Closes a descriptor on every path out of a function.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

enum class ReadResult { Ok, Missing, Failed };

// Reads a regular file whole. A FIFO or device never blocks the reader: it
// is opened without waiting and then refused.
ReadResult readFile(const std::filesystem::path& path, std::string& out) {
    out.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        // Only a missing file counts as Missing; any other open error, such as a denied
        // permission, is Failed, which stops put() from replacing the file.
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return ReadResult::Failed;
    }
    char buf[65536];
    // Reads until end of file and retries on EINTR, so a file larger than the 64 KiB buffer is
    // read whole over several passes.
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return ReadResult::Ok;
        } else if (errno != EINTR) {
            return ReadResult::Failed;
        }
    }
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Holds an exclusive flock() on the lock file for its lifetime. flock locks
// belong to the open file, so two writers in one process exclude each other
// as well as writers in different processes.
class WriteLock {
  public:
    explicit WriteLock(const std::filesystem::path& lockPath)
        : fd_(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666)) {
        if (fd_.get() < 0) {
            return;
        }
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_.release());
                return;
            }
        }
    }
    bool held() const { return fd_.get() >= 0; }

  private:
    Fd fd_;
};

// Writes `content` to a new file beside `target` and renames it over
// `target`. `mode` is the permission set to keep, or -1 for a new file
// (which then gets 0666 less the umask).
bool replaceFile(const std::filesystem::path& target, std::string_view content, int mode) {
    const std::filesystem::path dir = target.parent_path();
    // O_EXCL below makes each try either create a fresh file or fail with EEXIST, and up to 100
    // numbered names are tried before giving up.
    const std::string base =
        "." + target.filename().string() + ".tmp." + std::to_string(::getpid());
    std::filesystem::path temp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        temp = dir / (base + "." + std::to_string(attempt));
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (raw < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (raw < 0) {
        return false;
    }
    Fd fd(raw);
    bool ok = writeAll(fd.get(), content);
    if (ok && mode >= 0) {
        ok = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0;
    }
    // The data reaches the disk before the rename, so the target name never points at a partly
    // written file.
    ok = ok && ::fsync(fd.get()) == 0;
    // Close is checked even after an earlier failure, and its result is folded into ok, because a
    // write error can first show at close.
    ok = (::close(fd.release()) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here loses nothing.
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) {
        ::fsync(dirFd.get());
    }
    return true;
}

}  // namespace

std::filesystem::path settingsDirectory() {
    std::string dir = envOrEmpty("LUMBEX_CONFIG_DIR");
    if (!dir.empty()) {
        return dir;
    }
    std::string xdg = envOrEmpty("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require, and the
    // home-based default is used instead.
    if (!xdg.empty() && xdg.front() == '/') {
        return std::filesystem::path(xdg) / "lumbex";
    }
    return homeDirectory() / ".config" / "lumbex";
}

Profile::Profile(std::string_view fileName) : path_(settingsDirectory() / fileName) {}

std::optional<std::string> Profile::find(std::string_view section, std::string_view key,
                                         std::size_t bufferSize) const {
    std::string text;
    if (readFile(path_, text) != ReadResult::Ok) {
        return std::nullopt;
    }
    std::optional<std::string> value = ini::find(text, section, key);
    if (!value) {
        return std::nullopt;
    }
    return cut(*value, bufferSize);
}

std::string Profile::get(std::string_view section, std::string_view key, std::string_view fallback,
                         std::size_t bufferSize) const {
    // A value that is found, even an empty one, wins over the fallback, and both are cut to the
    // same buffer size.
    if (std::optional<std::string> value = find(section, key, bufferSize)) {
        return std::move(*value);
    }
    return cut(fallback, bufferSize);
}

void Batch::put(std::string_view section, std::string_view key, std::string_view value) {
    entries_.push_back({std::string(section), std::string(key), std::string(value), false});
}

void Batch::putIfChanged(std::string_view section, std::string_view key, std::string_view value) {
    entries_.push_back({std::string(section), std::string(key), std::string(value), true});
}

bool Profile::put(std::string_view section, std::string_view key, std::string_view value) {
    Batch one;
    one.put(section, key, value);
    return put(one);
}

bool Profile::put(const Batch& batch) {
    // Every entry is checked before anything is touched, so one unwritable entry leaves the file
    // and its directory as they were.
    for (const Batch::Entry& e : batch.entries_) {
        if (!ini::writable(e.section, e.key, e.value)) {
            return false;
        }
    }
    if (batch.empty()) {
        return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    if (ec) {
        return false;
    }
    std::filesystem::path lockPath = path_;
    lockPath += ".lock";
    WriteLock lock(lockPath);
    if (!lock.held()) {
        return false;
    }
    std::string text;
    int mode = -1;
    switch (readFile(path_, text)) {
        case ReadResult::Ok: {
            struct stat st {};
            // The existing permission bits, including setuid, setgid and sticky, go to replaceFile
            // so the new file keeps them.
            if (::stat(path_.c_str(), &st) != 0) {
                return false;
            }
            mode = static_cast<int>(st.st_mode & 07777);
            break;
        }
        case ReadResult::Missing:
            break;
        case ReadResult::Failed:
            return false;  // never replace what could not be read
    }
    std::string updated = text;
    for (const Batch::Entry& e : batch.entries_) {
        // Entries apply in order, so a later entry for the same key overrides an earlier one; an
        // ifChanged entry whose value already reads back equal is skipped and leaves its line
        // untouched.
        if (e.ifChanged && ini::find(updated, e.section, e.key) == e.value) {
            continue;
        }
        updated = ini::withValue(updated, e.section, e.key, e.value);
    }
    // When nothing changed, no write happens and the file stays exactly as it was.
    if (updated == text) {
        return true;
    }
    return replaceFile(path_, updated, mode);
}

}  // namespace settings
