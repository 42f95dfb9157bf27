// What the buffer, scanning and transfer code of the library share among
// themselves (buffers.cpp defines it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kvlink/src/rings.h"

namespace kv {

/// Shared-memory names of this tag's rings and disk buffer.
std::string ringName(std::uint32_t channel);
std::string diskBufferName();

/// Samples the mapping of a ring really holds in this process.
std::size_t ringCapacity(std::uint32_t channel);

/// True while the application scan runs (the status and copy operations then
/// read the disk buffer).
bool applicationScan();

/// The ring position the readers use: the disk buffer's in the application
/// scan, the output read index for the output channel, else the input ring's.
/// A write index of 0xFFFF while the input wrap count is 0 reads as 0.
RingPosition ringPosition(std::uint32_t channel);

/// The ring size the readers use: the disk buffer's size word in the
/// application scan, else the input size word.
std::uint16_t currentSize();

/// Allocates and frees a ring (kv_buffer_alloc, kv_buffer_free).
void* allocateRing(std::uint32_t channel, std::uint32_t size);
void freeRing(std::uint32_t channel);

/// gdbfad / fdbfad: this process's lasting mapping of the disk buffer.
void* mapLastingDisk();
std::uint32_t unmapLastingDisk();

/// The disk buffer for one operation: this process's lasting mapping when
/// there is one, else a temporary mapping closed again at the end.
class DiskAccess {
  public:
    DiskAccess();
    ~DiskAccess();
    DiskAccess(const DiskAccess&) = delete;
    DiskAccess& operator=(const DiskAccess&) = delete;

    explicit operator bool() const { return static_cast<bool>(map_); }
    /// The size word (0 when not mapped).
    std::uint16_t size() const;
    /// The size word, limited to what the mapping holds.
    std::uint32_t usableSize() const;
    /// Write index and wrap count, read until the wrap count holds still.
    RingPosition position() const;
    const std::uint16_t* samples() const;

  private:
    Mapping map_;
    bool temporary_ = false;
};

}  // namespace kv
