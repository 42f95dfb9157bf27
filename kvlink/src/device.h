// The open device as the rest of the library sees it, and the steps of close
// that belong to buffered scanning and the acquisition header.
#pragma once

#include <cstdint>

namespace kv {

/// True while the device is open (the shared open flag).
bool deviceOpen();

/// The ring buffers as the information record shows them: the low 32 bits of
/// this process's view addresses (0 when none) and the size words.
struct BufferFacts {
    std::uint32_t inputAddress = 0;
    std::uint16_t inputSize = 0;
    std::uint32_t outputAddress = 0;
    std::uint16_t outputSize = 0;
};

// Close runs these in its order of steps. They are defined weak in
// close_steps.cpp with what holds while the library allocates no ring and
// never scans (nothing to stop, free or report); the scanning and header code
// overrides them with its own definitions.

/// Stops input and output scanning, handing the work back from the scan
/// companion.
void stopScanningAtClose();
/// Forgets the message window and interval of the update notifications.
void clearMessagesAtClose();
/// Frees the input and the output ring.
void freeBuffersAtClose();
/// The rings for the information record.
BufferFacts bufferFacts();

}  // namespace kv
