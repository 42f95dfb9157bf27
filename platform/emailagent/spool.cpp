/*
 * Keeps queued messages as files in a private spool folder, one per message, named by a 16-digit
 * sequence number and ".wait" (held back) or ".mail" (ready to send). `encodeEntry` and
 * `decodeEntry` give each file a magic line, "Name: value" fields, a body of stated length and an
 * end marker. `Spool::add` writes a hidden part file, syncs it and, under a blocking lock on
 * ".append.lock", takes the next number and renames it in; `release`, `remove` and `moveAside`
 * then move it along by rename or unlink, syncing the folder. The ".releases" file maps keys to
 * millisecond times, and `SenderLock` is a non-blocking lock on a file.
 */
#include "platform/emailagent/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

#include "platform/emailagent/delivery.h"

namespace emailagent {

namespace fs = std::filesystem;

namespace {

// The first line of every entry; `decodeEntry` refuses any text without it.
constexpr std::string_view kMagic = "LumbexAddonEmailAgent spool 1\n";
// A body whose length field and trailing marker disagree shows a file cut short.
constexpr std::string_view kEnd = "\n.end\n";
constexpr std::string_view kWait = ".wait";
constexpr std::string_view kMail = ".mail";
constexpr std::string_view kAppendLock = ".append.lock";
constexpr std::string_view kReleases = ".releases";
// Zero padding gives every name the same length, so `spoolName` can test the size alone, ".wait"
// and ".mail" both being five characters.
constexpr std::size_t kSequenceDigits = 16;

std::optional<std::string> readAll(const fs::path& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string content;
    char buffer[8192];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (n < 0) {
        return std::nullopt;
    }
    return content;
}

// Makes renames and unlinks in `dir` last across a crash; a failure to open or sync is ignored.
void syncDirectory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

template <class Int>
bool parseInt(std::string_view text, Int& value) {
    // The whole text must be the number: "12x" and "" fail. A sign is accepted for signed types,
    // which is why `decodeEntry` checks `merged` for a negative value itself.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// A name "<16 digits>.wait" or "<16 digits>.mail".
std::optional<SpoolName> spoolName(const std::string& name) {
    if (name.size() != kSequenceDigits + kWait.size()) {
        return std::nullopt;
    }
    const std::string_view suffix = std::string_view(name).substr(kSequenceDigits);
    if (suffix != kWait && suffix != kMail) {
        return std::nullopt;
    }
    SpoolName n{name, 0, suffix == kWait};
    if (!parseInt(std::string_view(name).substr(0, kSequenceDigits), n.sequence)) {
        return std::nullopt;
    }
    return n;
}

// 42 gives "0000000000000042".
std::string sequenceText(std::uint64_t sequence) {
    std::string digits = std::to_string(sequence);
    return std::string(kSequenceDigits - std::min(kSequenceDigits, digits.size()), '0') + digits;
}

// A file lock held while the object lives.
class FileLock {
  public:
    // Blocks until the exclusive lock is had, retrying when a signal interrupts; any other failure
    // leaves `held()` false.
    explicit FileLock(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Field values are single lines: the writer never puts a line break in one.
std::string oneLine(std::string_view value) {
    std::string v(value);
    std::replace(v.begin(), v.end(), '\n', ' ');
    std::replace(v.begin(), v.end(), '\r', ' ');
    return v;
}

}  // namespace

// False only for the three kinds named; every other kind counts as mergeable.
bool mergeable(std::string_view kind) {
    return kind != "Monitor" && kind != "Lumbex_Exits" && kind != "Test";
}

// Fields go first with the body's byte count; the body then follows raw, so it may hold line
// breaks or text that looks like a field.
std::string encodeEntry(const SpoolEntry& e) {
    std::string covers;
    for (const std::string& c : e.covers) {
        covers += (covers.empty() ? "" : " ") + c;
    }
    std::string t(kMagic);
    t += "Section: " + oneLine(e.section) + "\n";
    t += "Product: " + oneLine(e.product) + "\n";
    t += "Kind: " + oneLine(e.kind) + "\n";
    t += "Sender: " + oneLine(e.sender) + "\n";
    t += "Message-ID: " + oneLine(e.messageId) + "\n";
    t += "Arrived: " + std::to_string(e.arrivedMs) + "\n";
    t += "Merged: " + std::to_string(e.merged) + "\n";
    t += "Covers: " + covers + "\n";
    t += "Body-Length: " + std::to_string(e.body.size()) + "\n\n";
    t += e.body;
    t += kEnd;
    return t;
}

// Unknown fields are ignored and a field given twice keeps its last value.
std::optional<SpoolEntry> decodeEntry(std::string_view text, std::string& why) {
    if (!text.starts_with(kMagic)) {
        why = "not a spool entry";
        return std::nullopt;
    }
    text.remove_prefix(kMagic.size());
    std::map<std::string, std::string, std::less<>> fields;
    while (true) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            why = "cut short in its header";
            return std::nullopt;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.empty()) {
            break;
        }
        const std::size_t colon = line.find(": ");
        const std::size_t bare = line.size() - 1;
        // A line "Name:" with nothing after it is taken as the field with an empty value; a line
        // of ":" alone or without any colon is refused.
        if (colon == std::string_view::npos && !(line.back() == ':' && bare > 0)) {
            why = "a header line without a field name";
            return std::nullopt;
        }
        if (colon == std::string_view::npos) {
            fields[std::string(line.substr(0, bare))] = "";
        } else {
            fields[std::string(line.substr(0, colon))] = std::string(line.substr(colon + 2));
        }
    }
    SpoolEntry e;
    std::size_t length = 0;
    const auto field = [&](std::string_view name) -> const std::string* {
        const auto it = fields.find(name);
        return it == fields.end() ? nullptr : &it->second;
    };
    for (const char* name : {"Section", "Product", "Kind", "Sender", "Message-ID", "Arrived",
                             "Merged", "Covers", "Body-Length"}) {
        if (field(name) == nullptr) {
            why = std::string("no ") + name + " field";
            return std::nullopt;
        }
    }
    if (!parseInt(*field("Arrived"), e.arrivedMs) || !parseInt(*field("Merged"), e.merged) ||
        !parseInt(*field("Body-Length"), length) || e.merged < 0) {
        why = "a number field that is not a number";
        return std::nullopt;
    }
    // The body must be exactly `length` bytes followed by the end marker and nothing else: with
    // Body-Length 5, "hello\n.end\n" passes and "hello\n.end\nx" does not.
    if (text.size() < length + kEnd.size() || text.substr(length) != kEnd) {
        why = "cut short in its body";
        return std::nullopt;
    }
    e.section = *field("Section");
    e.product = *field("Product");
    e.kind = *field("Kind");
    e.sender = *field("Sender");
    e.messageId = *field("Message-ID");
    e.body = std::string(text.substr(0, length));
    std::string_view covers = *field("Covers");
    // Covers are split at single blanks; empty pieces from doubled blanks are skipped.
    while (!covers.empty()) {
        const std::size_t blank = std::min(covers.find(' '), covers.size());
        if (blank > 0) {
            e.covers.emplace_back(covers.substr(0, blank));
        }
        covers.remove_prefix(std::min(blank + 1, covers.size()));
    }
    if (e.section.empty() || e.kind.empty()) {
        why = "no section or kind";
        return std::nullopt;
    }
    return e;
}

Spool::Spool(fs::path dir) : dir_(std::move(dir)) {}

std::optional<std::string> Spool::prepare() {
    // An existing folder is accepted here and checked below like a new one.
    if (::mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) {
        return systemError("cannot make the spool folder " + dir_.string());
    }
    struct stat st {};
    // lstat rather than stat, so a symbolic link in place of the folder is reported as not a
    // folder instead of being followed.
    if (::lstat(dir_.c_str(), &st) != 0) {
        return systemError("cannot look at the spool folder " + dir_.string());
    }
    if (!S_ISDIR(st.st_mode)) {
        return "the spool folder " + dir_.string() + " is not a folder";
    }
    // Refuses a folder of another user or with any group or other permission bit.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        return "the spool folder " + dir_.string() +
               " must belong to this user and be open to no one else (chmod 700)";
    }
    return std::nullopt;
}

std::optional<std::string> Spool::add(const SpoolEntry& entry, bool waiting, std::string& name) {
    // Written under a name no one reads, then renamed into its place in
    // the order: readers see the whole file or none.
    static std::atomic<unsigned> counter{0};
    // Process id, a per-process counter and a random number keep part names of concurrent adders
    // apart; O_EXCL fails instead of reusing an existing file.
    std::random_device random;
    const fs::path part = dir_ / (".part-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter++) + "-" + std::to_string(random()));
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return systemError("cannot write into the spool folder " + dir_.string());
    }
    // The data is synced before the rename, so a name in the order never points at an empty or
    // partial file.
    const bool written = writeAll(fd, encodeEntry(entry)) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        const std::string why = systemError("cannot write into the spool folder " + dir_.string());
        ::unlink(part.c_str());
        return why;
    }
    {
        // Finding the highest number and renaming must be one step for all adders; otherwise two
        // could pick the same number and the second rename would replace the first entry.
        const FileLock order(dir_ / kAppendLock);
        if (!order.held()) {
            ::unlink(part.c_str());
            return systemError("cannot lock the spool folder " + dir_.string());
        }
        // Both ".wait" and ".mail" names count; an empty spool starts again at 1,
        // "0000000000000001.wait" or ".mail".
        std::uint64_t last = 0;
        for (const SpoolName& n : list()) {
            last = std::max(last, n.sequence);
        }
        name = sequenceText(last + 1) + std::string(waiting ? kWait : kMail);
        if (::rename(part.c_str(), (dir_ / name).c_str()) != 0) {
            const std::string why =
                systemError("cannot write into the spool folder " + dir_.string());
            ::unlink(part.c_str());
            return why;
        }
    }
    syncDirectory(dir_);
    return std::nullopt;
}

