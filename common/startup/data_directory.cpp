#include "common/startup/data_directory.h"

#include "common/settings/profile.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>

namespace startup {

std::string homeDirectory() {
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
    if (auto root = shared.find(kToolsSection, kDataRootKey, kDataRootBuffer)) {
        return *root;
    }
    return homeDirectory();
}

std::string dataDirectory(std::string_view root) {
    return std::string(root) + "/DATA/";
}

std::string defaultDataDirectory() {
    return dataDirectory(dataRoot());
}

}  // namespace startup
