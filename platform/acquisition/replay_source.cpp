/*
 * Replays a recording file by reading it in stretches as the clock makes blocks due. open() reads
 * and checks the header, then fills the first read-ahead. produce() works out from the clock how
 * many whole blocks are due and fills each one from the buffer, calling readMore() when the buffer
 * runs dry. readOnce() runs one lbx read from next_ through the Reader, which appends scans, drops
 * those still to skip and queues comments by stream scan; take() and skip() advance consumed_, and
 * passComments() moves the queued comments into the note.
 */
#include "platform/acquisition/replay_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <new>

namespace acqserver {

/// Takes a read's records into the source: the scans into the read-ahead
/// (after passing over those still to skip), the comments at the stream scan
/// they stand before, and where each record starts.
class ReplaySource::Reader final : public lbx::ReadHandler {
  public:
    explicit Reader(ReplaySource& s) : s_(s) {}

    // Every scan of the block counts toward streamRead_, but the first min(skip_, scans) are
    // dropped and counted as consumed. With skip_ 300 and two 256-scan blocks, the first block is
    // dropped whole, leaving skip_ at 44, and 212 scans of the second are kept.
    void data(std::uint64_t, const acq::CountBlock& block) override {
        const auto scans = static_cast<std::uint64_t>(block.scans());
        const std::uint64_t dropped = std::min(s_.skip_, scans);
        const auto counts =
            block.data().subspan(static_cast<std::size_t>(dropped) * block.channels());
        // Grown to what is needed, not doubled: the read-ahead is the most
        // the source holds.
        if (const std::size_t need = s_.buffer_.size() + counts.size();
            need > s_.buffer_.capacity()) {
            s_.buffer_.reserve(need);
        }
        s_.buffer_.insert(s_.buffer_.end(), counts.begin(), counts.end());
        s_.skip_ -= dropped;
        s_.consumed_ += dropped;
        s_.streamRead_ += scans;
    }
    // A comment's position is the streamRead_ value at the time, the number of scans read before
    // it, so it shows once that many scans have been consumed.
    void comment(const lbx::Comment& c) override {
        auto& pending = s_.comments_;
        // Comments before one scan, or all passed over while skipping: only
        // the newest of them is ever shown.
        if (!pending.empty() &&
            (pending.back().at == s_.streamRead_ ||
             (pending.back().at <= s_.consumed_ && s_.streamRead_ <= s_.consumed_))) {
            pending.back() = {s_.streamRead_, c.text};
        } else {
            pending.push_back({s_.streamRead_, c.text});
        }
    }
    // Ends the read once nothing is left to skip and at least aheadScans_ unserved scans are
    // buffered.
    bool enough() const override { return s_.skip_ == 0 && s_.held() >= s_.aheadScans_; }

