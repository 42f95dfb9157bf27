#pragma once

#include <set>
#include <string>
#include <vector>

#include "common/launcher/launcher.h"

namespace support {

/// A launcher that starts nothing and records each start's argv. It keeps the
/// real launcher's contract: only the programs a test installs are found
/// (a bare name, or the path find() gave for it), an empty argv or an unknown
/// program fails, and a program the test marks as refusing fails as an exec
/// failure would.
class RecordingLauncher final : public launch::Launcher {
  public:
    /// Makes `name` findable, as "/usr/bin/<name>".
    void install(const std::string& name) { installed_.insert(name); }
    /// Starts of `name` fail as if the system refused to run it.
    void refuse(const std::string& name) { refused_.insert(name); }

    std::optional<std::string> find(std::string_view name) const override;
    launch::Outcome start(const std::vector<std::string>& argv) override;

    /// argv of every start that succeeded, in order.
    const std::vector<std::vector<std::string>>& started() const { return started_; }
    /// Number of start attempts, failed ones included.
    int attempts() const { return attempts_; }

  private:
    std::set<std::string, std::less<>> installed_;
    std::set<std::string, std::less<>> refused_;
    std::vector<std::vector<std::string>> started_;
    int attempts_ = 0;
};

}  // namespace support
