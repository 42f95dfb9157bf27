#pragma once

#include <sys/uio.h>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/datafile/data_file_writer.h"
#include "platform/lbx/format.h"

namespace lbx {

/// The .LBX writer. Every append goes straight to the kernel as whole
/// records (no user-space buffering), so a process killed at any moment
/// leaves a file that reads back up to the last block whose append returned.
///
/// Record never overwrites: open() creates the file exclusively and fails
/// (open-error event) when the path already exists, so neither an earlier
/// recording nor a file another recorder is writing can be lost. The event's
/// code is then EEXIST (a name in use), or EISDIR when a folder has the name. While the
/// file is open the writer holds an exclusive advisory lock on it, which
/// readers use to tell a recording in progress from a cut-off file.
class Writer final : public datafile::DataFileWriter {
  public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() override;

    void setChannelCount(std::int16_t count) override;
    void setPath(const std::string& path) override;
    void setSampleRate(double rate) override;
    void setRange(double maximum, double minimum, std::int16_t channel) override;
    void setUnit(const std::string& unit, std::int16_t channel) override;
    void setAnnotation(std::int16_t channel, const std::string& text) override;
    void open() override;
    void append(const acq::CountBlock& block) override;
    void comment(const std::string& text) override;
    void gapMark(std::int32_t mark) override;
    void close() override;
    bool makeDirectories(const std::string& path) override;

    /// True between a successful open() and close(), also after a write error.
    bool isOpen() const { return fd_ >= 0; }
    /// Scans stored in the current file.
    std::uint64_t scans() const { return scans_; }

  private:
    struct ChannelSetup {
        double maximum = 32768.0;  // by default a channel's values are its counts
        double minimum = -32768.0;
        std::string unit;
        std::string annotation;
    };
    enum class State { Closed, Recording, Failed };

    ChannelSetup& channel(std::int16_t index);
    bool writeRecord(std::span<const char, 4> tag, std::span<const iovec> payload);
    void failWrite(int code, const std::string& what);
    void release();
    void finish(bool report);

    int channelCount_ = 0;
    std::string path_;
    double rate_ = 0.0;
    std::vector<ChannelSetup> channels_;

    State state_ = State::Closed;
    int fd_ = -1;
    std::string openPath_;
    std::uint64_t scans_ = 0;
    std::uint64_t size_ = 0;  // bytes of whole records written so far
    std::vector<std::int16_t> swapped_;
    Checksum checksum_;
    std::vector<std::uint8_t>
        stage_;  // one small record, assembled  // byte-swapped counts on big-endian hosts
};

}  // namespace lbx