  private:
    ReplaySource& s_;
};

// Builds the ring spec from the file header and the configuration and sizes the read-ahead; the
// descriptor passed in becomes the source's to close.
ReplaySource::ReplaySource(std::string name, int fd, std::string readPath, bool loop,
                           const lbx::FileHeader& header, lbx::ReadPosition first,
                           std::uint64_t limit, const acqsim::Config& config,
                           const clk::Clock& clock)
    : name_(std::move(name)),
      fd_(fd),
      path_(std::move(readPath)),
      loop_(loop),
      clock_(clock),
      header_(header),
      channels_(header.channelCount),
      first_(first),
      limit_(limit),
      next_(first) {
    spec_.deviceString = config.deviceString;
    spec_.modelNumber = config.modelNumber;
    spec_.sampleRate = header_.sampleRate;
    // The ring within the sample budget, two blocks at least.
    const int maxRing = static_cast<int>(std::min<std::int64_t>(
        acqlink::kMaxRingScans, acqlink::kMaxRingSamples / std::max(channels_, 1)));
    spec_.ringScans = std::clamp(config.ringScans, 2, maxRing);
    // With 1000 scans/s and a 50 ms period a block is 50 scans; it is at least 1 scan and at most
    // half the ring, so the ring always holds two blocks.
    spec_.blockScans =
        static_cast<int>(std::clamp(std::round(header_.sampleRate * config.blockPeriodMs / 1000.0),
                                    1.0, static_cast<double>(spec_.ringScans / 2)));
    for (int c = 0; c < channels_; ++c) {
        const lbx::ChannelInfo& info = header_.channels[static_cast<std::size_t>(c)];
        // The file holds no physical channel numbers: the file order.
        spec_.channels.push_back(
            {static_cast<std::int16_t>(c),
             info.unit,
             {(info.maximum - info.minimum) / 16384.0, (info.maximum + info.minimum) / 2.0}});
    }
    // With 8 channels a scan is 16 bytes, so the 256 KiB read-ahead is 16384 scans, unless four
    // blocks are more.
    const auto perScan = static_cast<std::uint64_t>(channels_) * sizeof(std::int16_t);
    aheadScans_ = std::max<std::uint64_t>(4 * static_cast<std::uint64_t>(spec_.blockScans),
                                          kReadAheadBytes / perScan);
    buffer_.reserve(static_cast<std::size_t>(aheadScans_) * static_cast<std::size_t>(channels_));
    start_ = clock_.now();
}

ReplaySource::~ReplaySource() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::unique_ptr<ReplaySource> ReplaySource::open(const std::string& path, bool loop,
                                                 const acqsim::Config& config,
                                                 const clk::Clock& clock, std::string& error) {
    try {
        std::error_code ec;
        // With ec set, a path that cannot be examined yields a type other than regular and is
        // refused below without throwing.
        const auto type = std::filesystem::status(path, ec).type();
        if (type == std::filesystem::file_type::directory) {
            error = path + " is a folder, not a recording";
            return nullptr;
        }
        if (type != std::filesystem::file_type::regular) {
            error = path + " cannot be read: " +
                    (type == std::filesystem::file_type::not_found ? "no such file" : "not a file");
            return nullptr;
        }
        // Every read after this one opens the same file again.
        std::string readPath = path;
        // When the opened file can be read under /proc/self/fd, every later read goes through that
        // path; otherwise the descriptor is closed and reads use the given path.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::string self = "/proc/self/fd/" + std::to_string(fd);
            if (::access(self.c_str(), R_OK) == 0) {
                readPath = std::move(self);
            } else {
                ::close(fd);
                fd = -1;
            }
        }
        // Closes the descriptor on every early return. It is cleared only after the unique_ptr
        // holds the source, so a throwing allocation or constructor still closes it.
        struct Descriptor {
            int fd;
            ~Descriptor() {
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        } owned{fd};
        // The header alone first: the scans are read as they fall due.
        struct HeaderOnly final : lbx::ReadHandler {
            bool enough() const override { return true; }
        } headerOnly;
        const lbx::ReadResult r = lbx::readFile(readPath, headerOnly);
        if (r.ending == lbx::Ending::Unreadable) {
            error = path + " is not a recording (" + r.problem + ")";
            return nullptr;
        }
        if (r.header.channelCount < 1 || r.header.channelCount > acqlink::kMaxChannels) {
            error = path + " has " + std::to_string(r.header.channelCount) +
                    " channels; a replay serves 1 to " + std::to_string(acqlink::kMaxChannels);
            return nullptr;
        }
        // The negated test also refuses a NaN rate.
        if (!(r.header.sampleRate > 0.0) || !std::isfinite(r.header.sampleRate)) {
            error = path + " has a sample rate that cannot be replayed";
            return nullptr;
        }
        // A file still being recorded plays what it holds now.
        const std::uint64_t size = std::filesystem::file_size(readPath, ec);
        const std::uint64_t limit = ec ? r.goodBytes : std::max(size, r.goodBytes);
        // Every round starts where the header read stopped, with a scan count of 0.
        std::unique_ptr<ReplaySource> source(
            new ReplaySource(std::filesystem::path(path).filename().string(), owned.fd, readPath,
                             loop, r.header, {r.goodBytes, 0}, limit, config, clock));
        owned.fd = -1;
        std::string why;
        if (!source->readOnce(why)) {
            error = path + " cannot be read: " + why;
            return nullptr;
        }
        if (source->held() == 0) {
            error = path + " holds no scans to replay";
            return nullptr;
        }
        source->passComments();
        return source;
    } catch (const std::bad_alloc&) {
        error = path + " cannot be replayed: not enough memory";
        return nullptr;
    }
}

std::string ReplaySource::description() const {
    return "replay " + name_ + (loop_ ? " (looping)" : " (once)");
}

// The ending is reported only once the first round has reached the file's end; a complete file
// adds nothing.
std::string ReplaySource::note() const {
    std::string out;
    if (ended_) {
        switch (ending_) {
            case lbx::Ending::Complete:
                break;
            case lbx::Ending::Recording:
                out = "the file is still being recorded; replaying what it held at start";
                break;
            default:
                out = "the file was cut short (" + problem_ +
                      "); replaying up to its last whole block";
                break;
        }
    }
    // The newest comment replayed (or passed in an earlier round).
    if (!latestComment_.empty()) {
        out += (out.empty() ? "" : "; ") + std::string("comment: ") + latestComment_;
    }
    return out;
}

std::uint64_t ReplaySource::held() const {
    return buffer_.size() / static_cast<std::size_t>(channels_) - head_;
}

// Runs one lbx read from next_ up to limit_. It returns false, with why and fault_ set, when
// memory runs out or the file became unreadable; otherwise it records where to resume or that the
// end was reached.
bool ReplaySource::readOnce(std::string& why) {
    // The scans served make room first.
    buffer_.erase(buffer_.begin(),
                  buffer_.begin() +
                      static_cast<std::ptrdiff_t>(head_ * static_cast<std::uint64_t>(channels_)));
    head_ = 0;
    const std::size_t size = buffer_.size();
    // Saved so that a failed allocation can restore the state this read began with.
    const std::uint64_t streamRead = streamRead_;
    const std::uint64_t consumed = consumed_;
    const std::uint64_t skip = skip_;
    const lbx::ReadPosition next = next_;
    lbx::ReadResult r;
    try {
        Reader reader(*this);
        r = lbx::readFileFrom(path_, header_, next_, limit_, reader);
    } catch (const std::bad_alloc&) {
        // As if this read had not been: the next one starts at the same place.
        buffer_.resize(size);
        streamRead_ = streamRead;
        consumed_ = consumed;
        skip_ = skip;
        next_ = next;
        while (!comments_.empty() && comments_.back().at > streamRead_) {
            comments_.pop_back();
        }
        why = "not enough memory";
        fault_ = "cannot read " + name_ + ": " + why;
        return false;
    }
    if (r.ending == lbx::Ending::Unreadable) {
        // Gone, replaced or shortened since it was opened.
        why = r.problem;
        fault_ = "cannot read " + name_ + ": " + why;
        return false;
    }
    fault_.clear();
    // Stopped means the Reader's enough() ended the read; the next read resumes at this byte and
    // scan count.
    if (r.ending == lbx::Ending::Stopped) {
        next_ = {r.goodBytes, r.scans};
        return true;
    }
    // Only the first round's ending is kept, and total_, the scan count the read reached, is the
    // round length that skip() uses.
    if (!ended_) {
        ended_ = true;
        ending_ = r.ending;
        problem_ = r.problem;
        total_ = r.scans;
    }
    atEnd_ = true;
    return true;
}

// Succeeds once a read adds scans to the stream. A read that starts right at the end adds none, so
// a looping replay rewinds and reads again; two empty attempts mean the file has shrunk. A
// once-played replay at its end returns false without a fault.
bool ReplaySource::readMore() {
    // At most the file's end and then its start again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (atEnd_) {
            if (!loop_) {
                return false;
            }
            next_ = first_;
            atEnd_ = false;
        }
        const std::uint64_t before = streamRead_;
        std::string why;
        if (!readOnce(why)) {
            return false;
        }
        if (streamRead_ > before) {
            return true;
        }
    }
    fault_ = "cannot read " + name_ + ": it no longer holds scans";
    return false;
}

