#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/acquisition/block.h"

namespace lbx {

/// One file channel: the engineering values of the counts +32768 and -32768,
/// its unit and annotation.
struct ChannelInfo {
    double maximum = 32768.0;
    double minimum = -32768.0;
    std::string unit;
    std::string annotation;

    double value(std::int16_t count) const;
    bool operator==(const ChannelInfo&) const = default;
};

struct FileHeader {
    int version = 0;
    int channelCount = 0;
    double sampleRate = 0.0;
    std::vector<ChannelInfo> channels;
};

/// A comment stored before scan `scan` (the number of scans written before it).
struct Comment {
    std::uint64_t scan = 0;
    std::string text;
    bool operator==(const Comment&) const = default;
};

/// A gap mark: scan `scan` does not continue the scan before it.
struct Gap {
    std::uint64_t scan = 0;
    std::int32_t mark = 0;
    bool operator==(const Gap&) const = default;
};

/// How far a file could be read.
enum class Ending {
    Complete,    ///< closed cleanly; every record read
    Recording,   ///< a writer still has it open; read up to its last whole record
    Truncated,   ///< not closed cleanly (killed, disk full); read up to its last whole record
    Damaged,     ///< a record failed its checks; read up to the record before it
    Unreadable,  ///< not an .LBX file, or its header is unusable; nothing read
};

const char* endingName(Ending ending);

struct ReadResult {
    Ending ending = Ending::Unreadable;
    std::string problem;  ///< why reading stopped where it did; empty for a clean file
    FileHeader header;
    std::uint64_t scans = 0;      ///< scans read
    std::uint64_t goodBytes = 0;  ///< bytes up to the end of the last whole record read
};

/// Receives a file's contents in file order while it is read.
class ReadHandler {
  public:
    virtual ~ReadHandler() = default;
    virtual void header(const FileHeader&) {}
    /// `block` holds scans firstScan, firstScan + 1, ...; it is reused between calls.
    virtual void data(std::uint64_t /*firstScan*/, const acq::CountBlock& /*block*/) {}
    virtual void comment(const Comment&) {}
    virtual void gap(const Gap&) {}
};

/// Reads a file as a stream, in bounded memory (at most one record at a time).
ReadResult readFile(const std::string& path, ReadHandler& handler);
/// Reads a file image held in memory.
ReadResult readBytes(std::span<const std::uint8_t> bytes, ReadHandler& handler);

/// A whole file in memory: for tests and small files.
struct Recording {
    ReadResult result;
    std::vector<std::int16_t> counts;  ///< every scan, channels interleaved
    std::vector<Comment> comments;
    std::vector<Gap> gaps;
};
Recording load(const std::string& path);

}  // namespace lbx
