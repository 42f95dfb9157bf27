// The output FIFO: handing the analog output feeding to the scan companion
// and back, re-arming the device's FIFO, estimating the output position and
// writing samples into the FIFO; the bookkeeping fields the scan companion
// keeps in the shared block, and the shared settings that other programs
// store here.
#include <cstdint>
#include <cstring>

#include "kvlink/src/command_channel.h"
#include "kvlink/src/export.h"
#include "kvlink/src/state.h"
#include "kvlink/src/sync.h"

namespace kv {
namespace {

HeaderFields& fields() {
    return shared().header;
}

// Reads a little-endian 16-bit word from the shared output block, so bytes 0x01 and 0xFE at offset
// 6 give 0xFE01; the caller must keep byteOffset + 1 inside the block.
std::uint16_t outputBlockWord(std::size_t byteOffset) {
    const std::uint8_t* b = shared().outputBlock;
    return static_cast<std::uint16_t>(b[byteOffset] | (b[byteOffset + 1] << 8));
}

/// Device command 21 announces the FIFO block that the writes below fill.
void announceFifoBlock() {
    writeCommand(21, kCommandWait);
}

/// Writes `count` samples as block writes of at most 30000 bytes each.
void writeSamples(const std::uint16_t* samples, std::uint32_t count) {
    // 15000 words of 2 bytes make the 30000-byte limit; 40000 samples go out as 15000, 15000 and
    // 10000.
    constexpr std::uint32_t kWordsPerBlock = 15000;
    while (count > 0) {
        const std::uint32_t n = count < kWordsPerBlock ? count : kWordsPerBlock;
        writeBlock(samples, n * 2);
        samples += n;
        count -= n;
    }
}

/// Holds the channel mutex for a whole FIFO fill, so that no other process's
/// exchange comes between announcing the block and writing it.
class ChannelHold {
  public:
    // The mutex is taken on construction and released on destruction; copying is deleted so that
    // the release happens exactly once per hold.
    ChannelHold() { WaitForCirchdMutex(); }
    ~ChannelHold() { ReleaseCirchdMutex(); }
    ChannelHold(const ChannelHold&) = delete;
    ChannelHold& operator=(const ChannelHold&) = delete;
};

// Atomically adds to a shared field and returns the new value. The delta is converted to T, so a
// uint16 field at 0 moved by -1 wraps to 0xFFFF.
template <typename T>
T addTo(T& field, int delta) {
    std::atomic_ref<T> ref(field);
    return static_cast<T>(ref.fetch_add(static_cast<T>(delta)) + static_cast<T>(delta));
}

}  // namespace
}  // namespace kv