// Passes over scans without serving them: first from the buffer, then by having the Reader drop
// the rest as it reads. In a looping replay with 10000-scan rounds, a skip of 25300 scans becomes
// 5300.
void ReplaySource::skip(std::uint64_t scans) {
    if (loop_ && ended_ && total_ > 0) {
        scans %= total_;  // whole rounds bring the same scans back
    }
    const std::uint64_t buffered = std::min(scans, held());
    head_ += buffered;
    consumed_ += buffered;
    skip_ = scans - buffered;
    // The round length may become known inside this loop, so the remainder is reduced again after
    // each read; a skip that reading cannot finish is abandoned.
    while (skip_ > 0 && readMore()) {
        if (loop_ && ended_ && total_ > 0) {
            skip_ %= total_;
        }
    }
    skip_ = 0;
    passComments();
}

// Copies up to `scans` buffered scans into out, starting at scan `from`, and returns how many it
// copied, which is fewer when the buffer runs short.
std::uint64_t ReplaySource::take(acq::CountBlock& out, int from, int scans) {
    const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(scans), held());
    const auto ch = static_cast<std::size_t>(channels_);
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(head_ * ch),
                static_cast<std::ptrdiff_t>(n * ch), out.scan(from).begin());
    head_ += n;
    consumed_ += n;
    passComments();
    return n;
}

