// Opens arbitrary bytes as a recording in lbxview's core (through an
// in-memory file) and checks what the viewer promises: it sees exactly the
// scans the reader accepts, and every column, from the pyramid or read from
// the file, is the min/max of its scans.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/lbx/format.h"
#include "platform/lbx/reader.h"
#include "platform/lbxview/core/recording.h"
#include "tests/fuzz/lbx_checksums.h"

namespace {

// Collects every count in delivery order, with channels interleaved within each scan, so scan s,
// channel c sits at index s * channels + c.
class Collect final : public lbx::ReadHandler {
  public:
    void data(std::uint64_t, const acq::CountBlock& block) override {
        const auto d = block.data();
        counts.insert(counts.end(), d.begin(), d.end());
    }
    std::vector<std::int16_t> counts;
};

void check(const std::vector<std::uint8_t>& bytes) {
    // An in-memory file gives `Recording` a path, /proc/self/fd/N, for the fuzz bytes. The input
    // is skipped if such a file cannot be made or written in full.
    const int fd = ::memfd_create("lbxview-fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (!bytes.empty() &&
        ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ::close(fd);
        return;
    }
    Collect all;
    // The plain reader's result is the reference that the viewer must match.
    const auto expect = lbx::readBytes(bytes, all);
    {
        lbxview::Recording r("/proc/self/fd/" + std::to_string(fd));
        // After `wait`, the status must be finished and show the same scan count as the reader.
        r.wait();
        const auto s = r.status();
        if (!s.finished || s.scans != expect.scans) {
            std::abort();
        }
        const int channels = expect.header.channelCount;
        // Besides real channels, the request includes channel `channels` and -1, which are out of
        // range; with zero channels, `channels - 1` is -1 too. Their columns must equal an empty
        // MinMax.
        const std::vector<int> asked = {0, channels - 1, channels, -1};
        const std::uint64_t base = r.baseScans();
        // The steps are 1, 3, the pyramid's base step and eight times that base, so columns are
        // built both from the file and from the pyramid. A base of 0 is skipped.
        for (const std::uint64_t step : {std::uint64_t{1}, std::uint64_t{3}, base, 8 * base}) {
            if (step == 0) {
                continue;
            }
            lbxview::Columns cols;
            // Column i covers scans i * step up to (i + 1) * step, cut off at the total. With step
            // 3, column 1 holds scans 3, 4 and 5.
            r.columns(asked, 0, step, 16, cols);
            for (int i = 0; i < cols.filled; ++i) {
                for (std::size_t k = 0; k < asked.size(); ++k) {
                    lbxview::MinMax m;
                    const int c = asked[k];
                    for (std::uint64_t scan = i * step;
                         c >= 0 && c < channels && scan < (i + 1) * step && scan < s.scans;
                         ++scan) {
                        m.add(all.counts[scan * static_cast<std::uint64_t>(channels) +
                                         static_cast<std::uint64_t>(c)]);
                    }
                    if (!(cols.at(i, k) == m)) {
                        std::abort();
                    }
                }
            }
        }
        std::string out, problem;
        // The export is only run for crashes and sanitizer reports; its text and problem are not
        // checked.
        r.exportCsv(
            0, 8, false, [&](std::string_view t) { out += t; }, problem);
        std::vector<std::int16_t> scan;
        // Reading scan 0 must succeed exactly when the recording has at least one scan.
        if (r.scan(0, scan) != (s.scans > 0)) {
            std::abort();
        }
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    check({in.begin(), in.end()});
    if (size > lbx::kSignature.size()) {
        check(lbxfuzz::withChecksums(in));
    }
    return 0;
}
