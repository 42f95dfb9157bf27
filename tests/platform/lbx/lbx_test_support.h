#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/acquisition/block.h"

namespace lbxtest {

/// A fresh directory per test, removed at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

/// The count of channel c at absolute scan s in the test recordings: covers
/// the whole 16-bit range, differs per channel and per scan.
std::int16_t patternCount(int channel, std::uint64_t scan);

/// Scans first .. first + scans - 1 of the test pattern.
acq::CountBlock patternBlock(int channels, std::uint64_t first, int scans);

std::vector<std::uint8_t> readAll(const std::string& path);
void writeAll(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace lbxtest
