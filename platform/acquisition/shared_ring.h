#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/block.h"
#include "common/acquisition/engineering.h"

namespace acqlink {

// The acquisition server keeps the newest scans in a ring in shared memory
// that every tool maps and reads without asking the server. One memory object
// (an anonymous memfd) holds, in this order: the Header, one ChannelEntry per
// scan-list entry, and the ring of counts (ringScans x channels, scan after
// scan). The server seals it against shrinking, growing and any new writable
// mapping, and hands each tool a descriptor opened read-only: no tool can
// change what another tool or the server reads, nor pull the memory from
// under them.
//
// The ring's shape (channels, ringScans, blockScans, the channel entries) is
// copied into private memory on both sides once, checked, at mapping; only
// the positions below are read from shared memory after that.
//
// What a tool tells the server (whether it is attached, how far it has read,
// the digital-output word it wrote) lies in a ClientSlot of its own: a small
// memory object the server makes for each tool and maps beside the tool, so a
// tool can only change what the server believes about that one tool.
//
// One writer (the server) appends scans; any number of readers copy them.
// Nobody takes a lock. The writer announces, before it writes, how far it
// will have written (writeStart); after writing it publishes the same
// position as `produced`. A reader takes `produced`, copies, and then looks
// at writeStart again: every scan below writeStart - ringScans may have been
// overwritten during its copy and is thrown away (the reader was lapped and
// reports an overrun); every scan from there on is whole and unmixed.

inline constexpr std::uint64_t kMagic = 0x3147'4e49'5251'434bULL;  // "KCQRING1"
inline constexpr std::uint32_t kVersion = 2;
inline constexpr int kUnitBytes = 32;
inline constexpr int kNameBytes = 64;
inline constexpr int kMaxSlots = 64;
inline constexpr int kMaxChannels = 256;
inline constexpr std::int64_t kMaxRingScans = 1 << 24;
inline constexpr std::int64_t kMaxRingSamples = std::int64_t{1} << 26;

enum class State : std::uint32_t { Starting = 0, Running = 1, Stopped = 2, Closed = 3 };

struct ChannelEntry {
    double slope;
    double intercept;
    std::int16_t physical;
    char unit[kUnitBytes];  // NUL-terminated
};

/// One tool's own page, shared by that tool and the server only: the tool
/// publishes what it reads and the outputs it writes; the server takes any
/// value it finds here as that tool's word alone.
struct ClientSlot {
    static constexpr std::uint32_t kAttached = 1;
    static constexpr std::uint32_t kEvents = 2;  // delivery mode 1
    std::atomic<std::uint32_t> flags;
    std::atomic<std::uint64_t> readPosition;
    /// Bits 0 to 15: the digital-output word this tool wrote last; the bits
    /// above count its writes, so the server sees every new write.
    std::atomic<std::uint64_t> outputs;
};

struct Header {
    std::uint64_t magic;
    std::uint32_t version;
    std::uint32_t headerBytes;
    std::uint64_t totalBytes;
    std::atomic<std::uint32_t> state;
    std::int32_t channels;
    std::int32_t ringScans;
    std::int32_t blockScans;
    double sampleRate;
    std::int32_t modelNumber;
    std::uint64_t channelOffset;
    std::uint64_t dataOffset;
    char deviceString[kNameBytes];  // NUL-terminated
    alignas(64) std::atomic<std::uint64_t> writeStart;
    alignas(64) std::atomic<std::uint64_t> produced;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

/// Where the parts lie in a memory object of this shape.
struct Layout {
    std::uint64_t channelOffset = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t totalBytes = 0;
};
Layout layoutFor(int channels, int ringScans);

/// What the server puts in the header.
struct RingSpec {
    std::string deviceString;
    std::int32_t modelNumber = 0;
    double sampleRate = 1000.0;
    int blockScans = 1;
    int ringScans = 65536;
    struct Channel {
        std::int16_t physical = 0;
        std::string unit;
        acq::Scale scale;
    };
    std::vector<Channel> channels;
};

/// A memory object mapped into this process.
class Mapping {
  public:
    Mapping() = default;
    Mapping(void* base, std::size_t bytes) : base_(base), bytes_(bytes) {}
    ~Mapping();
    Mapping(Mapping&& other) noexcept;
    Mapping& operator=(Mapping&& other) noexcept;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    void* base() const { return base_; }
    std::size_t bytes() const { return bytes_; }

