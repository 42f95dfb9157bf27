// What close and the information record see of buffered scanning while the
// library has no ring buffers and no scanning: nothing to stop, free or
// report. The scanning and header code replaces each of these with a
// definition of its own (a strong definition wins over these weak ones at
// link time), without touching close.
#include "kvlink/src/device.h"

namespace kv {

__attribute__((weak)) void stopScanningAtClose() {}

__attribute__((weak)) void clearMessagesAtClose() {}

__attribute__((weak)) void freeBuffersAtClose() {}

__attribute__((weak)) BufferFacts bufferFacts() {
    return {};
}

}  // namespace kv
