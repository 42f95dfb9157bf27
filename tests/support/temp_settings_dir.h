#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace support {

/// A fresh temporary folder made the settings directory ($LUMBEX_CONFIG_DIR)
/// for the object's lifetime; the previous value comes back and the folder
/// is removed afterwards.
class TempSettingsDir {
  public:
    TempSettingsDir();
    ~TempSettingsDir();
    TempSettingsDir(const TempSettingsDir&) = delete;
    TempSettingsDir& operator=(const TempSettingsDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }

    /// Writes `bytes` to the file `name` in the folder, exactly as given.
    void write(std::string_view name, std::string_view bytes) const;
    /// The whole content of `name`, or nothing when it cannot be read.
    std::optional<std::string> read(std::string_view name) const;

  private:
    std::filesystem::path dir_;
    std::optional<std::string> previous_;
};

}  // namespace support