// A folder that cannot be read gives what was read before the error, possibly nothing; part files,
// lock files and ".releases" do not match `spoolName` and are left out.
std::vector<SpoolName> Spool::list() const {
    std::vector<SpoolName> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto n = spoolName(it->path().filename().string())) {
            names.push_back(std::move(*n));
        }
    }
    std::sort(names.begin(), names.end(),
              [](const SpoolName& a, const SpoolName& b) { return a.sequence < b.sequence; });
    return names;
}

// `why` holds the errno text when the file cannot be read, otherwise the reason `decodeEntry`
// gives.
std::optional<SpoolEntry> Spool::read(const std::string& name, std::string& why) const {
    const auto text = readAll(dir_ / name);
    if (!text) {
        why = systemError("cannot read " + name);
        return std::nullopt;
    }
    return decodeEntry(*text, why);
}

// A ".mail" entry is already ready and returns true untouched; a ".wait" keeps its number, so its
// place in the order does not change.
bool Spool::release(const SpoolName& entry) {
    if (!entry.waiting) {
        return true;
    }
    const std::string ready = entry.name.substr(0, kSequenceDigits) + std::string(kMail);
    const bool moved = ::rename((dir_ / entry.name).c_str(), (dir_ / ready).c_str()) == 0;
    syncDirectory(dir_);
    return moved;
}

