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

/// The default data directory of the recording tools: `root` + "/DATA/".
std::string dataDirectory(std::string_view root);

/// dataDirectory(dataRoot()).
std::string defaultDataDirectory();

}  // namespace startup
