/*
 * Parses the .LBX record stream from a file or a memory image and hands the header, data blocks,
 * comments and gap marks to a ReadHandler in file order. A Source (MemorySource or FileSource)
 * supplies exactly the bytes asked for, and parse() checks each record's length, checksum, tag and
 * scan sequence before passing it on. ReadResult carries the running scan count and goodBytes, the
 * end of the last accepted record, and its Ending tells why parsing stopped. readFile and
 * readFileFrom go through readPath, which opens the file, probes the writer's lock and seeks;
 * readBytes parses memory, and load() collects a whole file through Collector.
 */
#include "platform/lbx/reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/lbx/format.h"

namespace lbx {

// Example with maximum 10 and minimum -10: the step is 20/65536, so count -32768 gives -10 and
// count 32767 gives about 9.9997; +32768 itself does not fit an int16.
double ChannelInfo::value(std::int16_t count) const {
    return engineeringValue(count, maximum, minimum);
}

// Each Ending has its own text; "unknown" is reached only for a value outside the enum.
const char* endingName(Ending ending) {
    switch (ending) {
        case Ending::Complete:
            return "complete";
        case Ending::Recording:
            return "being recorded";
        case Ending::Truncated:
            return "truncated";
        case Ending::Damaged:
            return "damaged";
        case Ending::Unreadable:
            return "unreadable";
        case Ending::Stopped:
            return "stopped";
    }
    return "unknown";
}

namespace {

/// Bytes to parse: a file or a memory image. take() hands out exactly n
/// bytes, valid until the next call, or nullptr when fewer are left; left()
/// never grows, so a forged length is checked against it before anything
/// of that size is read or allocated.
class Source {
  public:
    virtual ~Source() = default;
    virtual const std::uint8_t* take(std::size_t n) = 0;
    virtual std::uint64_t left() const = 0;
};

class MemorySource final : public Source {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Hands out a pointer into the caller's span without copying, so the image must outlive the
    // parse.
    const std::uint8_t* take(std::size_t n) override {
        if (n > bytes_.size()) {
            return nullptr;
        }
        const auto* p = bytes_.data();
        bytes_ = bytes_.subspan(n);
        return p;
    }
    std::uint64_t left() const override { return bytes_.size(); }

  private:
    std::span<const std::uint8_t> bytes_;
};

/// Reads the file in large pieces, so that small records cost no system
/// call each and a record in the buffer is handed out without a copy.
class FileSource final : public Source {
  public:
    static constexpr std::size_t kChunk = 1u << 20;

    FileSource(int fd, std::uint64_t size) : fd_(fd), left_(size) {}
    // n is checked against left_ before any refill, so a forged record length can never make
    // fill() grow the buffer past the bytes the file still holds.
    const std::uint8_t* take(std::size_t n) override {
        if (n > left_) {
            return nullptr;
        }
        if (end_ - pos_ < n && !fill(n)) {
            left_ = 0;  // an I/O error ends the file here
            return nullptr;
        }
        const auto* p = buf_.data() + pos_;
        pos_ += n;
        left_ -= n;
        return p;
    }
    std::uint64_t left() const override { return left_; }

  private:
    // Makes n bytes available from pos_, n <= left_: keeps what is
    // buffered, reads up to a chunk more, never past what left_ allows.
    bool fill(std::size_t n) {
        // Unconsumed bytes are moved to the front of the buffer, which invalidates the pointer
        // from the previous take(); Source allows this.
        const std::size_t have = end_ - pos_;
        if (pos_ > 0 && have > 0) {
            std::memmove(buf_.data(), buf_.data() + pos_, have);
        }
        pos_ = 0;
        end_ = have;
        // At least n, so a record bigger than a chunk still fits, and at most left_. Example: 300
        // bytes left and n = 20 gives want = 300; 5 MiB left gives one 1 MiB chunk. The buffer
        // grows but never shrinks.
        const std::uint64_t want = std::min<std::uint64_t>(left_, std::max(n, kChunk));
        if (buf_.size() < want) {
            buf_.resize(static_cast<std::size_t>(want));
        }
        // read() may return fewer bytes, so it loops until n bytes are buffered. room stops at
        // want, so with readFileFrom's limit bytes appended later are never read. End of file (r
        // == 0) before n bytes means the file is shorter than its stat size.
        while (end_ < n) {
            const std::size_t room = static_cast<std::size_t>(want) - end_;
            const ssize_t r = ::read(fd_, buf_.data() + end_, room);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r <= 0) {
                return false;
            }
            end_ += static_cast<std::size_t>(r);
        }
        return true;
    }

