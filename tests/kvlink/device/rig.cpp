/*
 * Sets up one test's simulated device and library sandbox, and starts the processes that use them.
 * The constructor links the device socket into the sandbox's runtime directory. `block` maps the
 * shared block once and caches it, and `start` calls it only after a process has loaded the
 * library. `startOpen` throws unless open answers "0".
 */
#include "tests/kvlink/device/rig.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace kvtest {

namespace fs = std::filesystem;

Rig::Rig(const std::string& tag, unsigned device, std::vector<std::string> deviceOptions,
         SandboxOptions sandboxOptions)
    : number_(device),
      tag_(tag),
      device_(device, std::move(deviceOptions)),
      sandbox_(tag, sandboxOptions) {
    // Device 14, for example, is linked as run/lumbex-WRTdev14.sock under the sandbox root.
    const std::string link =
        sandbox_.root() + "/run/lumbex-WRTdev" + std::to_string(device) + ".sock";
    if (::symlink(device_.socketPath().c_str(), link.c_str()) != 0) {
        // A failed link fails the test but still finishes construction.
        ADD_FAILURE() << "cannot link the device socket into " << link;
    }
    // Calendar texts in the processes started from here read as UTC.
    ::setenv("TZ", "UTC0", 1);
}

// Caches only a non-null pointer, so a later call retries the sandbox, and it throws instead of
// dereferencing null.
kv::SharedState& Rig::block() {
    if (block_ == nullptr) {
        block_ = sandbox_.block();
    }
    if (block_ == nullptr) {
        throw std::runtime_error("no shared block");
    }
    return *block_;
}

std::unique_ptr<Probe> Rig::start() {
    auto p = std::make_unique<Probe>(sandbox_.libraryPath());
    // Mapped while a process surely holds the library (the block exists then).
    block();
    return p;
}

std::unique_ptr<Probe> Rig::startOpen() {
    auto p = start();
    const std::string r = p->run("call kv_open " + std::to_string(number_));
    if (r != "0") {
        throw std::runtime_error("kv_open answered '" + r + "'");
    }
    return p;
}

std::string Rig::scanCompanionRecord() {
    const std::string prefix = "KVSCN" + tag_ + ".EXE-";
    // Polls 500 times, 20 ms apart, for a name like KVSCNo01.EXE-….txt; a directory error only
    // ends that pass.
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(sandbox_.recordDir(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".txt") == 0) {
                return e.path().string();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// Any run of whitespace separates words, so no empty word is produced.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

}  // namespace kvtest