extern "C" {

// A mask argument of 0 stores 0xFFFF, because one is subtracted first. The FIFO is re-armed and
// the semaphore released before outputHooked is set, so vga_unhook only sees the flag once those
// steps have run.
std::uint32_t hook_dac_vert(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, std::uint32_t channelEnableCount,
                            std::uint32_t outputMaskPlusOne, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, std::uint32_t) {
    using namespace kv;
    store(shared().device.channelEnableCount, static_cast<std::uint8_t>(channelEnableCount));
    store(fields().outputMask, static_cast<std::uint16_t>(outputMaskPlusOne - 1));
    dacfls(0, 0, 0, 0);
    ReleaseKVDevSem1();
    store(fields().outputHooked, 1u);
    return 0;
}

// The mask is cleared in every case, but the feeding is taken back from the scan companion only
// when a hook is recorded.
std::uint32_t vga_unhook(void) {
    using namespace kv;
    store(fields().outputMask, std::uint16_t{0});
    if (load(fields().outputHooked) != 0) {
        takeBackFromScanCompanion();
        store(fields().outputHooked, 0u);
    }
    return 0;
}

// The word count comes from device command 125 with argument 2, keeping its low 16 bits. It
// becomes the new fifoWords, the gap flag starts clear, and the caller also gets the count back.
std::uint32_t dacfls(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    using namespace kv;
    const auto words = static_cast<std::uint16_t>(kv_com(125, 2));
    store(fields().fifoWords, words);
    store(fields().gapFlag, std::uint16_t{0});
    return words;
}

// Bit 15 of the command 129 reply is moved into the sticky gap flag, where fetch_or keeps any
// other bits. The low 15 bits are subtracted from fifoWords and scaled by the sign-extended sample
// size times 2. For example, with fifoWords 1000, a reply of 600, a size of 2 and outputPosition
// 10000, the result is 10000 - 400*2*2 = 8400.
std::uint32_t dacpos(std::uint32_t, std::uint32_t, std::int32_t sampleSize, std::uint32_t,
                     std::uint32_t) {
    using namespace kv;
    auto r = static_cast<std::uint16_t>(kv_com(129, 0));
    if ((r & 0x8000) != 0) {
        r = static_cast<std::uint16_t>(r & 0x7FFF);
        std::atomic_ref<std::uint16_t>(fields().gapFlag).fetch_or(0x8000);
    }
    const auto k = static_cast<std::int32_t>(static_cast<std::int16_t>(sampleSize & 0xFFFF));
    const std::int32_t pending = static_cast<std::int32_t>(load(fields().fifoWords)) - r;
    return load(fields().outputPosition) - static_cast<std::uint32_t>(pending * k * 2);
}

// The count is cut to 16 bits, so 70000 becomes 4464. Nothing is written unless the block
// signature is 0xFE01 or 0xFF00 and its free count is nonzero; the function returns 0 whatever
// happens.
std::uint32_t fill_fifo(const std::uint16_t* samples, std::uint32_t count) {
    using namespace kv;
    auto n = static_cast<std::uint16_t>(count);
    if (n == 0 || samples == nullptr) {
        return 0;
    }
    ChannelHold hold;
    // The output block as the last position request read it.
    const std::uint16_t signature = outputBlockWord(6);
    const std::uint16_t free = outputBlockWord(2);
    if ((signature != 0xFE01 && signature != 0xFF00) || free == 0) {
        return 0;
    }
    announceFifoBlock();
    // When more samples are given than are free, the free count is written and committed with
    // command 32 first, then a new block is announced for the rest. For example, 5000 samples with
    // 3000 free go out as 3000 and then 2000.
    if (n > free) {
        writeSamples(samples, free);
        kv_com(32, free);
        announceFifoBlock();
        samples += free;
        n = static_cast<std::uint16_t>(n - free);
    }
    writeSamples(samples, n);
    kv_com(32, n);
    return 0;
}

std::uint32_t getfifowd(void) {
    return kv::load(kv::fields().fifoWords);
}

std::uint32_t getdacmsk(void) {
    return kv::load(kv::fields().outputMask);
}

std::uint32_t getdagapf(void) {
    return kv::load(kv::fields().gapFlag);
}

std::uint32_t clrdagapf(void) {
    kv::store(kv::fields().gapFlag, std::uint16_t{0});
    return 0;
}

std::uint32_t setoutpos(std::uint32_t position) {
    kv::store(kv::fields().outputPosition, position);
    return position;
}

std::uint32_t getoutpos(void) {
    return kv::load(kv::fields().outputPosition);
}

std::uint32_t setnxtpos(std::uint32_t position) {
    kv::store(kv::fields().nextPosition, position);
    return position;
}

std::uint32_t getnxtpos(void) {
    return kv::load(kv::fields().nextPosition);
}

std::uint32_t setstoppos(std::uint32_t position) {
    kv::store(kv::fields().stopPosition, position);
    return position;
}

std::uint32_t getdacmiss(void) {
    return kv::load(kv::fields().missedCount);
}

std::uint32_t setdacmiss(std::uint32_t count) {
    // Only the low 16 bits are stored, but the full argument is returned.
    kv::store(kv::fields().missedCount, static_cast<std::uint16_t>(count));
    return count;
}

std::uint32_t incdacmiss(void) {
    // Returns the count after the change; decdacmiss at 0 wraps it to 0xFFFF.
    return kv::addTo(kv::fields().missedCount, 1);
}

std::uint32_t decdacmiss(void) {
    return kv::addTo(kv::fields().missedCount, -1);
}

std::uint32_t SetRMSAvgSmp(std::uint32_t samples) {
    kv::store(kv::fields().rmsAverageSamples, static_cast<std::uint16_t>(samples));
    return samples;
}

std::uint32_t GetRMSAvgSmp(void) {
    return kv::load(kv::fields().rmsAverageSamples);
}

std::uint32_t SetF2VWinSmp(std::uint32_t samples) {
    kv::store(kv::fields().f2vWindowSamples, static_cast<std::uint16_t>(samples));
    return samples;
}

std::uint32_t GetF2VWinSmp(void) {
    return kv::load(kv::fields().f2vWindowSamples);
}

std::uint32_t SetF2VTrig(std::uint32_t trigger) {
    kv::store(kv::fields().f2vTrigger, trigger);
    return trigger;
}

std::uint32_t GetF2VTrig(void) {
    return kv::load(kv::fields().f2vTrigger);
}

// Out-of-range indexes return -1 and leave the table unchanged; only the low 8 bits of the value
// are kept.
std::int32_t SetAcqMethod(std::uint32_t value, std::uint32_t index) {
    if (index >= kv::kAcqMethods) {
        return -1;
    }
    kv::store(kv::fields().acqMethods[index], static_cast<std::uint8_t>(value));
    return 0;
}

// Returns a pointer into the shared block itself, so writes through it reach every process, and no
// lock guards them.
std::uint8_t* GetAcqMethods(void) {
    return kv::fields().acqMethods;
}

}  // extern "C"
