// Data transfer: the status read with this process's consumer position, its
// reset, and the copies out of the input ring (or the disk buffer) and into
// the output ring.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "kvlink/src/buffers_internal.h"
#include "kvlink/src/export.h"
#include "kvlink/src/rings.h"
#include "kvlink/src/state.h"

namespace kv {
namespace {

constexpr std::uint32_t kOverrun = 0xFFFF;
constexpr std::uint32_t kNothingCopied = 20;

// This process's consumer position in the input ring.
std::atomic<std::uint16_t> gReadIndex{0};
std::atomic<std::uint32_t> gReadWrap{0};

// Holds the channel mutex for one copy.
class ChannelLock {
  public:
    ChannelLock() { WaitForCirchdMutex(); }
    ~ChannelLock() { ReleaseCirchdMutex(); }
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;
};

// Distance from (r, c) forward to the ring position (p, w): the samples
// between them, or kOverrun when the writer is a whole ring ahead or more
// (or behind).
std::uint32_t distance(RingPosition pos, std::uint16_t r, std::uint32_t c, std::uint32_t size) {
    const auto lap = static_cast<std::uint16_t>(pos.wrap - c);
    if (lap == 0 && pos.index >= r) {
        return pos.index - r;
    }
    if (lap == 1 && pos.index < r) {
        return size - r + pos.index;
    }
    return kOverrun;
}

std::uint32_t samplesWaiting(std::uint32_t size) {
    return distance(ringPosition(kInputRing), gReadIndex.load(), gReadWrap.load(), size);
}

// Copies `count` samples from ring index `start` of a ring of `size` samples,
// continuing at index 0 after its end.
void copyOut(const std::uint16_t* ring, std::uint32_t size, std::uint32_t start,
             std::uint16_t* dest, std::uint32_t count) {
    const std::uint32_t first = std::min(count, size - start);
    std::memcpy(dest, ring + start, 2 * std::size_t{first});
    std::memcpy(dest + first, ring, 2 * std::size_t{count - first});
}

void copyIn(std::uint16_t* ring, std::uint32_t size, std::uint32_t start,
            const std::uint16_t* source, std::uint32_t count) {
    const std::uint32_t first = std::min(count, size - start);
    std::memcpy(ring + start, source, 2 * std::size_t{first});
    std::memcpy(ring, source + first, 2 * std::size_t{count - first});
}

}  // namespace

void setConsumerPosition(std::uint16_t index, std::uint32_t wrap) {
    gReadIndex.store(index);
    gReadWrap.store(wrap);
}

std::uint32_t copyBuffer(std::uint32_t start, void* destination, std::uint32_t count) {
    start &= 0xFFFF;
    count &= 0xFFFF;
    ChannelLock lock;
    const std::uint16_t* ring = nullptr;
    std::uint32_t size = 0;
    std::optional<DiskAccess> disk;
    if (applicationScan()) {
        disk.emplace();
        if (!*disk) {
            return kNothingCopied;
        }
        store(shared().rings.input.sizeWord, disk->size());
        ring = disk->samples();
        size = disk->usableSize();
    } else {
        ring = ringSamples(kInputRing);
        size = std::min<std::size_t>(load(shared().rings.input.sizeWord), ringCapacity(kInputRing));
    }
    // More than a whole ring would copy samples twice (and read past the ring).
    if (ring == nullptr || size == 0 || start >= size || count > size ||
        (count > 0 && destination == nullptr)) {
        return kNothingCopied;
    }
    copyOut(ring, size, start, static_cast<std::uint16_t*>(destination), count);
    return 0;
}

std::uint32_t statusRead(void* destination, std::uint32_t scans) {
    const std::uint32_t n = scans;  // one sample per scan in this count
    const std::uint32_t size = currentSize();
    // The wait could never end for a whole ring or more: at most size - 1
    // samples are ever waiting.
    if (n >= size && n != 0) {
        return kOverrun;
    }
    std::uint32_t a = samplesWaiting(size);
    if (n == 0) {
        return a;
    }
    while (a < n) {
        a = samplesWaiting(currentSize());
    }
    if (a == kOverrun) {
        return kOverrun;
    }
    const std::uint16_t r = gReadIndex.load();
    const std::uint32_t c = gReadWrap.load();
    if (copyBuffer(r, destination, n) != 0) {
        return kOverrun;
    }
    const std::uint32_t ringSize = currentSize();
    std::uint32_t e = r + n;
    std::uint32_t wrap = c;
    if (e >= 0x10000 || e >= ringSize) {
        e -= ringSize;
        wrap += 1;
    }
    gReadIndex.store(static_cast<std::uint16_t>(e));
    // The writer may have gone on while the samples were copied. They are
    // sound only while it has not come round to where the copy began: at
    // most size - n samples beyond the new read position.
    const std::uint32_t ahead =
        distance(ringPosition(kInputRing), static_cast<std::uint16_t>(e), wrap, ringSize);
    if (ahead == kOverrun || ahead > ringSize - n) {
        return kOverrun;
    }
    gReadWrap.store(wrap);
    return a - n;
}

std::uint32_t statusReset() {
    const RingPosition pos = ringPosition(kInputRing);
    if (pos.index == 0xFFFF && (pos.wrap & 0xFFFF) == 0xFFFF) {
        setConsumerPosition(0, 0);
        putibfwct(0);
    } else {
        setConsumerPosition(pos.index, pos.wrap);
    }
    return 0;
}

std::uint32_t copyArray(std::uint32_t start, const void* source, std::uint32_t count) {
    ChannelLock lock;
    const std::uint32_t size = load(shared().rings.output.sizeWord);
    if (size == 0) {
        return 0;
    }
    std::uint16_t* ring = ringSamples(kOutputRing);
    const std::uint32_t usable = std::min<std::size_t>(size, ringCapacity(kOutputRing));
    if (ring == nullptr || start >= usable || count > usable || (count > 0 && source == nullptr)) {
        return kNothingCopied;
    }
    copyIn(ring, usable, start, static_cast<const std::uint16_t*>(source), count);
    return 0;
}

}  // namespace kv

extern "C" {

std::uint32_t kv_status_read(void* destination, std::uint32_t scans) {
    return kv::statusRead(destination, scans);
}

std::uint32_t KvStatusRead(void* destination, std::int32_t scans) {
    return kv::statusRead(destination,
                          static_cast<std::uint32_t>(static_cast<std::int16_t>(scans & 0xFFFF)));
}

std::uint32_t kv_status_reset(void) {
    return kv::statusReset();
}

std::uint32_t kv_copy_buffer(std::uint32_t start, void* destination, std::uint32_t count) {
    return kv::copyBuffer(start, destination, count);
}

std::uint32_t KvCopyBuffer(std::uint32_t start, void* destination, std::uint32_t count) {
    return kv::copyBuffer(start, destination, count & 0xFFFF);
}

std::uint32_t kv_copy_array(std::uint32_t start, const void* source, std::uint32_t count) {
    return kv::copyArray(start, source, count);
}

std::uint32_t KvCopyArray(std::int32_t start, const void* source, std::int32_t count) {
    const auto narrow = [](std::int32_t v) {
        return static_cast<std::uint32_t>(static_cast<std::int16_t>(v & 0xFFFF));
    };
    return kv::copyArray(narrow(start), source, narrow(count));
}

void* gdbfad(void) {
    return kv::mapLastingDisk();
}

std::uint32_t fdbfad(void) {
    return kv::unmapLastingDisk();
}

}  // extern "C"
