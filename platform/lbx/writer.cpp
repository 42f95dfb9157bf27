/*
 * Creates .LBX files and appends whole records to them. The setters gather the path, channel
 * count, sample rate and per-channel range, unit and annotation; open() creates a new file
 * exclusively, takes an exclusive lock and writes the signature and the HEAD record. append,
 * comment and gapMark each add records stamped with the running scan count scans_. finish writes
 * the END record, then syncs the file and its directory. writeRecord frames every record, tracks
 * size_, and truncates back to size_ after a failed write; failures are reported through
 * raiseOpenError or raiseWriteError, and after a write failure the state is Failed and later
 * records are ignored.
 */
#include "platform/lbx/writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/lbx/format.h"

namespace lbx {

namespace {

// Writes every byte of `iov`, resuming after short writes and signals.
// Returns 0 or the errno of the failure.
int writeAll(int fd, std::span<iovec> iov) {
    // `first` indexes the first iovec not yet fully written. The caller's iovecs are changed in
    // place.
    std::size_t first = 0;
    while (first < iov.size()) {
        const ssize_t n = ::writev(fd, iov.data() + first, static_cast<int>(iov.size() - first));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // Zero bytes written with data still pending is reported as EIO rather than looping
        // forever.
        if (n == 0) {
            return EIO;
        }
        // Example: iovecs of 8, 100 and 8 bytes, and writev returns 50. The first is skipped (42
        // left), then the second advances 42 bytes to a length of 58.
        auto done = static_cast<std::size_t>(n);
        while (first < iov.size() && done >= iov[first].iov_len) {
            done -= iov[first].iov_len;
            ++first;
        }
        if (done > 0) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + done;
            iov[first].iov_len -= done;
        }
    }
    return 0;
}

// "a/b.lbx" gives "a", "/x.lbx" gives "/", and a bare "x.lbx" gives ".".
std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string describe(const char* what, int code) {
    return std::string(what) + ": " + std::strerror(code);
}

iovec iovOf(const void* p, std::size_t n) {
    return {const_cast<void*>(p), n};
}

// Records with payloads up to 16 KiB are copied into stage_ and hashed in one call.
constexpr std::size_t kStageLimit = 16u << 10;

// Writes the low byte first, whatever the host byte order.
void putLe(std::uint8_t* out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

}  // namespace

// Nobody is left to hear about a failure while the writer is destroyed.
Writer::~Writer() {
    finish(false);
}

// Stored as given; open() refuses a count below 1. The int16 type keeps it at or under
// kMaxChannels.
void Writer::setChannelCount(std::int16_t count) {
    channelCount_ = count;
}

void Writer::setPath(const std::string& path) {
    path_ = path;
}

void Writer::setSampleRate(double rate) {
    rate_ = rate;
}

// Grows channels_ so any non-negative index is valid; channels never set hold a
// default-constructed ChannelSetup.
Writer::ChannelSetup& Writer::channel(std::int16_t index) {
    const auto i = static_cast<std::size_t>(index);
    if (channels_.size() <= i) {
        channels_.resize(i + 1);
    }
    return channels_[i];
}

// A negative index is ignored, as in setUnit and setAnnotation.
void Writer::setRange(double maximum, double minimum, std::int16_t index) {
    if (index >= 0) {
        auto& c = channel(index);
        c.maximum = maximum;
        c.minimum = minimum;
    }
}

void Writer::setUnit(const std::string& unit, std::int16_t index) {
    if (index >= 0) {
        channel(index).unit = unit;
    }
}

void Writer::setAnnotation(std::int16_t index, const std::string& text) {
    if (index >= 0) {
        channel(index).annotation = text;
    }
}

// Success means the path is a directory afterwards, so one that already existed counts. Errors go
// into the error_code and are not thrown.
bool Writer::makeDirectories(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
}

void Writer::open() {
    // Finishes any file still open, so reopening starts a new file.
    close();
    auto fail = [this](int code, const std::string& what) {
        datafile::WriterError e;
        e.path = path_;
        e.code = code;
        e.message = what;
        raiseOpenError(e);
    };
    if (path_.empty()) {
        fail(0, "no file name");
        return;
    }
    if (channelCount_ < 1) {
        fail(0, "a file needs at least one channel");
        return;
    }
    // The header is built and size-checked before the file is created, so a header that is too
    // long leaves no file behind.
    Encoder head;
    head.bytes(kSignature);
    Encoder body;
    body.u16(kFormatVersion);
    body.u16(static_cast<std::uint16_t>(channelCount_));
    body.f64(rate_);
    for (int i = 0; i < channelCount_; ++i) {
        const auto& c = channel(static_cast<std::int16_t>(i));
        body.f64(c.maximum);
        body.f64(c.minimum);
        body.text16(c.unit);
        body.text16(c.annotation);
    }
    if (body.out().size() > kMaxPayload) {
        fail(0, "the channel units and annotations are too long for one header");
        return;
    }
    // O_EXCL: an existing file, finished or still being written by another
    // recorder, is never truncated or overwritten.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        int code = errno;
        // A folder of that name "exists" too, but no name of a file is
        // refused for it: only a file in use is reported as one.
        struct stat st {};
        if (code == EEXIST && ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            code = EISDIR;
        }
        fail(code, describe("cannot create the file", code));
        return;
    }
    // The file is new, so nobody else holds the lock; if the file system does
    // not support locks the recording goes on without one.
    (void)::flock(fd, LOCK_EX | LOCK_NB);

