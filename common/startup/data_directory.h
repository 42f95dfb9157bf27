#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace startup {

/// Where the acquisition software keeps its data: file "tptarvo.ini",
/// section "Tools", key "USDIR", read through a 60-character buffer.
inline constexpr std::string_view kSharedSettingsFile = "tptarvo.ini";
inline constexpr std::string_view kToolsSection = "Tools";
inline constexpr std::string_view kDataRootKey = "USDIR";
inline constexpr std::size_t kDataRootBuffer = 60;

/// The user's home directory ($HOME, else the password database).
std::string homeDirectory();

/// USDIR as stored (cut to 59 characters), or the user's home directory,
/// uncut, when the key is missing.
std::string dataRoot();

/// The data folder's two spellings: the tools have written to both, and on
/// a case-blind disk they are one folder.
inline constexpr std::string_view kDataFolder = "DATA";
inline constexpr std::string_view kDataFolderMixedCase = "Data";

/// The one data directory of every tool under `root`: `root` + "/DATA/"
/// when that folder exists, else `root` + "/Data/" when that one exists,
/// else `root` + "/DATA/" (made by the first recording that goes there).
std::string dataDirectory(std::string_view root);

/// dataDirectory(dataRoot()).
std::string defaultDataDirectory();

}  // namespace startup
