// The input and output rings: allocation by name, this process's mappings,
// the ring positions in the shared block and their exports, and the disk
// buffer of the application scan as the position and size reads see it.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include "kvlink/src/buffers_internal.h"
#include "kvlink/src/device.h"
#include "kvlink/src/export.h"
#include "kvlink/src/liveness.h"
#include "kvlink/src/rings.h"
#include "kvlink/src/state.h"

namespace kv {
namespace {

// Per-process mappings. Only trivially destructible globals here: the
// library's unload runs after the process's static destructors.
struct View {
    Mapping map;
    std::uint32_t generation;
};
View gViews[2];
Mapping gDisk;  // the lasting disk-buffer mapping of gdbfad
std::mutex gViewsLock;
static_assert(std::is_trivially_destructible_v<std::mutex>);

constexpr std::uint64_t kPendingWrap = std::uint64_t{1} << 48;

RingRecord& record(std::uint32_t channel) {
    RingFields& r = shared().rings;
    return channel == kInputRing ? r.input : r.output;
}

int nameSlot(std::uint32_t channel) {
    return channel == kInputRing ? kInputBufferName : kOutputBufferName;
}

std::string objectTemplate(int slot) {
    const char* name = shared().objectNames[slot];
    return std::string(name, strnlen(name, kObjectNameChars));
}

std::uint64_t packPosition(std::uint16_t index, std::uint32_t wrap) {
    return (static_cast<std::uint64_t>(index) << 32) | wrap;
}

std::atomic_ref<std::uint64_t> positionWord() {
    return std::atomic_ref<std::uint64_t>(shared().rings.inputPosition);
}

// Updates the position word with `f` (old word -> new word) atomically.
template <typename F>
std::uint64_t updatePosition(F f) {
    auto word = positionWord();
    std::uint64_t old = word.load(std::memory_order_acquire);
    std::uint64_t next;
    do {
        next = f(old);
    } while (!word.compare_exchange_weak(old, next, std::memory_order_acq_rel));
    return next;
}

// Claims a ring for allocating or freeing it. The claim is the holder's id
// in claimPid; its start time follows. A holder that died (killed during an
// allocation) leaves its claim, which the next claimant takes over. Returns
// false when another live process holds the claim.
bool claimRing(RingRecord& r) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::atomic_ref<std::uint32_t> holderWord(r.claimPid);
    std::uint32_t holder = 0;
    if (!holderWord.compare_exchange_strong(holder, self)) {
        const std::uint64_t start = load(r.claimStart);
        // Before its start time is recorded, a holder counts as alive while
        // its id runs.
        const bool alive =
            start == 0 ? processStartTime(holder) != 0 : stillRuns(ProcessIdentity{holder, start});
        if (alive || !holderWord.compare_exchange_strong(holder, self)) {
            return false;
        }
    }
    store(r.claimStart, processStartTime(self));
    return true;
}

void releaseClaim(RingRecord& r) {
    store(r.claimStart, std::uint64_t{0});
    store(r.claimPid, 0u);
}

}  // namespace

std::string ringName(std::uint32_t channel) {
    const ProcessState& p = process();
    return ringShmName(p.objectPrefix, std::string_view(p.tag, 3),
                       objectTemplate(nameSlot(channel)));
}

std::string diskBufferName() {
    const ProcessState& p = process();
    return ringShmName(p.objectPrefix, std::string_view(p.tag, 3), objectTemplate(kDiskBufferName));
}

RingPosition inputPosition() {
    const std::uint64_t w = positionWord().load(std::memory_order_acquire);
    std::uint32_t wrap = static_cast<std::uint32_t>(w);
    if ((w & kPendingWrap) != 0) {
        wrap -= 1;  // the increment counts once its write index is stored
    }
    return {static_cast<std::uint16_t>(w >> 32), wrap};
}

void setInputPosition(std::uint16_t index, std::uint32_t wrap) {
    positionWord().store(packPosition(index, wrap), std::memory_order_release);
}

std::uint16_t* ringSamples(std::uint32_t channel) {
    RingRecord& r = record(channel);
    std::lock_guard lock(gViewsLock);
    View& v = gViews[channel];
    if (load(r.allocated) != 1) {
        return nullptr;
    }
    const std::uint32_t generation = load(r.generation);
    if (v.map && v.generation != generation) {
        unmap(v.map);  // a ring that was freed and allocated anew
    }
    if (!v.map) {
        v.map = mapShared(ringName(channel));
        v.generation = generation;
    }
    return static_cast<std::uint16_t*>(v.map.base);
}

void* ringView(std::uint32_t channel) {
    std::lock_guard lock(gViewsLock);
    const View& v = gViews[channel];
    return load(record(channel).allocated) == 1 && v.generation == load(record(channel).generation)
               ? v.map.base
               : nullptr;
}

