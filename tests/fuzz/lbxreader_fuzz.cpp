// Feeds arbitrary bytes to the .LBX reader. Besides the sanitizers, it checks
// what the reader promises: the blocks it hands out continue each other, fit
// the header, and add up to the scans it reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/lbx/format.h"
#include "platform/lbx/reader.h"
#include "tests/fuzz/lbx_checksums.h"

namespace {

// Checks each reader callback against the number of scans delivered so far.
class Checker final : public lbx::ReadHandler {
  public:
    // The header's channel list must match its channel count. The header is kept so that later
    // counts can be turned into values.
    void header(const lbx::FileHeader& h) override {
        channels_ = h.channelCount;
        header_ = h;
        if (h.channels.size() != static_cast<std::size_t>(h.channelCount)) {
            std::abort();
        }
    }
    // Each block must start exactly where the last one ended, carry the header's channel count and
    // hold at least one scan.
    void data(std::uint64_t first, const acq::CountBlock& block) override {
        if (first != scans_ || block.channels() != channels_ || block.scans() <= 0) {
            std::abort();
        }
        for (int s = 0; s < block.scans(); ++s) {
            const auto scan = block.scan(s);
            for (std::size_t c = 0; c < scan.size(); ++c) {
                // Every count is converted through its channel so that `value` is exercised on all
                // data. The volatile sink keeps these conversions from being optimised away.
                sink_ = sink_ + header_.channels[c].value(scan[c]);
            }
        }
        scans_ += static_cast<std::uint64_t>(block.scans());
    }
    // Comments and gaps must fall between blocks, at the scan count reached so far.
    void comment(const lbx::Comment& c) override {
        if (c.scan != scans_) {
            std::abort();
        }
    }
    void gap(const lbx::Gap& g) override {
        if (g.scan != scans_) {
            std::abort();
        }
    }
    std::uint64_t scans() const { return scans_; }

  private:
    int channels_ = 0;
    lbx::FileHeader header_;
    std::uint64_t scans_ = 0;
    volatile double sink_ = 0;
};

// The reported scan total must equal the scans delivered, `goodBytes` must stay within the input,
// and an unreadable result must report zero scans.
void check(std::span<const std::uint8_t> bytes) {
    Checker checker;
    const auto r = lbx::readBytes(bytes, checker);
    if (r.scans != checker.scans() || r.goodBytes > bytes.size()) {
        std::abort();
    }
    if (r.ending == lbx::Ending::Unreadable && r.scans != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    check(in);
    // A second pass with the record checksums corrected lets inputs longer than the signature
    // reach the code behind the checksum check.
    if (size > lbx::kSignature.size()) {
        check(lbxfuzz::withChecksums(in));
    }
    return 0;
}
