#pragma once

#include <string>

#include "common/launcher/launcher.h"

namespace launch {

/// The production launcher: programs start through fork and exec, never a
/// shell, in a session of their own. A short-lived middle process is reaped
/// at once and the program becomes a child of the system's reaper, so the
/// tool never leaves a zombie. An exec failure comes back through a
/// close-on-exec pipe, so a program that cannot run is reported, not lost.
class ProcessLauncher final : public Launcher {
  public:
    /// `programDirectory`: the suite's program directory, searched before PATH.
    explicit ProcessLauncher(std::string programDirectory);

    std::optional<std::string> find(std::string_view name) const override;
    Outcome start(const std::vector<std::string>& argv) override;

  private:
    std::string programDirectory_;
};

}  // namespace launch