  private:
    void* base_ = nullptr;
    std::size_t bytes_ = 0;
};

/// The ring's shape as each side keeps it in private memory.
struct Shape {
    int channels = 0;
    int ringScans = 0;
    int blockScans = 0;
    double sampleRate = 0.0;
    std::int32_t modelNumber = 0;
    std::string deviceString;
    std::vector<ChannelEntry> entries;
};

/// The server's side of the ring.
class RingWriter {
  public:
    /// Makes the memory object (labelled `label`), fills its header and
    /// seals it; the state is Running when it returns. Empty `error` on
    /// success.
    static std::unique_ptr<RingWriter> create(const RingSpec& spec, std::string_view label,
                                              std::string& error);
    ~RingWriter();

    /// A descriptor of the ring opened read-only: the one handed to tools.
    int readOnlyFd() const { return readOnly_; }
    /// The shared header, for the server's own state and for tests.
    Header& header() const { return *header_; }
    int channels() const { return shape_.channels; }
    const Shape& shape() const { return shape_; }
    std::uint64_t produced() const { return produced_; }

    /// Appends `count` scans (channels() counts each, scan after scan). More
    /// than a ring's worth keeps only the newest ring.
    void append(const std::int16_t* scans, int count);
    void setState(State state) { header_->state.store(static_cast<std::uint32_t>(state)); }

  private:
    RingWriter() = default;
    int fd_ = -1;
    int readOnly_ = -1;
    Mapping mapping_;
    Header* header_ = nullptr;
    std::int16_t* data_ = nullptr;
    Shape shape_;
    std::uint64_t produced_ = 0;  // the server's own count, never read back
};

/// A tool's view of a ring it was handed.
class RingReader {
  public:
    /// Maps the object behind `fd` read-only and checks everything a reader
    /// relies on: sealed against shrinking, signature, version, sizes and
    /// offsets within the object, a running server, the texts terminated; the
    /// shape is copied. Nothing when the object is unusable (`error` says why).
    static std::unique_ptr<RingReader> map(int fd, std::string& error);

    int channels() const { return shape_.channels; }
    int ringScans() const { return shape_.ringScans; }
    int blockScans() const { return shape_.blockScans; }
    const Shape& shape() const { return shape_; }
    const ChannelEntry& channel(int index) const {
        return shape_.entries[static_cast<std::size_t>(index)];
    }
    State state() const;

    /// The server's scan total.
    std::uint64_t produced() const { return header_->produced.load(std::memory_order_acquire); }
    /// The oldest scan index that has not begun to be overwritten.
    std::uint64_t oldestAvailable() const;

    /// Copies scans [first, end) into `out` (resized to end - first scans);
    /// needs end <= produced(). Returns the first scan index that is whole:
    /// `first` unless the writer lapped the copy, in which case the scans
    /// before the returned index are zeroed in `out` and must be dropped.
    std::uint64_t copy(std::uint64_t first, std::uint64_t end, acq::CountBlock& out) const;

  private:
    RingReader() = default;
    Mapping mapping_;
    const Header* header_ = nullptr;
    const std::int16_t* data_ = nullptr;
    Shape shape_;
};

/// A tool's own ClientSlot page: made by the server for each tool, sealed
/// against changes of size, mapped by both.
class SlotPage {
  public:
    /// The server's side: a fresh page. Nothing (with `error`) on failure.
    static std::unique_ptr<SlotPage> create(std::string& error);
    /// The tool's side: maps the page behind `fd` (checked for size and
    /// seals). Nothing when unusable.
    static std::unique_ptr<SlotPage> map(int fd, std::string& error);
    ~SlotPage();
    SlotPage(const SlotPage&) = delete;
    SlotPage& operator=(const SlotPage&) = delete;

    int fd() const { return fd_; }
    ClientSlot& slot() const { return *slot_; }
    /// Writes the digital-output word.
    void writeOutputs(std::int16_t value);

  private:
    SlotPage() = default;
    int fd_ = -1;
    Mapping mapping_;
    ClientSlot* slot_ = nullptr;
};

}  // namespace acqlink
