/*
 * Finds the shared data directory. The root comes from USDIR in the shared settings file, or else
 * from the home directory, and dataDirectory picks whichever spelling of the data folder already
 * exists under that root.
 */
#include "common/startup/data_directory.h"

#include "common/settings/profile.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace startup {

std::string homeDirectory() {
    // An empty $HOME counts as unset and falls through to the password entry, then to "/".
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        return pw->pw_dir;
    }
    return "/";
}

std::string dataRoot() {
    settings::Profile shared(kSharedSettingsFile);
    // find is used rather than get so that the home fallback is not cut to 59 characters.
    if (auto root = shared.find(kToolsSection, kDataRootKey, kDataRootBuffer)) {
        return *root;
    }
    return homeDirectory();
}

std::string dataDirectory(std::string_view root) {
    const auto folder = [&](std::string_view name) {
        std::string path(root);
        path += '/';
        path += name;
        path += '/';
        return path;
    };
    const auto exists = [](const std::string& path) {
        // The error_code overload makes a missing or unreadable path count as absent instead of
        // throwing.
        std::error_code error;
        return std::filesystem::is_directory(path, error);
    };
    const std::string upper = folder(kDataFolder);
    if (exists(upper)) {
        return upper;
    }
    const std::string mixed = folder(kDataFolderMixedCase);
    return exists(mixed) ? mixed : upper;
}

std::string defaultDataDirectory() {
    return dataDirectory(dataRoot());
}

}  // namespace startup