bool Spool::remove(const std::string& name) {
    // A missing file counts as removed, so removing the same name twice still returns true.
    const bool removed = ::unlink((dir_ / name).c_str()) == 0 || errno == ENOENT;
    syncDirectory(dir_);
    return removed;
}

bool Spool::moveAside(const std::string& name) {
    const fs::path aside = asideDir();
    if (::mkdir(aside.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    // Never over an earlier one of the same name (the sequence starts again
    // when the spool has been empty).
    fs::path target = aside / name;
    // Tries "name", then "name.1", "name.2" and so on until a name is free.
    for (int i = 1; ::access(target.c_str(), F_OK) == 0; ++i) {
        target = aside / (name + "." + std::to_string(i));
    }
    const bool moved = ::rename((dir_ / name).c_str(), target.c_str()) == 0;
    syncDirectory(dir_);
    return moved;
}

// A missing or unreadable file gives an empty map; each line is split at its last tab, and lines
// without a tab or with a bad number are skipped.
Spool::Releases Spool::readReleases() const {
    Releases releases;
    const auto text = readAll(dir_ / kReleases);
    if (!text) {
        return releases;
    }
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const std::size_t tab = line.rfind('\t');
        std::int64_t ms = 0;
        if (tab != std::string_view::npos && parseInt(line.substr(tab + 1), ms)) {
            releases[std::string(line.substr(0, tab))] = ms;
        }
    }
    return releases;
}

// Written to ".releases.part", synced and renamed over ".releases", so a reader sees the old map
// or the new one, whole.
bool Spool::writeReleases(const Releases& releases) {
    std::string text;
    for (const auto& [key, ms] : releases) {
        text += oneLine(key) + "\t" + std::to_string(ms) + "\n";
    }
    const fs::path part = dir_ / (std::string(kReleases) + ".part");
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    return written && ::rename(part.c_str(), (dir_ / kReleases).c_str()) == 0;
}

// Returns at once, false, when another descriptor holds the lock; calling it again while held
// returns true without a second open.
bool SenderLock::tryTake() {
    if (fd_ >= 0) {
        return true;
    }
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        return false;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void SenderLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);  // lets the lock go
        fd_ = -1;
    }
}

}  // namespace emailagent
