/*
 * Builds a Station from a parsed command line and reads or writes keys in the section named after
 * the station. Each call opens a fresh Profile, so the directory is taken from the environment at
 * the moment of that call.
 */
#include "common/startup/station.h"

#include "common/settings/profile.h"

namespace startup {

std::string Station::read(std::string_view key, std::string_view fallback,
                          std::size_t bufferSize) const {
    return settings::Profile(settingsFile).get(name, key, fallback, bufferSize);
}

bool Station::write(std::string_view key, std::string_view value) const {
    return settings::Profile(settingsFile).put(name, key, value);
}

Station identify(const CommandLine& commandLine, std::string_view defaultTitle,
                 std::string_view settingsFile, Underscores underscores) {
    Station station;
    station.device = commandLine.device;
    station.name = commandLine.stationName(defaultTitle, underscores);
    station.settingsFile = std::string(settingsFile);
    station.tokens = commandLine.tokens;
    return station;
}

}  // namespace startup
