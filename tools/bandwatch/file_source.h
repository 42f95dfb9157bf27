#pragma once

#include "tools/bandwatch/core/checker.h"

namespace bandwatch {

/// Reads files from disk, at most limit + 1 bytes of them.
class DiskFiles final : public FileSource {
  public:
    std::optional<std::string> read(const std::string& path, std::size_t limit) override;
    bool exists(const std::string& path) override;
    bool createNew(const std::string& path, std::string_view contents) override;
};

}  // namespace bandwatch