std::size_t ringCapacity(std::uint32_t channel) {
    std::lock_guard lock(gViewsLock);
    return gViews[channel].map.bytes / 2;
}

DiskAccess::DiskAccess() {
    std::lock_guard lock(gViewsLock);
    if (gDisk) {
        map_ = gDisk;
        return;
    }
    map_ = mapShared(diskBufferName());
    temporary_ = static_cast<bool>(map_);
    if (map_ && map_.bytes < disk::kSampleOffset) {
        unmap(map_);
        temporary_ = false;
    }
}

DiskAccess::~DiskAccess() {
    if (temporary_) {
        unmap(map_);
    }
}

std::uint16_t DiskAccess::size() const {
    return map_ ? loadAt<std::uint16_t>(map_.base, disk::kSizeOffset) : 0;
}

// The samples the mapping really holds, whatever the size word says.
std::uint32_t DiskAccess::usableSize() const {
    if (!map_) {
        return 0;
    }
    const std::size_t room = (map_.bytes - disk::kSampleOffset) / 2;
    return static_cast<std::uint32_t>(std::min<std::size_t>(size(), room));
}

RingPosition DiskAccess::position() const {
    if (!map_) {
        return {0, 0};
    }
    // The disk companion writes the two fields separately: read the wrap
    // count on both sides of the index until it holds still. While the
    // companion moves both at a wrap it sets bit 31 of the wrap count; that
    // pair is not taken either (for a bounded number of tries, so that a
    // companion that died mid-way cannot hold a reader for ever).
    std::uint32_t before, after;
    std::uint16_t index;
    int tries = 0;
    do {
        before = loadAt<std::uint32_t>(map_.base, disk::kWrapOffset);
        index = loadAt<std::uint16_t>(map_.base, disk::kIndexOffset);
        after = loadAt<std::uint32_t>(map_.base, disk::kWrapOffset);
    } while (before != after || ((after & 0x80000000u) != 0 && ++tries < (1 << 20)));
    return {index, after & 0x7FFFFFFFu};
}

const std::uint16_t* DiskAccess::samples() const {
    return map_ ? reinterpret_cast<const std::uint16_t*>(static_cast<char*>(map_.base) +
                                                         disk::kSampleOffset)
                : nullptr;
}

bool applicationScan() {
    return load(shared().applicationScan) != 0;
}

RingPosition ringPosition(std::uint32_t channel) {
    RingPosition pos{0, 0};
    if (applicationScan()) {
        pos = DiskAccess().position();
    } else if ((channel & 1) == kOutputRing) {
        pos = {load(shared().rings.outputReadIndex), 0};
    } else {
        pos = inputPosition();
    }
    // A write index of 0xFFFF before the first wrap means nothing written yet.
    if (pos.index == 0xFFFF && inputPosition().wrap == 0) {
        pos.index = 0;
    }
    return pos;
}

std::uint16_t currentSize() {
    if (applicationScan()) {
        return DiskAccess().size();
    }
    return load(shared().rings.input.sizeWord);
}

void* mapLastingDisk() {
    std::lock_guard lock(gViewsLock);
    if (gDisk) {
        return nullptr;
    }
    Mapping m = mapShared(diskBufferName());
    if (m && m.bytes < disk::kSampleOffset) {
        unmap(m);
    }
    gDisk = m;
    return m ? static_cast<char*>(m.base) + disk::kSampleOffset : nullptr;
}

std::uint32_t unmapLastingDisk() {
    std::lock_guard lock(gViewsLock);
    if (!gDisk) {
        return 0;
    }
    const int r = ::munmap(gDisk.base, gDisk.bytes);
    gDisk = {};
    return r == 0 ? 1 : 0;
}

void* allocateRing(std::uint32_t channel, std::uint32_t size) {
    channel &= 1;
    RingRecord& r = record(channel);
    if (size == 0) {
        size = kLargestRing;
    }
    if (size > kLargestRing) {
        return nullptr;
    }
    const bool fourSeries = shared().device.modelString[1] == '4';
    const std::uint32_t minimum =
        channel == kInputRing ? (fourSeries ? 8192 : 4096) : (fourSeries ? 6144 : 3072);
    if (size < minimum) {
        return nullptr;
    }
    // One allocation at a time, whichever process asks: 2 marks one in
    // progress (or one that its process did not live to finish, which this
    // one completes).
    if (!claimRing(r)) {
        return nullptr;
    }
    if (load(r.allocated) == 1) {
        releaseClaim(r);
        return nullptr;
    }
    store(r.allocated, 2u);
    const std::string name = ringName(channel);
    Mapping m = process().objectPrefix.empty() ? Mapping{} : mapShared(name, 2 * std::size_t{size});
    if (!m) {
        store(r.allocated, 0u);
        releaseClaim(r);
        return nullptr;
    }
    store(r.sizeWord, static_cast<std::uint16_t>(size == kLargestRing ? 0xFFFF : size));
    {
        std::lock_guard lock(gViewsLock);
        View& v = gViews[channel];
        unmap(v.map);
        v.map = m;
        v.generation = std::atomic_ref<std::uint32_t>(r.generation).fetch_add(1) + 1;
    }
    store(r.allocatorView, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(m.base)));
    store(r.allocated, 1u);
    releaseClaim(r);
    return m.base;
}