    int fd_;
    std::uint64_t left_;  // bytes of the file not yet handed out
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

std::string at(const char* what, std::uint64_t offset) {
    return std::string(what) + " at byte " + std::to_string(offset);
}

// Layout: u16 version, u16 channel count, f64 sample rate, then for each channel f64 maximum, f64
// minimum and two text16 strings. Each channel needs at least 8 + 8 + 2 + 2 = 20 bytes.
bool parseHeader(std::span<const std::uint8_t> payload, FileHeader& header, std::string& problem) {
    Decoder d(payload);
    header.version = d.u16();
    header.channelCount = d.u16();
    header.sampleRate = d.f64();
    if (d.failed()) {
        problem = "the header is too short";
        return false;
    }
    if (header.version != kFormatVersion) {
        problem = "format version " + std::to_string(header.version) + " is not supported";
        return false;
    }
    // The count is read as a u16, so values from 32768 to 65535 are refused here along with zero.
    if (header.channelCount < 1 || header.channelCount > kMaxChannels) {
        problem = "the header gives " + std::to_string(header.channelCount) + " channels";
        return false;
    }
    // Each channel takes at least 20 bytes, so the count cannot make this
    // reservation larger than the payload already read.
    if (d.left() / 20 < static_cast<std::size_t>(header.channelCount)) {
        problem = "the header is too short for its channels";
        return false;
    }
    header.channels.reserve(static_cast<std::size_t>(header.channelCount));
    for (int i = 0; i < header.channelCount; ++i) {
        ChannelInfo c;
        c.maximum = d.f64();
        c.minimum = d.f64();
        c.unit = d.text16();
        c.annotation = d.text16();
        header.channels.push_back(std::move(c));
    }
    // The channel table must use up the payload exactly; trailing bytes count as a bad header.
    if (d.failed() || d.left() != 0) {
        problem = "the header's channel table does not fit its length";
        return false;
    }
    return true;
}

bool isTag(const std::uint8_t* p, const std::array<char, 4>& tag) {
    return std::memcmp(p, tag.data(), 4) == 0;
}

/// Where parsing starts: at the signature, or at a record after the header
/// that an earlier read found.
struct Start {
    const FileHeader* header = nullptr;  // set when resuming
    ReadPosition at;
};

// Before the header, every failure leaves the ending at its default, Unreadable. After the header,
// a file that simply stops becomes Recording or Truncated, depending on whether the writer holds
// its lock. goodBytes advances only when a record is accepted, so `offset` is always the start of
// the current record.
ReadResult parse(Source& in, ReadHandler& handler, bool writerHoldsLock, const Start& start) {
    ReadResult r;
    bool haveHeader = start.header != nullptr;
    // When resuming, goodBytes starts at the record's absolute offset, so the offsets reported to
    // the handler stay file positions. readPath has already seeked there.
    if (haveHeader) {
        r.header = *start.header;
        r.scans = start.at.scans;
        r.goodBytes = start.at.offset;
    } else {
        const std::uint8_t* sig = in.take(kSignature.size());
        if (sig == nullptr || !std::equal(kSignature.begin(), kSignature.end(), sig)) {
            r.problem = "not an .LBX file";
            return r;
        }
        r.goodBytes = kSignature.size();
    }
    const auto cutOff = [&](const std::string& why) {
        if (writerHoldsLock) {
            r.ending = Ending::Recording;
            r.problem = "the file is still being recorded; read up to its last whole record";
        } else {
            r.ending = Ending::Truncated;
            r.problem = why;
        }
    };
    acq::CountBlock block;
    Checksum sum;
    while (true) {
        const std::uint64_t offset = r.goodBytes;
        // enough() is asked only once a header is known, so a handler cannot stop the read before
        // it.
        if (haveHeader && handler.enough()) {
            r.ending = Ending::Stopped;
            return r;
        }
        // No bytes left at a record boundary: every record is whole, but there is no end record.
        if (in.left() == 0) {
            if (!haveHeader) {
                r.problem = "the file has no header";
                return r;
            }
            cutOff("the file was not closed cleanly; it ends after scan " +
                   std::to_string(r.scans));
            return r;
        }
        std::array<std::uint8_t, kRecordHeadSize> head{};
        if (const std::uint8_t* h = in.take(head.size())) {
            std::copy_n(h, head.size(), head.data());
        } else {
            if (!haveHeader) {
                r.problem = "the file's header is cut off";
                return r;
            }
            cutOff(at("the file is cut off inside a record", offset));
            return r;
        }
        Decoder hd({head.data() + 4, 4});
        const std::uint32_t length = hd.u32();
        // A length over the limit is damage even if the file is also cut short. The check comes
        // first, so no size is trusted before the tail bytes are counted.
        if (length > kMaxPayload) {
            r.ending = haveHeader ? Ending::Damaged : Ending::Unreadable;
            r.problem = at("a record with an impossible length", offset);
            return r;
        }
        // length is at most 16 MiB here, so adding the tail cannot overflow.
        if (in.left() < length + kRecordTailSize) {
            if (!haveHeader) {
                r.problem = "the file's header is cut off";
                return r;
            }
            cutOff(at("the file is cut off inside a record", offset));
            return r;
        }
        // left() has just been checked, so a null here only comes from a FileSource read error.
        const std::uint8_t* record = in.take(length + kRecordTailSize);
        if (record == nullptr) {
            r.ending = haveHeader ? Ending::Damaged : Ending::Unreadable;
            r.problem = at("a read error", offset);
            return r;
        }
        const std::span<const std::uint8_t> payload(record, length);
        // The stored checksum covers the 8 head bytes (tag and length) and the payload, but not
        // itself.
        sum.reset();
        sum.update(head);
        sum.update(payload);
        if (Decoder({record + length, kRecordTailSize}).u64() != sum.digest()) {
            r.ending = haveHeader ? Ending::Damaged : Ending::Unreadable;
            r.problem = at("a record fails its checksum", offset);
            return r;
        }
        // Returns a copy of r, so each check below can end the parse with `return damaged(...)`.
        const auto damaged = [&](const char* what) {
            r.ending = Ending::Damaged;
            r.problem = at(what, offset);
            return r;
        };
        if (!haveHeader) {
            if (!isTag(head.data(), kTagHeader)) {
                r.problem = "the file does not start with a header";
                return r;
            }
            // A failed header is cleared so the caller never sees a half-filled one; the ending
            // stays Unreadable.
            if (!parseHeader(payload, r.header, r.problem)) {
                r.header = {};
                return r;
            }
            haveHeader = true;
            handler.header(r.header);
        } else if (isTag(head.data(), kTagData)) {
            // A DATA payload is a u64 first scan followed by int16 counts, channels interleaved.
            // Example: with 3 channels and a 68-byte payload, 60 bytes remain; 60 % 6 == 0, so the
            // record holds 10 scans.
            const auto perScan = static_cast<std::size_t>(r.header.channelCount);
            Decoder d(payload);
            const std::uint64_t first = d.u64();
            const std::size_t bytes = d.left();
            if (d.failed() || bytes == 0 || bytes % (2 * perScan) != 0) {
                return damaged("a data record of the wrong size");
            }
            // The first scan must equal the scans read so far, so lost or repeated blocks are
            // caught.
            if (first != r.scans) {
                return damaged("a data record out of sequence");
            }
            const std::size_t scans = bytes / (2 * perScan);
            // The block is reused and resized only when its shape changes; the handler must copy
            // any counts it keeps.
            if (block.channels() != r.header.channelCount ||
                block.scans() != static_cast<int>(scans)) {
                block.resize(r.header.channelCount, static_cast<int>(scans));
            }
            auto counts = block.data();
            const auto raw = d.take(bytes);
            std::memcpy(counts.data(), raw.data(), bytes);
            // Counts are stored little-endian, so on a big-endian host each one is byte-swapped in
            // place.
            if constexpr (std::endian::native == std::endian::big) {
                for (auto& v : counts) {
                    const auto u = static_cast<std::uint16_t>(v);
                    v = static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
                }
            }
            // Reported before the handler sees the record, with the record's start and the scans
            // before it: exactly what readFileFrom needs to resume here.
            handler.position(offset, r.scans);
            handler.data(first, block);
            r.scans += scans;
        } else if (isTag(head.data(), kTagComment)) {
            Decoder d(payload);
            Comment c;
            // The comment text has no length prefix: it is the rest of the payload. The comment
            // must sit at the current scan count.
            c.scan = d.u64();
            c.text = d.rest();
            if (d.failed() || c.scan != r.scans) {
                return damaged("a comment out of place");
            }
            handler.position(offset, r.scans);
            handler.comment(c);
        } else if (isTag(head.data(), kTagGap)) {
            Decoder d(payload);
            Gap g;
            g.scan = d.u64();
            g.mark = d.i32();
            // A gap payload is exactly 12 bytes: a u64 scan and an i32 mark.
            if (d.failed() || d.left() != 0 || g.scan != r.scans) {
                return damaged("a gap mark out of place");
            }
            handler.position(offset, r.scans);
            handler.gap(g);
        } else if (isTag(head.data(), kTagEnd)) {
            Decoder d(payload);
            const std::uint64_t total = d.u64();
            // The end record's total must match the scans actually read. Bytes after it are noted
            // in problem, but the ending stays Complete.
            if (d.failed() || d.left() != 0 || total != r.scans) {
                return damaged("an end record that does not match the data");
            }
            r.goodBytes += kRecordHeadSize + length + kRecordTailSize;
            r.ending = Ending::Complete;
            if (in.left() != 0) {
                r.problem = std::to_string(in.left()) + " bytes after the end record were ignored";
            }
            return r;
        } else if (isTag(head.data(), kTagHeader)) {
            return damaged("a second header");
        }
        // Records of kinds this reader does not know are skipped whole.
        r.goodBytes += kRecordHeadSize + length + kRecordTailSize;
    }
}

// Closes the descriptor when readPath returns, on every path.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

// A memory image has no lock, so a short image always reads as Truncated, never Recording.
ReadResult readBytes(std::span<const std::uint8_t> bytes, ReadHandler& handler) {
    MemorySource in(bytes);
    return parse(in, handler, false, {});
}

namespace {

/// Opens a file for reading: the descriptor, its size, and whether a
/// recorder still holds it (a shared lock cannot be had while the writer's
/// exclusive one is held).
bool openForReading(const std::string& path, Fd& f, std::uint64_t& size, bool& busy,
                    std::string& problem) {
    // O_CLOEXEC keeps the descriptor out of child processes.
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) {
        problem = "cannot open the file: " + std::string(std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "not a regular file";
        return false;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    busy = false;
    // Only EWOULDBLOCK means a writer holds the exclusive lock. Other flock failures, such as a
    // file system without locks, count as not busy. A lock that is granted is released at once: it
    // is only a probe.
    if (::flock(f.fd, LOCK_SH | LOCK_NB) != 0) {
        busy = errno == EWOULDBLOCK;
    } else {
        ::flock(f.fd, LOCK_UN);
    }
    ::posix_fadvise(f.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

/// Reads the file at `path` from the start, or from a record an earlier
/// read found; never past `limit` bytes.
ReadResult readPath(const std::string& path, const Start& start, std::uint64_t limit,
                    ReadHandler& handler) {
    Fd f;
    std::uint64_t size = 0;
    bool busy = false;
    ReadResult r;
    if (!openForReading(path, f, size, busy, r.problem)) {
        return r;
    }
    // The limit caps how much is read. Example: a file now 5000 bytes long, read with limit 4000,
    // is parsed only up to byte 4000.
    size = std::min(size, limit);
    // A resume offset must lie between the end of the signature and the capped size, and the seek
    // must succeed; otherwise nothing is parsed.
    const std::uint64_t from = start.header != nullptr ? start.at.offset : 0;
    if (start.header != nullptr && (from < kSignature.size() || from > size ||
                                    ::lseek(f.fd, static_cast<off_t>(from), SEEK_SET) < 0)) {
        r.problem = "no record starts at byte " + std::to_string(from);
        return r;
    }
    FileSource in(f.fd, size - from);
    return parse(in, handler, busy, start);
}

}  // namespace

// UINT64_MAX means no limit: the whole file as stat saw it.
ReadResult readFile(const std::string& path, ReadHandler& handler) {
    return readPath(path, {}, UINT64_MAX, handler);
}

ReadResult readFileFrom(const std::string& path, const FileHeader& header, ReadPosition from,
                        std::uint64_t limit, ReadHandler& handler) {
    return readPath(path, {&header, from}, limit, handler);
}

namespace {

// Copies every block, since the reader reuses it. The header arrives in ReadResult, so header() is
// not overridden.
class Collector final : public ReadHandler {
  public:
    explicit Collector(Recording& out) : out_(out) {}
    void data(std::uint64_t, const acq::CountBlock& block) override {
        const auto d = block.data();
        out_.counts.insert(out_.counts.end(), d.begin(), d.end());
    }
    void comment(const Comment& c) override { out_.comments.push_back(c); }
    void gap(const Gap& g) override { out_.gaps.push_back(g); }

  private:
    Recording& out_;
};

}  // namespace

// Holds every count in memory, so it suits small files.
Recording load(const std::string& path) {
    Recording rec;
    Collector c(rec);
    rec.result = readFile(path, c);
    return rec;
}

}  // namespace lbx
