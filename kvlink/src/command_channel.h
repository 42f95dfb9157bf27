#pragma once

// The device command channel: command writes with their waits, parameter and
// reply blocks, and the function-code dispatcher kv_com that every higher
// device operation goes through. Each exchange with the device holds the
// channel mutex; the staging lists and cached reply blocks live in the shared
// state block (state.h), the device handle in the process state.

#include <cstdint>

namespace kv {

/// Wait values of a command write: 0 returns at once, kCooperativeWait polls
/// while letting other processes use the channel; anything else is a count of
/// polls the driver makes.
inline constexpr std::uint32_t kCooperativeWait = 0xFFFFFFFFu;
/// Wait count of the parameter-transfer command 2.
inline constexpr std::uint32_t kParameterWait = 64000;
/// Wait count of the commands that follow a parameter transfer.
inline constexpr std::uint32_t kCommandWait = 65000;
/// Status that a command write returns when a driver request failed.
inline constexpr std::uint32_t kDriverFailed = 5;

/// Writes "\\.\WRTdev" and `number` in decimal into the device path of the
/// shared state block and opens it (below). The caller keeps `number` below 100.
bool openDeviceNumber(std::uint32_t number);

/// Opens the device path currently in the shared state block and makes it
/// this process's device handle (a handle this process held before is
/// closed). Returns false when no device answers at that path.
bool openDevice();

/// Closes this process's device handle. Returns nonzero on success, 0 when
/// there was no handle to close.
int closeDevice();

/// Marks the cached info block and mux table as not read (done at close).
void clearReplyCache();

/// Sends a device command and waits as `wait` says. The device status byte
/// (0 ready, 1 busy), or kDriverFailed.
std::uint32_t writeCommand(std::uint32_t command, std::uint32_t wait);

/// Device command 2, then a block write of `length` bytes.
void parameterTransfer(const void* data, std::uint32_t length);

/// Block-read preparation, then a block read. Nonzero on success.
std::uint32_t readBlock(void* buffer, std::uint32_t length);

/// One block write of at most 30000 bytes. Nonzero on success.
std::uint32_t writeBlock(const void* data, std::uint32_t length);

}  // namespace kv

// The C interface of the channel; declared here for the library's own use.
extern "C" {
std::uint32_t kv_com(std::uint32_t code, std::uint32_t parameter);
}