void freeRing(std::uint32_t channel) {
    channel &= 1;
    RingRecord& r = record(channel);
    if (load(r.allocated) == 0 || !claimRing(r)) {
        return;
    }
    if (load(r.allocated) == 0) {
        releaseClaim(r);
        return;
    }
    store(r.allocated, 2u);
    {
        std::lock_guard lock(gViewsLock);
        unmap(gViews[channel].map);
    }
    // Processes that still map the ring keep their view until they unmap.
    ::shm_unlink(ringName(channel).c_str());
    store(r.allocatorView, 0u);
    store(r.allocated, 0u);
    releaseClaim(r);
}

// What close and the information record take from here.
void freeBuffersAtClose() {
    freeRing(kInputRing);
    freeRing(kOutputRing);
}

BufferFacts bufferFacts() {
    BufferFacts f;
    f.inputAddress = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ringView(0)));
    f.inputSize = load(shared().rings.input.sizeWord);
    f.outputAddress = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ringView(1)));
    f.outputSize = load(shared().rings.output.sizeWord);
    return f;
}

}  // namespace kv

extern "C" {

void* kv_buffer_alloc(std::uint32_t channel, std::uint32_t size) {
    return kv::allocateRing(channel, size);
}

std::int32_t KvBufferAlloc(std::uint32_t channel, std::uint32_t size) {
    if (kv::allocateRing(channel, size) != nullptr) {
        return 0;
    }
    return (channel & 1) == kv::kInputRing ? 64 : 65;
}

std::uint32_t kv_buffer_free(std::uint32_t channel) {
    kv::freeRing(channel);
    return 0;
}

std::uint32_t KvBufferFree(std::uint32_t channel) {
    return kv_buffer_free(channel);
}

std::uint32_t kv_buffer_check(std::uint32_t channel) {
    const kv::RingPosition pos = kv::ringPosition(channel);
    return ((pos.wrap & 0xFFFF) << 16) | pos.index;
}

std::uint32_t kv_buffer_status(std::uint32_t channel) {
    return kv::ringPosition(channel).index;
}

std::uint32_t KvBufferStatus(std::uint32_t channel) {
    return kv_buffer_status(channel);
}

std::uint32_t kv_buffer_size(void) {
    return kv::currentSize();
}

std::uint32_t KvBufferSize(void) {
    return kv::currentSize();
}

std::uint32_t KVGetBufferSizes(void) {
    kv::SharedState& s = kv::shared();
    return kv::load(s.inputScanSize) |
           (static_cast<std::uint32_t>(kv::load(s.outputScanSize)) << 16);
}

std::uint32_t getibficx(void) {
    return static_cast<std::uint16_t>(kv::positionWord().load() >> 32);
}

std::uint32_t putibficx(std::uint32_t value) {
    const auto index = static_cast<std::uint16_t>(value);
    // Storing the index completes a pending wrap-count increment: readers
    // see both change in one step.
    kv::updatePosition([index](std::uint64_t old) {
        return kv::packPosition(index, static_cast<std::uint32_t>(old));
    });
    return value;
}

std::uint32_t getibfwct(void) {
    return static_cast<std::uint32_t>(kv::positionWord().load());
}

std::uint32_t putibfwct(std::uint32_t value) {
    kv::updatePosition([value](std::uint64_t old) {
        return kv::packPosition(static_cast<std::uint16_t>(old >> 32), value);
    });
    return value;
}

std::uint32_t incibfwct(void) {
    // The new count shows in getibfwct at once; the position readers take it
    // together with the next write index (putibficx).
    const std::uint64_t next = kv::updatePosition([](std::uint64_t old) {
        const auto wrap = static_cast<std::uint32_t>(old) + 1;
        return kv::packPosition(static_cast<std::uint16_t>(old >> 32), wrap) | kv::kPendingWrap;
    });
    return static_cast<std::uint32_t>(next);
}

std::uint32_t getobfocx(void) {
    return kv::load(kv::shared().rings.outputReadIndex);
}

std::uint32_t putobfocx(std::uint32_t value) {
    kv::store(kv::shared().rings.outputReadIndex, static_cast<std::uint16_t>(value));
    return value;
}

std::int32_t getscanng(void) {
    return kv::load(kv::shared().scanningState);
}

std::int32_t decscanng(void) {
    return std::atomic_ref<std::int32_t>(kv::shared().scanningState).fetch_sub(1) - 1;
}

}  // extern "C"