    // size_ starts at 0 and then counts the signature, so a failed header write truncates back to
    // just after it.
    fd_ = fd;
    openPath_ = path_;
    state_ = State::Recording;
    scans_ = 0;
    size_ = 0;

    iovec sig = iovOf(head.out().data(), head.out().size());
    if (const int code = writeAll(fd_, {&sig, 1}); code != 0) {
        // O_EXCL means this file was created just now and holds nothing else, so removing it loses
        // nothing.
        release();
        ::unlink(openPath_.c_str());  // ours, created above, and holds no data
        fail(code, describe("cannot write the file header", code));
        return;
    }
    size_ = head.out().size();
    const iovec payload = iovOf(body.out().data(), body.out().size());
    if (!writeRecord(kTagHeader, {&payload, 1})) {
        // writeRecord restores errno to the write error before it returns false.
        const int code = errno;
        release();
        ::unlink(openPath_.c_str());
        fail(code, describe("cannot write the file header", code));
    }
}

// Frames one record: tag, little-endian u32 length, payload, and a u64 checksum of all three. At
// most 8 iovecs fit (head, up to 6 payload pieces, tail); callers pass one or two pieces, and keep
// length within kMaxPayload so the u32 cast holds.
bool Writer::writeRecord(std::span<const char, 4> tag, std::span<const iovec> payload) {
    std::size_t length = 0;
    for (const auto& p : payload) {
        length += p.iov_len;
    }
    std::array<std::uint8_t, kRecordHeadSize> head{};
    std::memcpy(head.data(), tag.data(), 4);
    putLe(head.data() + 4, static_cast<std::uint32_t>(length), 4);
    std::array<std::uint8_t, kRecordTailSize> tail{};
    std::array<iovec, 8> iov{};
    std::size_t n = 0;
    if (length <= kStageLimit) {
        // Small records, the usual case, go out as one piece: copying them
        // costs less than hashing and writing several.
        stage_.resize(kRecordHeadSize + length + kRecordTailSize);
        std::uint8_t* out = stage_.data();
        std::memcpy(out, head.data(), head.size());
        out += head.size();
        for (const auto& p : payload) {
            std::memcpy(out, p.iov_base, p.iov_len);
            out += p.iov_len;
        }
        putLe(out, checksum({stage_.data(), kRecordHeadSize + length}), 8);
        iov[n++] = iovOf(stage_.data(), stage_.size());
    } else {
        checksum_.reset();
        checksum_.update(head);
        for (const auto& p : payload) {
            checksum_.update({static_cast<const std::uint8_t*>(p.iov_base), p.iov_len});
        }
        putLe(tail.data(), checksum_.digest(), 8);
        iov[n++] = iovOf(head.data(), head.size());
        for (const auto& p : payload) {
            iov[n++] = p;
        }
        iov[n++] = iovOf(tail.data(), tail.size());
    }
    // On failure size_ is unchanged and the file is cut back to its last whole record. errno is
    // set again because ftruncate may overwrite it.
    if (const int code = writeAll(fd_, {iov.data(), n}); code != 0) {
        // Drop a partly written record so the file ends on a whole one.
        (void)::ftruncate(fd_, static_cast<off_t>(size_));
        errno = code;
        return false;
    }
    size_ += kRecordHeadSize + length + kRecordTailSize;
    return true;
}

// The state becomes Failed before the error is raised, so later appends are ignored and finish()
// writes no end record.
void Writer::failWrite(int code, const std::string& what) {
    state_ = State::Failed;
    datafile::WriterError e;
    e.path = openPath_;
    e.code = code;
    e.message = what;
    raiseWriteError(e);
}

