#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/lbx/dump.h"
#include "platform/lbx/reader.h"
#include "platform/lbxview/core/pyramid.h"

namespace lbxview {

/// Min/max columns of a stretch of a recording, for some of its channels:
/// column i holds the smallest and largest count of each channel over the
/// scans first + i * step ... first + (i + 1) * step - 1 (cut at the scans
/// read).
struct Columns {
    std::uint64_t first = 0;
    std::uint64_t step = 1;
    int count = 0;
    std::vector<int> channels;
    std::vector<MinMax> cells;              ///< column after column, channels.size() each
    std::vector<std::uint8_t> breakBefore;  ///< a gap mark stands at the column's first scan
    int filled = 0;                         ///< columns holding scans; the rest lie past the end

    const MinMax& at(int column, std::size_t k) const {
        return cells[static_cast<std::size_t>(column) * channels.size() + k];
    }
};

/// How far the reader has come.
struct Status {
    bool headerRead = false;
    bool finished = false;
    std::uint64_t bytesRead = 0;
    std::uint64_t fileSize = 0;  ///< the size when the file was opened; nothing after is read
    std::uint64_t scans = 0;     ///< scans that queries see
    lbx::Ending ending = lbx::Ending::Unreadable;  ///< once finished
    std::string problem;                           ///< once finished: why reading stopped there
    std::uint64_t commentsDropped = 0;             ///< comments beyond what is kept
    std::uint64_t gapsDropped = 0;                 ///< gap marks beyond what is kept
};

/// A recording opened for viewing. A thread of its own reads the file once,
/// front to back, and builds the min/max pyramid and a sparse index of the
/// data records' offsets; queries may run on any other thread meanwhile and
/// see exactly the scans read so far (in whole base buckets until the end).
/// Queries finer than a base bucket read the scans they need from the file
/// through the index, never more than about one index stride beyond them.
///
/// Memory: the pyramid (about 2 / baseScans of the samples, with the base
/// bucket widened for files so large that it would pass kMaxOverviewBytes),
/// one index entry per kIndexStride bytes, and the comments and gap marks up
/// to their limits. Nothing is sized by what a header claims.
class Recording {
  public:
    static constexpr std::uint64_t kBaseScans = 64;
    static constexpr std::uint64_t kMaxOverviewBytes = std::uint64_t{256} << 20;
    static constexpr std::uint64_t kIndexStride = std::uint64_t{1} << 20;
    static constexpr std::size_t kMaxComments = 100000;
    static constexpr std::size_t kMaxCommentText = 1000;
    static constexpr std::size_t kMaxGaps = std::size_t{1} << 20;

    /// Starts reading `path` on a thread of its own.
    explicit Recording(std::string path);
    /// Stops the reader where it is and waits for it.
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    const std::string& path() const { return path_; }
    Status status() const;
    /// Waits until the whole file is read (or reading failed).
    void wait() const;

    /// The header, once status().headerRead; null before.
    std::shared_ptr<const lbx::FileHeader> header() const;
    /// Scans per base bucket of the pyramid; 0 before the header is read.
    std::uint64_t baseScans() const;

    /// Comments and gap marks whose scan lies in [first, end), in file order.
    std::vector<lbx::Comment> comments(std::uint64_t first, std::uint64_t end) const;
    std::vector<lbx::Gap> gaps(std::uint64_t first, std::uint64_t end) const;

    /// Fills `out` with `count` columns of `step` scans from scan `first`.
    /// A step of at least baseScans() is taken from the pyramid and must
    /// then be a multiple of it, as must `first`; a finer step reads the
    /// file. Returns false (and leaves the columns empty) when the file
    /// cannot be read any more.
    bool columns(std::span<const int> channels, std::uint64_t first, std::uint64_t step, int count,
                 Columns& out) const;

    /// The counts of every channel at `scan`; false past the scans read.
    bool scan(std::uint64_t scan, std::vector<std::int16_t>& counts) const;

    /// Writes scans [first, end), cut to the scans read, as lbxdump's CSV
    /// (header row, then one row per scan). False with `problem` when the
    /// file could not be read as far as before.
    bool exportCsv(std::uint64_t first, std::uint64_t end, bool counts, const lbx::TextSink& out,
                   std::string& problem) const;

    /// Bytes held by the overview: the pyramid and the index.
    std::size_t overviewBytes() const;
    /// Bytes held by the comments and gap marks (each kind up to its limit).
    std::size_t marksBytes() const;

  private:
    class Builder;
    friend class Builder;

    void run();
    /// The index entry to start reading `scan` from, and the limits of a read.
    bool readPlan(std::uint64_t scan, lbx::ReadPosition& from, std::uint64_t& covered,
                  std::shared_ptr<const lbx::FileHeader>& header) const;
    bool readScans(std::uint64_t first, std::uint64_t end, lbx::ReadHandler& handler,
                   std::string& problem) const;

    const std::string path_;
    std::uint64_t fileSize_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> bytesRead_{0};

    mutable std::mutex mutex_;
    mutable std::condition_variable done_;
    Status status_;
    std::shared_ptr<const lbx::FileHeader> header_;
    std::unique_ptr<Pyramid> pyramid_;
    std::vector<lbx::ReadPosition> index_;
    std::vector<lbx::Comment> comments_;
    std::vector<lbx::Gap> gaps_;

    std::thread thread_;
};

}  // namespace lbxview
