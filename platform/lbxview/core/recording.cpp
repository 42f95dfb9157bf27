/*
 * Opens a recording for viewing: a background thread runs the file reader with a Builder, which
 * fills the Pyramid, a sparse index of record offsets, the comment and gap lists and the Status,
 * all under mutex_. Queries lock the same mutex to copy what they need. Those coarser than a base
 * bucket answer from the pyramid; finer ones, single scans and CSV export go through readScans,
 * which gets a starting index entry from readPlan and reads the file again with a small
 * ReadHandler until that handler's enough() holds. run() ends by finishing the pyramid, so the
 * last partial buckets become visible, and then wakes wait().
 */
#include "platform/lbxview/core/recording.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <limits>

namespace lbxview {

namespace {

/// A comment text cut to `limit` bytes, at a character boundary of UTF-8.
std::string cutText(std::string text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    // Backs off from byte `limit` while it is a UTF-8 continuation byte (10xxxxxx), so the cut
    // never splits a character. With limit 5 and a two-byte character at bytes 4 and 5, n stops at
    // 4 and four bytes remain. text[limit] exists because size > limit here.
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
    }
    text.resize(n);
    return text;
}

/// Merges the scans of [first, first + count * step) into min/max columns.
class ColumnReader final : public lbx::ReadHandler {
  public:
    ColumnReader(Columns& out, std::uint64_t end) : out_(out), end_(end) {}
    // Only the scans of this block that lie both in the requested columns and before end_ are
    // merged. Scan s goes to column (s - out.first) / step, so with first 100 and step 10, scan
    // 137 lands in column 3. Every entry of out.channels indexes the scan's counts, so each must
    // be a real channel here.
    void data(std::uint64_t first, const acq::CountBlock& block) override {
        const auto n = static_cast<std::uint64_t>(block.scans());
        next_ = first + n;
        const std::size_t k = out_.channels.size();
        for (std::uint64_t s = std::max(first, out_.first); s < first + n && s < end_; ++s) {
            const auto counts = block.scan(static_cast<int>(s - first));
            MinMax* cells = out_.cells.data() + ((s - out_.first) / out_.step) * k;
            for (std::size_t i = 0; i < k; ++i) {
                cells[i].add(counts[static_cast<std::size_t>(out_.channels[i])]);
            }
        }
    }
    // Reading stops once a block reaches end_; it starts at an index entry, so earlier blocks only
    // advance next_.
    bool enough() const override { return next_ >= end_; }
    std::uint64_t next() const { return next_; }

  private:
    Columns& out_;
    std::uint64_t end_;
    std::uint64_t next_ = 0;
};

// Copies the counts of one scan out of whichever block contains it; found_ stays false when
// reading ends before that block.
class ScanReader final : public lbx::ReadHandler {
  public:
    ScanReader(std::uint64_t scan, std::vector<std::int16_t>& out) : scan_(scan), out_(out) {}
    void data(std::uint64_t first, const acq::CountBlock& block) override {
        next_ = first + static_cast<std::uint64_t>(block.scans());
        if (scan_ >= first && scan_ < next_) {
            const auto counts = block.scan(static_cast<int>(scan_ - first));
            out_.assign(counts.begin(), counts.end());
            found_ = true;
        }
    }
    // Stops after the first block that reaches past scan_, whether or not that block held the
    // scan.
    bool enough() const override { return next_ > scan_; }
    bool found() const { return found_; }

  private:
    std::uint64_t scan_;
    std::vector<std::int16_t>& out_;
    std::uint64_t next_ = 0;
    bool found_ = false;
};

}  // namespace

/// Builds the overview while the reader runs through the file.
class Recording::Builder final : public lbx::ReadHandler {
  public:
    explicit Builder(Recording& r) : r_(r) {}

