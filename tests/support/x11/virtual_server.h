#pragma once

#include <sys/types.h>

#include <string>

namespace support {

/// A private Xvfb, started with -displayfd so that it picks a free display;
/// stopped when the object goes. name() is empty when it did not come up.
class VirtualServer {
  public:
    VirtualServer();
    ~VirtualServer();
    VirtualServer(const VirtualServer&) = delete;
    VirtualServer& operator=(const VirtualServer&) = delete;

    /// The display name (":<number>").
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = 0;
    std::string name_;
};

}  // namespace support
