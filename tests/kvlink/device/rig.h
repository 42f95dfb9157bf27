// A simulated device and a private installation of kvlink for one test: the
// device (kvdevsim with its command log), a sandbox with the library under
// the test's own instance tag and the companion stand-ins, and processes
// started with exec that load the library and open the device on request.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kvlink/src/state.h"
#include "tests/kvlink/sandbox.h"
#include "tests/support/kvdevsim/running_device.h"

namespace kvtest {

class Rig {
  public:
    /// `tag`: three characters, the test's own; `device`: the device number
    /// kvdevsim serves; `deviceOptions`: its settable values.
    Rig(const std::string& tag, unsigned device, std::vector<std::string> deviceOptions = {},
        SandboxOptions sandboxOptions = {});
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    unsigned deviceNumber() const { return number_; }
    Sandbox& sandbox() { return sandbox_; }
    testsupport::RunningDevice& device() { return device_; }
    /// The shared block of the library, as every process of it sees it.
    kv::SharedState& block();
    /// The device's command log so far.
    std::vector<std::string> log() const { return device_.logLines(); }

    /// A new process that has loaded the library.
    std::unique_ptr<Probe> start();
    /// A new process that has opened the device (kv_open answered 0).
    std::unique_ptr<Probe> startOpen();

    /// The record the scan companion stand-in of this library keeps; waits up
    /// to 10 s for it to appear ("" when none does).
    std::string scanCompanionRecord();

  private:
    unsigned number_;
    std::string tag_;
    // The device comes first: it points LUMBEX_RUNTIME_DIR at its own
    // directory, which the sandbox then replaces with its own; the device's
    // socket is linked into the sandbox's runtime directory.
    testsupport::RunningDevice device_;
    Sandbox sandbox_;
    kv::SharedState* block_ = nullptr;
};

/// Splits a reply line at single spaces.
std::vector<std::string> words(const std::string& line);

}  // namespace kvtest