    void header(const lbx::FileHeader& h) override {
        // The base bucket grows for very large files so the pyramid stays
        // under its limit: 4 bytes per channel and bucket, 8/7 with the
        // levels above, against 2 bytes per sample.
        const auto channels = static_cast<std::uint64_t>(h.channelCount);
        // Worked number: a 1 GiB file of 16 channels at base 64 gives 2^30 / 2048 = 524288
        // buckets, times 64 bytes is 32 MiB, about 36.6 MiB with the levels above, far under
        // kMaxOverviewBytes, so base stays 64. Each doubling halves the estimate and keeps base a
        // power of two.
        std::uint64_t base = kBaseScans;
        while (r_.fileSize_ / (2 * channels * base) * channels * 4 / 7 * 8 > kMaxOverviewBytes) {
            base *= 2;
        }
        // The pyramid and header are built before the lock is taken, so queries wait only for the
        // pointers to be swapped in.
        auto pyramid = std::make_unique<Pyramid>(h.channelCount, base);
        auto header = std::make_shared<const lbx::FileHeader>(h);
        std::lock_guard lock(r_.mutex_);
        r_.pyramid_ = std::move(pyramid);
        r_.header_ = std::move(header);
        r_.status_.headerRead = true;
    }

    // The reader reports a record's offset and the scans before it ahead of its data, and data()
    // uses these for index entries. bytesRead_ only feeds progress, so relaxed ordering is enough.
    void position(std::uint64_t offset, std::uint64_t scansBefore) override {
        offset_ = offset;
        scansBefore_ = scansBefore;
        r_.bytesRead_.store(offset, std::memory_order_relaxed);
    }

    void data(std::uint64_t first, const acq::CountBlock& block) override {
        std::lock_guard lock(r_.mutex_);
        // An entry is added for the first data record, then whenever a record starts at least
        // kIndexStride bytes past the last entry. Entries therefore ascend in offset and scans,
        // and a 1 GiB file gets about 1024 at most.
        if (r_.index_.empty() || offset_ >= r_.index_.back().offset + kIndexStride) {
            r_.index_.push_back({offset_, scansBefore_});
        }
        r_.pyramid_->append(block.data().data(), static_cast<std::size_t>(block.scans()));
        // Queries see only covered(), the scans in complete base buckets, until finish().
        r_.status_.scans = r_.pyramid_->covered();
        (void)first;
    }

    void comment(const lbx::Comment& c) override {
        std::lock_guard lock(r_.mutex_);
        // Past kMaxComments further comments are only counted, so memory stays bounded whatever
        // the file holds.
        if (r_.comments_.size() < kMaxComments) {
            r_.comments_.push_back({c.scan, cutText(c.text, kMaxCommentText)});
        } else {
            ++r_.status_.commentsDropped;
        }
    }

    void gap(const lbx::Gap& g) override {
        std::lock_guard lock(r_.mutex_);
        if (r_.gaps_.size() < kMaxGaps) {
            r_.gaps_.push_back(g);
        } else {
            ++r_.status_.gapsDropped;
        }
    }

    // The destructor sets stop_, which ends the read at the reader's next check.
    bool enough() const override { return r_.stop_.load(std::memory_order_relaxed); }

  private:
    Recording& r_;
    std::uint64_t offset_ = 0;
    std::uint64_t scansBefore_ = 0;
};

Recording::Recording(std::string path) : path_(std::move(path)) {
    struct stat st {};
    // A failed stat or an empty file leaves fileSize_ at 0.
    if (::stat(path_.c_str(), &st) == 0 && st.st_size > 0) {
        fileSize_ = static_cast<std::uint64_t>(st.st_size);
    }
    status_.fileSize = fileSize_;
    // The thread starts only after fileSize_ is set, because the Builder reads it in its header
    // callback.
    thread_ = std::thread([this] { run(); });
}

Recording::~Recording() {
    // Setting stop_ makes the Builder's enough() true, so readFile returns early and the join does
    // not wait for the rest of the file.
    stop_ = true;
    thread_.join();
}

void Recording::run() {
    Builder builder(*this);
    lbx::ReadResult result;
    try {
        // An exception from the reader is recorded as a Damaged ending; what was built before it
        // stays usable.
        result = lbx::readFile(path_, builder);
    } catch (const std::exception& e) {
        result.ending = lbx::Ending::Damaged;
        result.problem = std::string("reading stopped: ") + e.what();
    }
    std::lock_guard lock(mutex_);
    // pyramid_ is null when no header was read. Otherwise finish() closes the partial last
    // buckets, so covered() becomes every scan appended.
    if (pyramid_) {
        pyramid_->finish();
        status_.scans = pyramid_->covered();
    }
    // goodBytes replaces the progress counter once reading is over.
    bytesRead_ = result.goodBytes;
    status_.ending = result.ending;
    status_.problem = result.problem;
    status_.finished = true;
    done_.notify_all();
}

