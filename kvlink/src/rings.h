// The sample rings of the library: the input and output rings that buffered
// scanning fills and drains, the disk buffer of the application scan, and the
// ring positions kept in the shared block.
//
// A ring is a named shared-memory object of the instance tag ("kvInpBuf401",
// "kvOutBuf401", "kvDskBuf401"). A mapping's address means something only in
// the process that made it, so every process that touches a ring (the
// allocating server, the scan companion, any other consumer) maps it by its
// name; whether a ring is allocated is a flag in the shared block, and a
// generation number tells a process that its mapping belongs to a ring that
// has since been freed and allocated again.
//
// The helpers in the first half are pure POSIX and shared with the companion
// stand-ins and the tests, which reach the rings without the library's
// internals.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "kvlink/src/naming.h"

namespace kv {

/// Ring channels: bit 0 of the channel argument.
inline constexpr std::uint32_t kInputRing = 0;
inline constexpr std::uint32_t kOutputRing = 1;

/// Largest ring, in samples; its size word reads 65535.
inline constexpr std::uint32_t kLargestRing = 65536;

/// The disk buffer that the disk companion creates: a header, then samples.
namespace disk {
inline constexpr std::size_t kSizeOffset = 6;    ///< size in samples, 16-bit
inline constexpr std::size_t kIndexOffset = 16;  ///< write index, 16-bit
inline constexpr std::size_t kWrapOffset = 108;  ///< wrap count, 32-bit
inline constexpr std::size_t kSampleOffset = 2544;
/// Bytes of a disk buffer of `samples` samples.
inline constexpr std::size_t bytesFor(std::size_t samples) {
    return kSampleOffset + 2 * samples;
}
}  // namespace disk

/// Shared-memory name of a ring: `templ` is the object-name template or the
/// completed name ("kvInpBuf000", "kvInpBuf401"); it is completed with `tag`.
inline std::string ringShmName(const std::string& prefix, std::string_view tag,
                               std::string_view templ) {
    return tagObjectName(prefix, tag, completeObjectName(templ, tag));
}

/// The object prefix of the runtime directory this process uses, or "" when
/// the directory does not exist.
inline std::string currentObjectPrefix() {
    struct stat rt {};
    if (::stat(runtimeDirectory(runtimeBase()).c_str(), &rt) != 0) {
        return {};
    }
    return objectPrefix(rt.st_dev, rt.st_ino);
}

/// A mapping of a named shared-memory object.
struct Mapping {
    void* base = nullptr;
    std::size_t bytes = 0;
    explicit operator bool() const { return base != nullptr; }
};

/// Maps the object `shmName` read-write. With `createBytes` nonzero it is
/// created when missing and grown to at least that size; otherwise it must
/// exist. Objects that another user owns are refused.
inline Mapping mapShared(const std::string& shmName, std::size_t createBytes = 0) {
    const int flags = O_RDWR | O_CLOEXEC | (createBytes != 0 ? O_CREAT : 0);
    const int fd = ::shm_open(shmName.c_str(), flags, 0600);
    if (fd < 0) {
        return {};
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    std::size_t bytes = ok ? static_cast<std::size_t>(st.st_size) : 0;
    if (ok && bytes < createBytes) {
        ok = ::ftruncate(fd, static_cast<off_t>(createBytes)) == 0;
        bytes = createBytes;
    }
    void* p = ok && bytes > 0 ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                              : MAP_FAILED;
    ::close(fd);
    if (p == MAP_FAILED) {
        return {};
    }
    return {p, bytes};
}

inline void unmap(Mapping& m) {
    if (m.base != nullptr) {
        ::munmap(m.base, m.bytes);
    }
    m = {};
}

/// Reads and writes a field of a shared object atomically (the writer may be
/// another process).
template <typename T>
T loadAt(const void* base, std::size_t offset) {
    T* p = reinterpret_cast<T*>(static_cast<char*>(const_cast<void*>(base)) + offset);
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <typename T>
void storeAt(void* base, std::size_t offset, T value) {
    __atomic_store_n(reinterpret_cast<T*>(static_cast<char*>(base) + offset), value,
                     __ATOMIC_RELEASE);
}

/// One ring's shared record.
struct RingRecord {
    std::uint32_t allocated;   ///< 1 while the named object exists; 2 while being made
    std::uint32_t generation;  ///< advances at every allocation
    std::uint16_t sizeWord;    ///< samples; 65535 for 65536; kept after free
    std::uint16_t unused;
    /// The mapping's address in the allocating process (for its own
    /// reports), low 32 bits; meaningless anywhere else.
    std::uint32_t allocatorView;
    /// The process that is allocating or freeing the ring (0: none) and its
    /// start time (liveness.h; 0 until recorded): a claim whose holder died
    /// is taken over instead of blocking the ring for good.
    std::uint32_t claimPid;
    std::uint32_t unused2;
    std::uint64_t claimStart;
};

/// The ring fields of the shared block.
struct RingFields {
    RingRecord input;
    RingRecord output;
    /// Input ring position, one word so that a reader always sees a write
    /// index together with the wrap count it belongs to: bits 0-31 the wrap
    /// count, bits 32-47 the write index, bit 48 set while a wrap-count
    /// increment waits for the write index that goes with it.
    std::uint64_t inputPosition;
    std::uint16_t outputReadIndex;
    std::uint16_t unused;
    std::uint32_t reserved;
};

// --- The library's own use (defined in buffers.cpp and transfer.cpp) -------

/// A ring position: write index and wrap count.
struct RingPosition {
    std::uint16_t index;
    std::uint32_t wrap;
};

/// The input ring position as the readers see it (a wrap-count increment
/// counts only once its write index is stored).
RingPosition inputPosition();
/// Sets index and wrap count together.
void setInputPosition(std::uint16_t index, std::uint32_t wrap);

/// This process's mapping of a ring's samples, made by name on first use and
/// made again when the ring was allocated anew; null when the ring is not
/// allocated or cannot be mapped.
std::uint16_t* ringSamples(std::uint32_t channel);
/// This process's mapping of a ring, only when it already exists here (the
/// view kv_info reports); null otherwise.
void* ringView(std::uint32_t channel);

/// The consumer position of this process (read index, wrap count).
void setConsumerPosition(std::uint16_t index, std::uint32_t wrap);

}  // namespace kv
