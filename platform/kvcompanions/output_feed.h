// The scan companion's output feeding: between hook_dac_vert and vga_unhook
// it moves the samples of the output ring into the device's output FIFO.
//
// The output ring is the named shared-memory object of the instance tag
// ("kvOutBuf<tag>"), mapped here by name. Each round reads the device's output
// block (dacpos), writes the next stretch of the ring from the shared output
// read index (fill_fifo, which keeps to the FIFO's free words) and advances
// the read index (putobfocx), wrapping at the end of the ring. Feeding ends
// when the output mask drops to 0 (vga_unhook) or the device is closed; the
// caller then acknowledges.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "kvlink/include/kvlink.h"
#include "kvlink/src/rings.h"

namespace kvcompanion {

/// Samples written to the FIFO per round at most.
inline constexpr std::uint32_t kFeedChunk = 512;

/// The exports the output feeding uses; all null when the library lacks one.
struct OutputFeedCalls {
    explicit OutputFeedCalls(void* lib)
        : mask(reinterpret_cast<decltype(mask)>(::dlsym(lib, "getdacmsk"))),
          position(reinterpret_cast<decltype(position)>(::dlsym(lib, "dacpos"))),
          fill(reinterpret_cast<decltype(fill)>(::dlsym(lib, "fill_fifo"))),
          getIndex(reinterpret_cast<decltype(getIndex)>(::dlsym(lib, "getobfocx"))),
          putIndex(reinterpret_cast<decltype(putIndex)>(::dlsym(lib, "putobfocx"))),
          copyMux(reinterpret_cast<decltype(copyMux)>(::dlsym(lib, "kv_copy_mux"))) {}

    bool complete() const {
        return mask != nullptr && position != nullptr && fill != nullptr && getIndex != nullptr &&
               putIndex != nullptr && copyMux != nullptr;
    }
    /// The library's open flag: kv_copy_mux answers 19 only while the device
    /// is closed (and copies nothing without a destination).
    bool deviceOpen() const { return complete() && copyMux(nullptr) != 19; }
    /// True while the library has handed the output feeding over.
    bool hooked() const { return complete() && mask() != 0; }

    decltype(&getdacmsk) mask;
    decltype(&dacpos) position;
    decltype(&fill_fifo) fill;
    decltype(&getobfocx) getIndex;
    decltype(&putobfocx) putIndex;
    decltype(&kv_copy_mux) copyMux;
};

/// Feeds the output ring of instance tag `tag` to the device until the output
/// mask drops to 0, the device is closed or `stop` (when given) is set.
/// Returns the samples written.
inline std::uint64_t feedOutput(const OutputFeedCalls& k, const std::string& tag,
                                const std::atomic<bool>* stop = nullptr) {
    std::uint64_t fed = 0;
    kv::Mapping ring =
        kv::mapShared(kv::ringShmName(kv::currentObjectPrefix(), tag, "kvOutBuf000"));
    const auto length =
        static_cast<std::uint32_t>(std::min<std::size_t>(ring.bytes / 2, kv::kLargestRing));
    const auto* samples = static_cast<const std::uint16_t*>(ring.base);
    while (k.mask() != 0 && k.deviceOpen() && (stop == nullptr || !stop->load())) {
        if (samples != nullptr && length > 0) {
            k.position(0, 0, 1, 0, 0);  // the output block with the free words
            const std::uint32_t index = k.getIndex() % length;
            const std::uint32_t n = std::min(kFeedChunk, length - index);
            k.fill(samples + index, n);
            k.putIndex((index + n) % length);
            fed += n;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kv::unmap(ring);
    return fed;
}

}  // namespace kvcompanion