Status Recording::status() const {
    std::lock_guard lock(mutex_);
    Status s = status_;
    // Progress is capped at the size seen at open; once finished it reports the full size,
    // wherever the reader stopped.
    s.bytesRead = std::min(bytesRead_.load(std::memory_order_relaxed), fileSize_);
    if (s.finished) {
        s.bytesRead = s.fileSize;
    }
    return s;
}

void Recording::wait() const {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return status_.finished; });
}

std::shared_ptr<const lbx::FileHeader> Recording::header() const {
    std::lock_guard lock(mutex_);
    return header_;
}

std::uint64_t Recording::baseScans() const {
    std::lock_guard lock(mutex_);
    return pyramid_ ? pyramid_->baseScans() : 0;
}

std::vector<lbx::Comment> Recording::comments(std::uint64_t first, std::uint64_t end) const {
    std::lock_guard lock(mutex_);
    // lower_bound treats comments_ as sorted by scan; the loop then copies until the first comment
    // at or past end.
    const auto from =
        std::lower_bound(comments_.begin(), comments_.end(), first,
                         [](const lbx::Comment& c, std::uint64_t s) { return c.scan < s; });
    std::vector<lbx::Comment> out;
    for (auto it = from; it != comments_.end() && it->scan < end; ++it) {
        out.push_back(*it);
    }
    return out;
}

std::vector<lbx::Gap> Recording::gaps(std::uint64_t first, std::uint64_t end) const {
    std::lock_guard lock(mutex_);
    const auto from =
        std::lower_bound(gaps_.begin(), gaps_.end(), first,
                         [](const lbx::Gap& g, std::uint64_t s) { return g.scan < s; });
    return {from,
            std::find_if(from, gaps_.end(), [&](const lbx::Gap& g) { return g.scan >= end; })};
}

bool Recording::readPlan(std::uint64_t scan, lbx::ReadPosition& from, std::uint64_t& covered,
                         std::shared_ptr<const lbx::FileHeader>& header) const {
    std::lock_guard lock(mutex_);
    if (!pyramid_ || index_.empty()) {
        return false;
    }
    covered = pyramid_->covered();
    header = header_;
    // upper_bound finds the first entry that starts after `scan`; the one before it is the last
    // entry starting at or before it. With entries at scans 0, 5000 and 10000, scan 7300 starts
    // from 5000. A scan before the first entry uses the first entry.
    auto it =
        std::upper_bound(index_.begin(), index_.end(), scan,
                         [](std::uint64_t s, const lbx::ReadPosition& p) { return s < p.scans; });
    from = it == index_.begin() ? index_.front() : *(it - 1);
    return true;
}

bool Recording::readScans(std::uint64_t first, std::uint64_t end, lbx::ReadHandler& handler,
                          std::string& problem) const {
    lbx::ReadPosition from;
    std::uint64_t covered = 0;
    std::shared_ptr<const lbx::FileHeader> header;
    // False means no header or no data record yet, which counts as an empty read, not a failure.
    if (!readPlan(first, from, covered, header)) {
        return true;  // nothing read yet
    }
    end = std::min(end, covered);
    if (first >= end) {
        return true;
    }
    // No scan limit is passed: the handler's enough() decides where reading stops, and r.scans
    // tells how far the read got.
    const auto r =
        lbx::readFileFrom(path_, *header, from, std::numeric_limits<std::uint64_t>::max(), handler);
    // Fewer scans than the cut end means the file no longer holds what the first reading found.
    if (r.scans < end) {
        problem =
            r.problem.empty() ? "the file ends before scan " + std::to_string(end) : r.problem;
        return false;
    }
    return true;
}

