/*
 * Provides what the lbx tests share: a temporary directory that lives as long as its TempDir
 * object, a fixed sample pattern computed from channel and scan, and whole-file byte reads and
 * writes. patternBlock fills blocks from patternCount, so a reader's output can be checked sample
 * by sample against the scan it came from.
 */
#include "tests/platform/lbx/lbx_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lbxtest {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lbx-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions come back first, so that remove_all can enter folders a test made
    // read-only, such as the 0555 one.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

std::int16_t patternCount(int channel, std::uint64_t scan) {
    // The fold moves high bits into the low 16 bits, which are all the cast keeps.
    const std::uint64_t x = scan * 2654435761u + static_cast<std::uint64_t>(channel) * 40503u;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(x ^ (x >> 16)));
}

acq::CountBlock patternBlock(int channels, std::uint64_t first, int scans) {
    acq::CountBlock b(channels, scans);
    for (int s = 0; s < scans; ++s) {
        for (int c = 0; c < channels; ++c) {
            b.at(c, s) = patternCount(c, first + static_cast<std::uint64_t>(s));
        }
    }
    return b;
}

std::vector<std::uint8_t> readAll(const std::string& path) {
    // A missing file gives an empty vector, because the stream reads nothing.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace lbxtest
