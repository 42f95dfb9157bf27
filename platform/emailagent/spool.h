#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The e-mail agent's spool: a private folder beside the mailbox holding
/// every message not yet handed to the server, one file each, and the lock
/// that lets one agent at a time deliver them.
namespace emailagent {

/// One message in the spool: the tool's request and what stays fixed from
/// its arrival on (its time and Message-ID), so every attempt sends the same.
struct SpoolEntry {
    std::string section;
    std::string product;
    std::string kind;
    std::string sender;
    std::string body;
    std::string messageId;
    std::int64_t arrivedMs = 0;  ///< calendar time of arrival, ms since 1970 (UTC)
    int merged = 0;              ///< the alarms merged into this one; 0: a single message
    /// The spool names of the alarms a merged message replaces: they are
    /// removed once it is in the spool (again after a crash, when left).
    std::vector<std::string> covers;
};

/// The file form of an entry, and back. A text that is cut short or not an
/// entry gives nothing, with `why`.
std::string encodeEntry(const SpoolEntry& entry);
std::optional<SpoolEntry> decodeEntry(std::string_view text, std::string& why);

/// Whether alarms of `kind` are merged when they come within the minimum
/// gap: every kind but keep-alive, exit and test messages.
bool mergeable(std::string_view kind);

/// A file of the spool: "<sequence>.wait" (an alarm held for merging) or
/// "<sequence>.mail" (to send). The sequence gives the order of arrival.
struct SpoolName {
    std::string name;
    std::uint64_t sequence = 0;
    bool waiting = false;
};

class Spool {
  public:
    explicit Spool(std::filesystem::path dir);
    const std::filesystem::path& dir() const { return dir_; }
    /// Where entries go that are not sent: refused for good, given up after
    /// the retry time, or unreadable.
    std::filesystem::path asideDir() const { return dir_ / "failed"; }

    /// Makes the folder (mode 0700) when it is missing. Empty when it is a
    /// folder of this user that no one else may read or write, otherwise why
    /// it is refused.
    std::optional<std::string> prepare();

    /// Adds `entry` after every entry there, waiting for merging or to send.
    /// The file appears whole or not at all. Empty on success (`name` set),
    /// otherwise why not.
    std::optional<std::string> add(const SpoolEntry& entry, bool waiting, std::string& name);

    /// The entries in order of arrival.
    std::vector<SpoolName> list() const;
    bool empty() const { return list().empty(); }
    /// An entry's content; nothing (with `why`) when it is gone, cut short
    /// or not an entry.
    std::optional<SpoolEntry> read(const std::string& name, std::string& why) const;
    /// "<n>.wait" becomes "<n>.mail".
    bool release(const SpoolName& entry);
    bool remove(const std::string& name);
    /// Moves an entry into asideDir(), kept for the user; false when it
    /// could not be moved.
    bool moveAside(const std::string& name);

    /// When the last message of each section and kind went out for merging
    /// purposes (ms since 1970), kept across agents.
    using Releases = std::map<std::string, std::int64_t>;
    Releases readReleases() const;
    bool writeReleases(const Releases& releases);

  private:
    std::filesystem::path dir_;
};

/// The one-sender lock of a spool: an exclusive lock on a file in it, held
/// from take to release or the process's end (a killed sender leaves none).
class SenderLock {
  public:
    explicit SenderLock(std::filesystem::path file) : file_(std::move(file)) {}
    ~SenderLock() { release(); }
    SenderLock(const SenderLock&) = delete;
    SenderLock& operator=(const SenderLock&) = delete;

    /// Takes the lock when no one holds it; never waits.
    bool tryTake();
    void release();
    bool held() const { return fd_ >= 0; }

  private:
    std::filesystem::path file_;
    int fd_ = -1;
};

}  // namespace emailagent