// Moves queued comments that consumed_ has reached in order, so the newest one reached stays.
void ReplaySource::passComments() {
    while (!comments_.empty() && comments_.front().at <= consumed_) {
        latestComment_ = std::move(comments_.front().text);
        comments_.pop_front();
    }
}

void ReplaySource::produce(const std::function<void(const acq::CountBlock&)>& block) {
    if (!running_ || finished()) {
        return;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now() - start_).count();
    const auto b = static_cast<std::uint64_t>(spec_.blockScans);
    // With 1000 scans/s, 50-scan blocks and 0.123 s elapsed, due is 123 scans, or two whole
    // blocks, so dueScans is startPosition_ + 100; the added 1e-9 lets a count that lands a hair
    // under a block boundary still reach it.
    const long double due =
        static_cast<long double>(std::max<long long>(elapsed, 0)) * spec_.sampleRate / 1e9L + 1e-9L;
    const std::uint64_t dueScans =
        startPosition_ + static_cast<std::uint64_t>(std::floor(due / b)) * b;
    try {
        // After a long pause only the newest ring's worth is produced.
        const auto ring = static_cast<std::uint64_t>(spec_.ringScans);
        // With a 65536-scan ring, 50-scan blocks, position_ 0 and 100000 scans due, position_
        // jumps to 34450 and the scans in between are skipped.
        if (dueScans > position_ + ring + b) {
            const std::uint64_t to = (dueScans - ring) / b * b;
            skip(to - position_);
            position_ = to;
        }
        while (position_ < dueScans) {
            const int n = static_cast<int>(std::min(b, dueScans - position_));
            acq::CountBlock out(channels_, n);
            int got = 0;
            // Refills from the file whenever the buffer empties; the loop ends early at the end of
            // a once-played replay or on a fault.
            while (got < n && (held() > 0 || readMore())) {
                got += static_cast<int>(take(out, got, n - got));
            }
            if (got == 0) {
                return;  // the end of a replay played once, or a fault
            }
            if (got == n) {
                fault_.clear();
            }
            // A short block is passed on at its actual length and produce() returns; position_
            // stays behind dueScans, so the rest is tried on the next call.
            if (got < n) {
                acq::CountBlock part(channels_, got);
                std::copy_n(out.data().begin(), part.data().size(), part.data().begin());
                out = std::move(part);
            }
            position_ += static_cast<std::uint64_t>(got);
            block(out);
            if (got < n) {
                return;
            }
        }
    } catch (const std::bad_alloc&) {
        fault_ = "cannot replay " + name_ + ": not enough memory";
    }
}

bool ReplaySource::finished() const {
    return !loop_ && atEnd_ && held() == 0;
}

// After a finished replay, starts again from the first record with no comments shown.
// startPosition_ takes the current position, so time spent stopped does not count: stopped at 500
// scans, the replay resumes at 500.
void ReplaySource::restart() {
    if (finished()) {
        next_ = first_;
        atEnd_ = false;
        position_ = 0;
        comments_.clear();
        latestComment_.clear();
    }
    running_ = true;
    start_ = clock_.now();
    startPosition_ = position_;
}

}  // namespace acqserver
