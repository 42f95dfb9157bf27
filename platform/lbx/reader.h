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
    Stopped,     ///< the handler had enough; read up to the record before the stop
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
    /// Called before a record after the header is handed on (data, comment
    /// or gap), with the byte offset where the record starts in the file and
    /// the scans stored before it: a place a later read can resume from.
    virtual void position(std::uint64_t /*offset*/, std::uint64_t /*scansBefore*/) {}
    /// Checked before each record: true ends the read there (Ending::Stopped).
    virtual bool enough() const { return false; }
};

/// The start of a record after the header, as position() reported it.
struct ReadPosition {
    std::uint64_t offset = 0;
    std::uint64_t scans = 0;  ///< scans stored before the record
};

/// Reads a file as a stream, in bounded memory (at most one record at a time).
ReadResult readFile(const std::string& path, ReadHandler& handler);
/// Reads a file image held in memory.
ReadResult readBytes(std::span<const std::uint8_t> bytes, ReadHandler& handler);
/// Reads on from a record boundary that an earlier read of the same file
/// reported, whose header it gave; `limit` is the file size that read saw,
/// so bytes appended since are not read. The handler gets no header call;
/// the result counts all scans up to where reading stopped.
ReadResult readFileFrom(const std::string& path, const FileHeader& header, ReadPosition from,
                        std::uint64_t limit, ReadHandler& handler);

/// A whole file in memory: for tests and small files.
struct Recording {
    ReadResult result;
    std::vector<std::int16_t> counts;  ///< every scan, channels interleaved
    std::vector<Comment> comments;
    std::vector<Gap> gaps;
};
Recording load(const std::string& path);

}  // namespace lbx