bool Recording::columns(std::span<const int> channels, std::uint64_t first, std::uint64_t step,
                        int count, Columns& out) const {
    out.first = first;
    // A step of 0 becomes 1 and a negative count becomes 0, so the sizes below stay valid.
    out.step = std::max<std::uint64_t>(step, 1);
    out.count = std::max(count, 0);
    out.channels.assign(channels.begin(), channels.end());
    const std::size_t k = channels.size();
    out.cells.assign(static_cast<std::size_t>(out.count) * k, MinMax{});
    out.breakBefore.assign(static_cast<std::size_t>(out.count), 0);
    out.filled = 0;
    const std::uint64_t end = first + static_cast<std::uint64_t>(out.count) * out.step;

    std::uint64_t covered = 0;
    std::uint64_t base = 0;
    {
        std::lock_guard lock(mutex_);
        if (!pyramid_) {
            return true;
        }
        // Channels the file does not have are left empty.
        for (int& c : out.channels) {
            if (c < 0 || c >= pyramid_->channels()) {
                c = -1;
            }
        }
        covered = pyramid_->covered();
        base = pyramid_->baseScans();
        // Coarse steps are answered from the pyramid under the lock; columns from covered on stay
        // empty. Pyramid::range needs a and a + step on base boundaries, which first and step must
        // provide.
        if (out.step >= base) {
            for (int i = 0; i < out.count; ++i) {
                const std::uint64_t a = first + static_cast<std::uint64_t>(i) * out.step;
                if (a >= covered) {
                    break;
                }
                pyramid_->range(out.channels, a, a + out.step,
                                out.cells.data() + static_cast<std::size_t>(i) * k);
            }
        }
        // A gap sets breakBefore only when its scan is exactly a column's first scan; gaps inside
        // a column are not marked.
        for (auto it =
                 std::lower_bound(gaps_.begin(), gaps_.end(), first,
                                  [](const lbx::Gap&g, std::uint64_t s) { return g.scan < s; });
             it != gaps_.end() && it->scan < end; ++it) {
            if ((it->scan - first) % out.step == 0) {
                out.breakBefore[static_cast<std::size_t>((it->scan - first) / out.step)] = 1;
            }
        }
    }
    // filled rounds up, because the last column may be partial: first 0, step 10 and covered 25
    // give 3 columns.
    if (first < covered) {
        out.filled = static_cast<int>(std::min<std::uint64_t>(
            static_cast<std::uint64_t>(out.count), (covered - first + out.step - 1) / out.step));
    }
    // The file read below runs after the lock is released, so the builder thread is not held up
    // while it runs.
    if (out.step >= base || out.filled == 0) {
        return true;
    }
    std::vector<int> valid;
    for (const int c : out.channels) {
        valid.push_back(c < 0 ? 0 : c);
    }
    // A missing channel reads channel 0 into its cells; they are emptied after.
    const std::vector<int> asked = out.channels;
    out.channels = valid;
    ColumnReader reader(out, std::min(end, covered));
    std::string problem;
    const bool ok = readScans(first, std::min(end, covered), reader, problem);
    out.channels = asked;
    for (int i = 0; i < out.count; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
            if (asked[j] < 0 || !ok) {
                out.cells[static_cast<std::size_t>(i) * k + j] = MinMax{};
            }
        }
    }
    // A failed read reports no filled columns, and every cell was already reset by the loop above.
    if (!ok) {
        out.filled = 0;
    }
    return ok;
}

bool Recording::scan(std::uint64_t scan, std::vector<std::int16_t>& counts) const {
    ScanReader reader(scan, counts);
    std::string problem;
    // Scans past covered() cut the range to nothing, so readScans returns true but found() stays
    // false.
    return readScans(scan, scan + 1, reader, problem) && reader.found();
}

bool Recording::exportCsv(std::uint64_t first, std::uint64_t end, bool counts,
                          const lbx::TextSink& out, std::string& problem) const {
    const auto header = this->header();
    if (!header) {
        problem = "the file has no header";
        return false;
    }
    // status().scans is covered(), so only scans that queries can see are exported.
    end = std::min(end, status().scans);
    lbx::CsvWriter csv(counts, out, first, end);
    csv.header(*header);
    const bool ok = readScans(first, end, csv, problem);
    // The writer is flushed even after a failed read, so rows already produced reach the sink.
    csv.flush();
    return ok;
}

std::size_t Recording::overviewBytes() const {
    std::lock_guard lock(mutex_);
    // Capacities are counted, so memory reserved beyond the used size is included.
    return (pyramid_ ? pyramid_->bytes() + sizeof(Pyramid) : 0) +
           index_.capacity() * sizeof(lbx::ReadPosition);
}

std::size_t Recording::marksBytes() const {
    std::lock_guard lock(mutex_);
    std::size_t n =
        gaps_.capacity() * sizeof(lbx::Gap) + comments_.capacity() * sizeof(lbx::Comment);
    for (const auto& c : comments_) {
        // Texts of capacity up to 15 are counted as held inside the Comment; longer ones add their
        // capacity plus a terminator byte.
        n += c.text.capacity() > 15 ? c.text.capacity() + 1 : 0;
    }
    return n;
}

}  // namespace lbxview
