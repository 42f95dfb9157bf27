#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

/// Key writes gathered to be stored together by Profile::put(const Batch&).
/// They apply in the order they were added, each exactly as a single put of
/// the same key would, so the file ends byte for byte as after that sequence
/// of puts, but it is rewritten once. A write that a single put would refuse
/// is kept here too and makes the whole batch refused when it is stored, so a
/// caller that wants such a write merely dropped checks ini::writable() first.
class Batch {
  public:
    /// Adds a write of `value` to `key` in `section`.
    void put(std::string_view section, std::string_view key, std::string_view value);

    /// Adds a write that leaves the key alone when it already reads back as
    /// `value` (see ini::find), so a value stored quoted or with blanks around
    /// it keeps its form. The check sees the writes added before it.
    void putIfChanged(std::string_view section, std::string_view key, std::string_view value);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

  private:
    friend class Profile;
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
        bool ifChanged = false;
    };
    std::vector<Entry> entries_;
};

/// The settings directory: $LUMBEX_CONFIG_DIR, else $XDG_CONFIG_HOME/lumbex
/// (when absolute), else ~/.config/lumbex. It is created on the first write.
std::filesystem::path settingsDirectory();

/// One settings file of the settings directory, named without a directory
/// ("QuorvexIII.ini", "Vigil.ini"). Reads never change the file and never
/// fail: whatever cannot be read gives the caller's fallback. Each write
/// replaces the file atomically while holding an advisory lock on a lock file
/// beside it ("<name>.lock"), so several processes may share one file.
class Profile {
  public:
    /// The directory is fixed here, from the environment at construction.
    explicit Profile(std::string_view fileName);

    /// The value of `key` in `section` (see ini::find for the rules), or
    /// `fallback` when the file, section or key is missing; either is cut to
    /// `bufferSize` - 1 characters, as a read into a buffer of that size is.
    std::string get(std::string_view section, std::string_view key, std::string_view fallback,
                    std::size_t bufferSize = 255) const;

    /// As get(), but nothing when the key is missing, for callers whose
    /// default must not be cut.
    std::optional<std::string> find(std::string_view section, std::string_view key,
                                    std::size_t bufferSize = 255) const;

    /// Sets one key in one section, keeping the rest of the file byte for byte.
    /// False when the value cannot be stored (a name or value that would not
    /// read back, an unreadable file, a directory or file that cannot be
    /// written); the file is then unchanged.
    bool put(std::string_view section, std::string_view key, std::string_view value);

    /// Stores every write of `batch` in one replacement of the file, under one
    /// lock, so other processes see all of them or none. False, with the file
    /// unchanged, when any one write would be refused by put() (the check
    /// comes first: a batch is never stored in part) or the file cannot be
    /// read or written. An empty batch changes nothing and succeeds.
    bool put(const Batch& batch);

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace settings