// Empty blocks write nothing. A block with the wrong channel count fails the whole recording.
void Writer::append(const acq::CountBlock& block) {
    if (state_ != State::Recording || block.scans() == 0) {
        return;
    }
    if (block.channels() != channelCount_) {
        failWrite(0, "block has " + std::to_string(block.channels()) + " channels, the file " +
                         std::to_string(channelCount_));
        return;
    }
    const auto perScan = static_cast<std::size_t>(channelCount_);
    // 8 payload bytes go to the first-scan field. Example: 4 channels gives (16777216 - 8) / 8 =
    // 2097151 scans per record; a larger block is split into several DATA records.
    const std::size_t maxScans = (kMaxPayload - 8) / (2 * perScan);
    auto counts = block.data();
    // The block is const, so on big-endian hosts the swapped counts go into swapped_.
    if constexpr (std::endian::native == std::endian::big) {
        swapped_.resize(counts.size());
        std::transform(counts.begin(), counts.end(), swapped_.begin(), [](std::int16_t v) {
            const auto u = static_cast<std::uint16_t>(v);
            return static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
        });
        counts = swapped_;
    }
    while (!counts.empty()) {
        const std::size_t scans = std::min(counts.size() / perScan, maxScans);
        const auto chunk = counts.first(scans * perScan);
        std::array<std::uint8_t, 8> first{};
        // The first-scan field is scans_ before this chunk, which the reader requires to equal the
        // scans it has read so far.
        putLe(first.data(), scans_, 8);
        const std::array<iovec, 2> payload = {iovOf(first.data(), first.size()),
                                              iovOf(chunk.data(), chunk.size_bytes())};
        if (!writeRecord(kTagData, payload)) {
            const int code = errno;
            failWrite(code, describe("cannot write a block", code));
            return;
        }
        // scans_ advances only once the record is written, so a failed record does not count.
        scans_ += scans;
        counts = counts.subspan(chunk.size());
    }
}

// Text longer than one payload is cut to fit. It carries no length prefix, because the reader
// takes the rest of the payload.
void Writer::comment(const std::string& text) {
    if (state_ != State::Recording) {
        return;
    }
    Encoder body;
    body.u64(scans_);
    const std::size_t room = kMaxPayload - 8;
    const std::size_t n = std::min(text.size(), room);
    body.bytes({reinterpret_cast<const std::uint8_t*>(text.data()), n});
    const iovec payload = iovOf(body.out().data(), body.out().size());
    if (!writeRecord(kTagComment, {&payload, 1})) {
        const int code = errno;
        failWrite(code, describe("cannot write a comment", code));
    }
}

// Stamped with scans_, so the gap sits before the next scan written. The payload is exactly 12
// bytes.
void Writer::gapMark(std::int32_t mark) {
    if (state_ != State::Recording) {
        return;
    }
    Encoder body;
    body.u64(scans_);
    body.i32(mark);
    const iovec payload = iovOf(body.out().data(), body.out().size());
    if (!writeRecord(kTagGap, {&payload, 1})) {
        const int code = errno;
        failWrite(code, describe("cannot write a gap mark", code));
    }
}

// Closes without an end record. It is used when open() fails partway.
void Writer::release() {
    if (fd_ >= 0) {
        ::close(fd_);  // also drops the lock
    }
    fd_ = -1;
    state_ = State::Closed;
}

void Writer::close() {
    finish(true);
}

// Only a writer still Recording writes END and syncs; a Failed one is just closed. fd_ is cleared
// before close, so a second call returns at once. The destructor passes report = false.
void Writer::finish(bool report) {
    if (fd_ < 0) {
        return;
    }
    // After a write error the file is left without its end record: it holds
    // everything stored before the failure, and readers report it as cut off.
    const bool finish = state_ == State::Recording;
    int code = 0;
    const char* what = nullptr;
    if (finish) {
        Encoder body;
        body.u64(scans_);
        const iovec payload = iovOf(body.out().data(), body.out().size());
        if (!writeRecord(kTagEnd, {&payload, 1})) {
            code = errno;
            what = "cannot finish the file";
        } else if (::fsync(fd_) != 0) {
            code = errno;
            what = "cannot flush the file to disk";
        }
    }
    const int fd = fd_;
    fd_ = -1;
    state_ = State::Closed;
    // A close error is reported only when finishing and nothing failed before it.
    if (::close(fd) != 0 && finish && code == 0) {
        code = errno;
        what = "cannot close the file";
    }
    if (finish && code == 0) {
        // Make the new directory entry durable too.
        const int dir = ::open(directoryOf(openPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
    }
    if (code != 0 && report) {
        datafile::WriterError e;
        e.path = openPath_;
        e.code = code;
        e.message = describe(what, code);
        raiseWriteError(e);
    }
}

}  // namespace lbx
