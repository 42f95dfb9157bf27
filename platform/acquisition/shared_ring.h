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
// (an anonymous memfd handed to each tool over the server's socket) holds,
// in this order: the Header, one ChannelEntry per scan-list entry, the client
// slots, and the ring of counts (ringScans x channels, scan after scan).
//
// One writer (the server) appends scans; any number of readers copy them.
// Nobody takes a lock. The writer announces, before it writes, how far it
// will have written (writeStart); after writing it publishes the same
// position as `produced`. A reader takes `produced`, copies, and then looks
// at writeStart again: every scan below writeStart - ringScans may have been
// overwritten during its copy and is thrown away (the reader was lapped and
// reports an overrun); every scan from there on is whole and unmixed.

inline constexpr std::uint64_t kMagic = 0x3147'4e49'5251'434bULL;  // "KCQRING1"
inline constexpr std::uint32_t kVersion = 1;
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

/// One tool's slot: the server fills pid when the tool connects and clears it
/// when the tool's connection ends; the tool publishes what it reads.
struct ClientSlot {
    static constexpr std::uint32_t kAttached = 1;
    static constexpr std::uint32_t kEvents = 2;  // delivery mode 1
    alignas(64) std::atomic<std::uint32_t> pid;
    std::atomic<std::uint32_t> flags;
    std::atomic<std::uint64_t> readPosition;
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
    std::int32_t slotCount;
    std::uint64_t channelOffset;
    std::uint64_t slotOffset;
    std::uint64_t dataOffset;
    char deviceString[kNameBytes];  // NUL-terminated
    alignas(64) std::atomic<std::uint64_t> writeStart;
    alignas(64) std::atomic<std::uint64_t> produced;
    /// Bits 0 to 15: the digital-output word last written by any tool; the
    /// bits above count the writes, so the server sees every new write.
    alignas(64) std::atomic<std::uint64_t> outputs;
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

/// Where the parts lie in a memory object of this shape.
struct Layout {
    std::uint64_t channelOffset = 0;
    std::uint64_t slotOffset = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t totalBytes = 0;
};
Layout layoutFor(int channels, int ringScans, int slotCount);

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

/// The server's side of the ring.
class RingWriter {
  public:
    /// Makes the memory object (mode 0600, labelled `label`) and fills its
    /// header; the state is Running when it returns. Empty `error` on success.
    static std::unique_ptr<RingWriter> create(const RingSpec& spec, std::string_view label,
                                              std::string& error);
    ~RingWriter();

    int fd() const { return fd_; }
    Header& header() const { return *header_; }
    ClientSlot& slot(int index) const { return slots_[index]; }
    int slotCount() const { return header_->slotCount; }
    int channels() const { return header_->channels; }
    std::uint64_t produced() const { return header_->produced.load(std::memory_order_relaxed); }

    /// Appends `count` scans (channels() counts each, scan after scan). More
    /// than a ring's worth keeps only the newest ring.
    void append(const std::int16_t* scans, int count);
    void setState(State state) { header_->state.store(static_cast<std::uint32_t>(state)); }

  private:
    RingWriter() = default;
    int fd_ = -1;
    Mapping mapping_;
    Header* header_ = nullptr;
    ClientSlot* slots_ = nullptr;
    std::int16_t* data_ = nullptr;
};

/// A tool's view of a ring it was handed.
class RingReader {
  public:
    /// Maps the object behind `fd` read-write (for the tool's slot and the
    /// output word) and checks everything a reader relies on: signature,
    /// version, sizes and offsets within the object, a running server, the
    /// texts terminated. Nothing when the object is unusable (`error` says why).
    static std::unique_ptr<RingReader> map(int fd, int slot, std::string& error);

    const Header& header() const { return *header_; }
    int channels() const { return header_->channels; }
    int ringScans() const { return header_->ringScans; }
    int blockScans() const { return header_->blockScans; }
    const ChannelEntry& channel(int index) const { return channels_[index]; }
    ClientSlot& slot() const { return *slot_; }
    State state() const { return static_cast<State>(header_->state.load()); }

    std::uint64_t produced() const { return header_->produced.load(std::memory_order_acquire); }
    /// The oldest scan index that has not begun to be overwritten.
    std::uint64_t oldestAvailable() const;

    /// Copies scans [first, end) into `out` (resized to end - first scans);
    /// needs end <= produced(). Returns the first scan index that is whole:
    /// `first` unless the writer lapped the copy, in which case the scans
    /// before the returned index are zeroed in `out` and must be dropped.
    std::uint64_t copy(std::uint64_t first, std::uint64_t end, acq::CountBlock& out) const;

    /// Writes the digital-output word (last writer wins).
    void writeOutputs(std::int16_t value);

  private:
    RingReader() = default;
    Mapping mapping_;
    Header* header_ = nullptr;
    const ChannelEntry* channels_ = nullptr;
    ClientSlot* slot_ = nullptr;
    const std::int16_t* data_ = nullptr;
};

}  // namespace acqlink
