/*
 * Builds and maps the shared scan ring and each tool's slot page as sealed memfd objects.
 * RingWriter::create lays out header, channel table and data with layoutFor, seals the object and
 * opens the read-only descriptor handed to tools. append publishes scans by raising writeStart
 * before each piece and produced after it. RingReader::map checks a received descriptor against
 * the same layoutFor before using any offset, and copy reads oldestAvailable before and after
 * copying to drop lapped scans. SlotPage objects are made by the server and mapped by a tool;
 * writeOutputs stamps each output word with a write count.
 */
#include "platform/acquisition/shared_ring.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace acqlink {
namespace {

// Rounds n up to a multiple of a: alignUp(200, 64) is 256, and alignUp(256, 64) stays 256.
constexpr std::uint64_t alignUp(std::uint64_t n, std::uint64_t a) {
    return (n + a - 1) / a * a;
}

std::string systemError(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Cuts the text to size - 1 bytes and always writes a terminator; size must be at least 1.
void copyText(char* out, std::size_t size, std::string_view text) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Shared bytes can hold anything, so each fixed text field is checked for a NUL inside its array.
bool terminated(const char* text, std::size_t size) {
    return std::memchr(text, '\0', size) != nullptr;
}

// One page per tool; ClientSlot is much smaller.
constexpr off_t kSlotBytes = 4096;

// The same object through a new descriptor that cannot write.
int openReadOnly(int fd) {
    // Reopening through /proc/self/fd gives a new open of the same object with its own read-only
    // access mode, which dup could not give.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

// The channel table starts at a 64-byte boundary after the Header, and the data at the next 4096
// boundary. For 8 channels and 65536 scans, the data takes 65536 * 8 * 2 = 1048576 bytes, and the
// total is rounded up to whole pages. Both sides compute this, so the reader can check it.
Layout layoutFor(int channels, int ringScans) {
    Layout l;
    l.channelOffset = alignUp(sizeof(Header), 64);
    l.dataOffset = alignUp(
        l.channelOffset + sizeof(ChannelEntry) * static_cast<std::uint64_t>(channels), 4096);
    l.totalBytes = alignUp(l.dataOffset + static_cast<std::uint64_t>(ringScans) *
                                              static_cast<std::uint64_t>(channels) * 2,
                           4096);
    return l;
}

Mapping::~Mapping() {
    if (base_ != nullptr) {
        ::munmap(base_, bytes_);
    }
}

// The source is left empty so its destructor unmaps nothing.
Mapping::Mapping(Mapping&& other) noexcept : base_(other.base_), bytes_(other.bytes_) {
    other.base_ = nullptr;
    other.bytes_ = 0;
}

// The current mapping is released before another one is taken, so it is never leaked.
Mapping& Mapping::operator=(Mapping&& other) noexcept {
    if (this != &other) {
        if (base_ != nullptr) {
            ::munmap(base_, bytes_);
        }
        base_ = other.base_;
        bytes_ = other.bytes_;
        other.base_ = nullptr;
        other.bytes_ = 0;
    }
    return *this;
}

std::unique_ptr<RingWriter> RingWriter::create(const RingSpec& spec, std::string_view label,
                                               std::string& error) {
    const int channels = static_cast<int>(spec.channels.size());
    // The same limits are checked again by RingReader::map. For example, 65536 ring scans allow a
    // block of up to 32768 scans, and ringScans * channels is capped at 2^26 samples.
    if (channels < 1 || channels > kMaxChannels || spec.ringScans < 2 ||
        spec.ringScans > kMaxRingScans ||
        static_cast<std::int64_t>(spec.ringScans) * channels > kMaxRingSamples ||
        spec.blockScans < 1 || spec.blockScans > spec.ringScans / 2) {
        error = "the acquisition's shape does not fit a ring";
        return nullptr;
    }
    const Layout layout = layoutFor(channels, spec.ringScans);
    // The constructor is private, hence the plain new. On any early return the destructor closes
    // fd_, and since header_ is still null it does not touch state.
    std::unique_ptr<RingWriter> w(new RingWriter);
    w->fd_ = ::memfd_create(std::string(label).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (w->fd_ < 0) {
        error = systemError("cannot make the shared ring");
        return nullptr;
    }
    // Only the owner may open the object, and its size is fixed before any mapping.
    if (::fchmod(w->fd_, 0600) != 0 ||
        ::ftruncate(w->fd_, static_cast<off_t>(layout.totalBytes)) != 0) {
        error = systemError("cannot size the shared ring");
        return nullptr;
    }
    void* base = ::mmap(nullptr, layout.totalBytes, PROT_READ | PROT_WRITE, MAP_SHARED, w->fd_, 0);
    if (base == MAP_FAILED) {
        error = systemError("cannot map the shared ring");
        return nullptr;
    }
    // The writable mapping must exist before sealing: F_SEAL_FUTURE_WRITE refuses new writable
    // mappings but lets this one keep writing.
    w->mapping_ = Mapping(base, layout.totalBytes);
    // From here on only this mapping writes: the size is fixed and nobody,
    // through any descriptor, maps the object writable again.
    if (::fcntl(w->fd_, F_ADD_SEALS,
                F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) != 0) {
        error = systemError("cannot seal the shared ring");
        return nullptr;
    }
    w->readOnly_ = openReadOnly(w->fd_);
    if (w->readOnly_ < 0) {
        error = systemError("cannot open the shared ring read-only");
        return nullptr;
    }
    auto* bytes = static_cast<unsigned char*>(base);
    // Placement new builds the atomics in shared memory, and Header{} zeroes everything, magic
    // included, so a reader sees no signature until the end.
    Header* h = new (base) Header{};
    // Readers refuse a ring in Starting, so a half-filled header is never accepted.
    h->state.store(static_cast<std::uint32_t>(State::Starting));
    h->headerBytes = sizeof(Header);
    h->totalBytes = layout.totalBytes;
    h->channels = channels;
    h->ringScans = spec.ringScans;
    h->blockScans = spec.blockScans;
    h->sampleRate = spec.sampleRate;
    h->modelNumber = spec.modelNumber;
    h->channelOffset = layout.channelOffset;
    h->dataOffset = layout.dataOffset;
    copyText(h->deviceString, sizeof h->deviceString, spec.deviceString);
    auto* entries = reinterpret_cast<ChannelEntry*>(bytes + layout.channelOffset);
    for (int c = 0; c < channels; ++c) {
        const auto& in = spec.channels[static_cast<std::size_t>(c)];
        ChannelEntry* e = new (&entries[c]) ChannelEntry{};
        e->slope = in.scale.slope;
        e->intercept = in.scale.intercept;
        e->physical = in.physical;
        copyText(e->unit, sizeof e->unit, in.unit);
        // The channel entries are also kept in private memory, so the writer never reads its shape
        // back from shared memory.
        w->shape_.entries.push_back(*e);
    }
    w->shape_.channels = channels;
    w->shape_.ringScans = spec.ringScans;
    w->shape_.blockScans = spec.blockScans;
    w->shape_.sampleRate = spec.sampleRate;
    w->shape_.modelNumber = spec.modelNumber;
    // Copied from the header, so it holds the text as truncated by copyText.
    w->shape_.deviceString = h->deviceString;
    w->data_ = reinterpret_cast<std::int16_t*>(bytes + layout.dataOffset);
    w->header_ = h;
    h->version = kVersion;
    // The signature last: a reader that sees it sees a whole header.
    std::atomic_thread_fence(std::memory_order_release);
    h->magic = kMagic;
    h->state.store(static_cast<std::uint32_t>(State::Running));
    return w;
}

// Readers that poll state() see Closed once the writer is gone.
RingWriter::~RingWriter() {
    if (header_ != nullptr) {
        setState(State::Closed);
    }
    if (readOnly_ >= 0) {
        ::close(readOnly_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void RingWriter::append(const std::int16_t* scans, int count) {
    if (count <= 0) {
        return;
    }
    const auto ring = static_cast<std::uint64_t>(shape_.ringScans);
    const auto width = static_cast<std::uint64_t>(shape_.channels);
    std::uint64_t position = produced_;
    auto n = static_cast<std::uint64_t>(count);
    // Only the newest ring is kept: with ring 100 and count 250, the first 150 scans are skipped
    // and position jumps 150 as if they had been written.
    if (n > ring) {
        scans += (n - ring) * width;
        position += n - ring;
        n = ring;
    }
    // Written a piece at a time, each announced before it is written, so a
    // reader nearly a ring behind loses no more than the piece in flight.
    const std::uint64_t piece = std::max<std::uint64_t>(1, ring / 8);
    while (n > 0) {
        const std::uint64_t k = std::min(n, piece);
        const std::uint64_t end = position + k;
        // writeStart is raised before any byte of the piece is stored, and the release fence keeps
        // those stores after it.
        header_->writeStart.store(end, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (std::uint64_t done = 0; done < k;) {
            // Splits at the end of the ring: with ring 100, position 95 and k 10, five scans go to
            // slots 95 to 99 and five to slots 0 to 4.
            const std::uint64_t at = (position + done) % ring;
            const std::uint64_t run = std::min(k - done, ring - at);
            // Each sample is 2 bytes.
            std::memcpy(data_ + at * width, scans + done * width, run * width * 2);
            done += run;
        }
        // The release pairs with a reader's acquire load of produced, so scans below `end` are
        // visible when it reads them.
        header_->produced.store(end, std::memory_order_release);
        scans += k * width;
        position = end;
        n -= k;
    }
    produced_ = position;
}

std::unique_ptr<RingReader> RingReader::map(int fd, std::string& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = systemError("cannot look at the shared ring");
        return nullptr;
    }
    // An object that may still shrink could vanish under a read.
    const int seals = ::fcntl(fd, F_GET_SEALS);
    // Both the shrink seal and the seal-of-seals are required, so the object cannot shrink now or
    // be unsealed later.
    if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_SEAL)) != (F_SEAL_SHRINK | F_SEAL_SEAL)) {
        error = "the shared ring is not sealed";
        return nullptr;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < sizeof(Header)) {
        error = "the shared ring is too small";
        return nullptr;
    }
    // The mapping is read-only, so nothing this process does can change what the server or other
    // tools read.
    void* base = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        error = systemError("cannot map the shared ring");
        return nullptr;
    }
    std::unique_ptr<RingReader> r(new RingReader);
    r->mapping_ = Mapping(base, size);
    const auto* h = static_cast<const Header*>(base);
    // Magic is read first, then the acquire fence, pairing with the writer's release before it
    // stores magic; a matching magic means the copy below sees a whole header.
    const std::uint64_t magic = h->magic;
    std::atomic_thread_fence(std::memory_order_acquire);
    // One copy of the header: the checks and the shape below see the same
    // values whatever the shared memory holds meanwhile.
    Header copy;
    std::memcpy(static_cast<void*>(&copy), h, sizeof copy);
    // An unfinished header still has magic 0 and is rejected here.
    if (magic != kMagic || copy.version != kVersion || copy.headerBytes != sizeof(Header)) {
        error = "the shared ring is not ready or of another version";
        return nullptr;
    }
    // The state is read live, not from the copy, since it changes over the ring's life.
    const std::uint32_t state = h->state.load();
    if (state != static_cast<std::uint32_t>(State::Running) &&
        state != static_cast<std::uint32_t>(State::Stopped)) {
        error = "the acquisition server is not running";
        return nullptr;
    }
    // The same limits as in create, plus a positive sample rate; the negated form also rejects
    // NaN.
    if (copy.channels < 1 || copy.channels > kMaxChannels || copy.ringScans < 2 ||
        copy.ringScans > kMaxRingScans ||
        static_cast<std::int64_t>(copy.ringScans) * copy.channels > kMaxRingSamples ||
        copy.blockScans < 1 || copy.blockScans > copy.ringScans / 2 || !(copy.sampleRate > 0.0)) {
        error = "the shared ring describes an impossible acquisition";
        return nullptr;
    }
    // Offsets are recomputed from channels and ringScans rather than trusted, and totalBytes <=
    // size keeps the whole data area inside the mapping.
    const Layout l = layoutFor(copy.channels, copy.ringScans);
    if (copy.channelOffset != l.channelOffset || copy.dataOffset != l.dataOffset ||
        copy.totalBytes != l.totalBytes || l.totalBytes > size) {
        error = "the shared ring's layout does not match its size";
        return nullptr;
    }
    if (!terminated(copy.deviceString, sizeof copy.deviceString)) {
        error = "the shared ring's texts are not terminated";
        return nullptr;
    }
    const auto* bytes = static_cast<const unsigned char*>(base);
    // The channel table is copied once; channel() never reads shared memory afterwards.
    r->shape_.entries.resize(static_cast<std::size_t>(copy.channels));
    std::memcpy(r->shape_.entries.data(), bytes + l.channelOffset,
                sizeof(ChannelEntry) * r->shape_.entries.size());
    for (const ChannelEntry& e : r->shape_.entries) {
        if (!terminated(e.unit, sizeof e.unit)) {
            error = "the shared ring's texts are not terminated";
            return nullptr;
        }
    }
    r->shape_.channels = copy.channels;
    r->shape_.ringScans = copy.ringScans;
    r->shape_.blockScans = copy.blockScans;
    r->shape_.sampleRate = copy.sampleRate;
    r->shape_.modelNumber = copy.modelNumber;
    r->shape_.deviceString = copy.deviceString;
    r->data_ = reinterpret_cast<const std::int16_t*>(bytes + l.dataOffset);
    r->header_ = h;
    return r;
}

// Values beyond Closed read as Closed.
State RingReader::state() const {
    const std::uint32_t s = header_->state.load();
    return s <= static_cast<std::uint32_t>(State::Closed) ? static_cast<State>(s) : State::Closed;
}

// With ring 100, writeStart 250 gives 150; writeStart 80 gives 0.
std::uint64_t RingReader::oldestAvailable() const {
    const std::uint64_t start = header_->writeStart.load(std::memory_order_acquire);
    const auto ring = static_cast<std::uint64_t>(shape_.ringScans);
    return start > ring ? start - ring : 0;
}

std::uint64_t RingReader::copy(std::uint64_t first, std::uint64_t end, acq::CountBlock& out) const {
    const int width = shape_.channels;
    const auto ring = static_cast<std::uint64_t>(shape_.ringScans);
    // end <= first gives an empty block.
    const std::uint64_t count = end > first ? end - first : 0;
    out.resize(width, static_cast<int>(count));
    // Scans older than the oldest available are not copied and are zeroed below.
    std::uint64_t from = std::max(first, oldestAvailable());
    for (std::uint64_t s = from; s < end;) {
        const std::uint64_t at = s % ring;
        const std::uint64_t run = std::min(end - s, ring - at);
        std::memcpy(out.scan(static_cast<int>(s - first)).data(),
                    data_ + at * static_cast<std::uint64_t>(width),
                    run * static_cast<std::uint64_t>(width) * 2);
        s += run;
    }
    // Whatever the writer began to overwrite while we copied is dropped.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Rechecked after the copy, so any scan the writer started to overwrite in the meantime counts
    // as lost.
    from = std::max(from, oldestAvailable());
    // Keeps `from` within [first, end]: with first 100, end 120 and oldest 130, `from` becomes 120
    // and the whole block is zeroed.
    from = std::min(from, std::max(first, end));
    for (std::uint64_t s = first; s < from; ++s) {
        auto scan = out.scan(static_cast<int>(s - first));
        std::fill(scan.begin(), scan.end(), std::int16_t{0});
    }
    return from;
}

// There is no write seal, since both the tool and the server write the slot; only size changes are
// sealed.
std::unique_ptr<SlotPage> SlotPage::create(std::string& error) {
    std::unique_ptr<SlotPage> p(new SlotPage);
    p->fd_ = ::memfd_create("lumbex-acq-slot", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (p->fd_ < 0 || ::fchmod(p->fd_, 0600) != 0 || ::ftruncate(p->fd_, kSlotBytes) != 0 ||
        ::fcntl(p->fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        error = systemError("cannot make a tool's page");
        return nullptr;
    }
    void* base = ::mmap(nullptr, kSlotBytes, PROT_READ | PROT_WRITE, MAP_SHARED, p->fd_, 0);
    if (base == MAP_FAILED) {
        error = systemError("cannot map a tool's page");
        return nullptr;
    }
    p->mapping_ = Mapping(base, kSlotBytes);
    // The zeroed slot starts unattached, with readPosition 0 and outputs 0.
    p->slot_ = new (base) ClientSlot{};
    return p;
}

// The size and seals are checked before mapping writable. fd_ stays -1, so the caller keeps
// ownership of `fd` and the destructor does not close it.
std::unique_ptr<SlotPage> SlotPage::map(int fd, std::string& error) {
    struct stat st {};
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (::fstat(fd, &st) != 0 || st.st_size != kSlotBytes || seals < 0 ||
        (seals & (F_SEAL_SHRINK | F_SEAL_SEAL)) != (F_SEAL_SHRINK | F_SEAL_SEAL)) {
        error = "the tool's page of the acquisition server is unusable";
        return nullptr;
    }
    void* base = ::mmap(nullptr, kSlotBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        error = systemError("cannot map the tool's page");
        return nullptr;
    }
    std::unique_ptr<SlotPage> p(new SlotPage);
    p->mapping_ = Mapping(base, kSlotBytes);
    p->slot_ = static_cast<ClientSlot*>(base);
    return p;
}

SlotPage::~SlotPage() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The upper 48 bits count writes and the low 16 bits hold the word. Old 0x30005 with value 7 gives
// 0x40007, and value -1 stores 0xFFFF. On failure compare_exchange_weak reloads `old`, and the
// loop retries.
void SlotPage::writeOutputs(std::int16_t value) {
    std::uint64_t old = slot_->outputs.load(std::memory_order_relaxed);
    std::uint64_t next = 0;
    do {
        next = ((old >> 16) + 1) << 16 | static_cast<std::uint16_t>(value);
    } while (!slot_->outputs.compare_exchange_weak(old, next));
}

}  // namespace acqlink
