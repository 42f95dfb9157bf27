#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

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

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace settings
