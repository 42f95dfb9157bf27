#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/acquisition/source.h"
#include "platform/lbx/reader.h"

namespace acqserver {

/// A recording replayed at its recorded rate, once or looping: its channels,
/// ranges (slope = (max - min) / 16384, intercept = (max + min) / 2), units
/// and rate, its counts as the scans. The device string, model number, block
/// period and ring size come from the configuration.
///
/// The file is read as it plays, a little ahead of the scans that fall due,
/// each read resuming where the last one stopped: what the source holds does
/// not grow with the file, and serving starts as soon as the header and the
/// first scans are read. A file cut short or damaged plays up to its last
/// whole block; the status note says so once the replay has got there.
class ReplaySource final : public Source {
  public:
    /// Counts read ahead: this many bytes, or four blocks if they are more.
    /// A read stops at a file record's end, so one record may come on top.
    static constexpr std::size_t kReadAheadBytes = 256 * 1024;

    /// Nothing (with `error` set) for a file that is not a recording, holds
    /// no scans or cannot be served; never throws for want of memory.
    static std::unique_ptr<ReplaySource> open(const std::string& path, bool loop,
                                              const acqsim::Config& config, const clk::Clock& clock,
                                              std::string& error);

    ~ReplaySource() override;
    ReplaySource(const ReplaySource&) = delete;
    ReplaySource& operator=(const ReplaySource&) = delete;

    const acqlink::RingSpec& spec() const override { return spec_; }
    std::string description() const override;
    std::string note() const override;
    void produce(const std::function<void(const acq::CountBlock&)>& block) override;
    bool finished() const override;
    /// Why the file cannot be read on (gone, unreadable, out of memory); the
    /// next due block tries again.
    std::string fault() const override { return fault_; }
    void writeOutputs(std::int16_t) override {}
    void stop() override { running_ = false; }
    void restart() override;

    /// The memory the read-ahead takes, in bytes: the most it has held.
    std::size_t heldBytes() const { return buffer_.capacity() * sizeof(std::int16_t); }

  private:
    class Reader;
    struct PendingComment {
        std::uint64_t at = 0;  ///< the stream scan it stands before
        std::string text;
    };

    ReplaySource(std::string name, int fd, std::string readPath, bool loop,
                 const lbx::FileHeader& header, lbx::ReadPosition first, std::uint64_t limit,
                 const acqsim::Config& config, const clk::Clock& clock);

    std::uint64_t held() const;
    bool readOnce(std::string& why);
    bool readMore();
    void skip(std::uint64_t scans);
    std::uint64_t take(acq::CountBlock& out, int from, int scans);
    void passComments();

    std::string name_;
    // The file stays open, and is read again through its descriptor where
    // the system allows: renaming or deleting it does not end the replay.
    int fd_ = -1;
    std::string path_;
    bool loop_;
    const clk::Clock& clock_;
    lbx::FileHeader header_;
    int channels_ = 0;
    acqlink::RingSpec spec_;
    std::uint64_t aheadScans_ = 0;

    // Where the file's records start, how far it may be read (its size when
    // opened: a file still being recorded plays what it held then), and
    // where the next read starts.
    lbx::ReadPosition first_;
    std::uint64_t limit_ = 0;
    lbx::ReadPosition next_;
    bool atEnd_ = false;  ///< the last read reached the file's end

    // How the first round ended, once it has.
    bool ended_ = false;
    lbx::Ending ending_ = lbx::Ending::Complete;
    std::string problem_;
    std::uint64_t total_ = 0;  ///< scans in one round

    // Scans read ahead (channels interleaved) from scan head_ on. Stream
    // scans count every scan read since the start, round after round.
    std::vector<std::int16_t> buffer_;
    std::uint64_t head_ = 0;
    std::uint64_t streamRead_ = 0;  ///< read into the buffer or skipped
    std::uint64_t consumed_ = 0;    ///< served or skipped
    std::uint64_t skip_ = 0;        ///< still to pass over while reading
    std::deque<PendingComment> comments_;
    std::string latestComment_;
    std::string fault_;

    clk::Clock::TimePoint start_;
    std::uint64_t startPosition_ = 0;
    std::uint64_t position_ = 0;
    bool running_ = true;
};

}  // namespace acqserver
