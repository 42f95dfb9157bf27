/*
 * Imitates program lookup and start. find maps a name to a path under /usr/bin only for installed
 * programs. start passes argv's first entry through find and then the refused set, and records
 * argv only when both pass.
 */
#include "tests/support/recording_launcher.h"

namespace support {
namespace {
constexpr std::string_view kBin = "/usr/bin/";
}

std::optional<std::string> RecordingLauncher::find(std::string_view name) const {
    std::string_view bare = name;
    // A "/usr/bin/" path is reduced to its bare name; any other name containing a slash is never
    // found, so "/opt/x" fails even when x is installed.
    if (name.starts_with(kBin)) {
        bare = name.substr(kBin.size());
    } else if (name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    if (bare.empty() || installed_.find(bare) == installed_.end()) {
        return std::nullopt;
    }
    return std::string(kBin) + std::string(bare);
}

launch::Outcome RecordingLauncher::start(const std::vector<std::string>& argv) {
    // The attempt is counted before any check, so failed starts count too.
    ++attempts_;
    if (argv.empty() || argv.front().empty()) {
        return launch::Outcome::failed("No program to start");
    }
    const auto path = find(argv.front());
    if (!path) {
        return launch::Outcome::failed("Program not found: " + argv.front());
    }
    // The refused set is keyed by bare name, recovered by removing the /usr/bin/ prefix that find
    // always adds.
    if (refused_.count(path->substr(kBin.size())) != 0) {
        return launch::Outcome::failed("Cannot start " + argv.front() + ": Permission denied");
    }
    started_.push_back(argv);
    return launch::Outcome::ok();
}

}  // namespace support
