// Starting and stopping scanning: the buffer-mode exchange, the hand-over to
// the scan companion (device semaphore 1) and the take-back (device semaphore
// 2), and the application scan.
#include <cstring>

#include "kvlink/src/buffers_internal.h"
#include "kvlink/src/command_channel.h"
#include "kvlink/src/device.h"
#include "kvlink/src/export.h"
#include "kvlink/src/rings.h"
#include "kvlink/src/state.h"
#include "kvlink/src/sync.h"

namespace kv {
namespace {

// Status codes the scan exports return; 0 means success.
constexpr std::int32_t kCommunicationError = 2;
constexpr std::int32_t kNotOpened = 19;

// Sends the buffer-mode block (device command 28) and keeps the reply.
void sendBufferMode(std::uint8_t mode, std::uint16_t length) {
    // The mode and length are recorded in the shared block before sending, so other processes see
    // them even if the reply is not kept. The length goes low byte first: 6144 is sent as 0x00,
    // 0x18.
    SharedState& s = shared();
    s.bufferMode.mode = mode;
    s.bufferMode.length = length;
    const std::uint8_t block[4] = {mode, s.bufferMode.unused, static_cast<std::uint8_t>(length),
                                   static_cast<std::uint8_t>(length >> 8)};
    // The parameter transfer, command 28 and the reply read all happen under the channel mutex, so
    // no other process's exchange can come between them.
    WaitForCirchdMutex();
    parameterTransfer(block, sizeof block);
    writeCommand(28, kCommandWait);
    std::uint8_t reply[4];
    // The reply is copied only when readBlock returns nonzero; otherwise the previous reply stays.
    if (readBlock(reply, sizeof reply) != 0) {
        std::memcpy(s.bufferModeReply, reply, sizeof reply);
    }
    ReleaseCirchdMutex();
}

std::int32_t stopScan() {
    if (!deviceOpen()) {
        return kNotOpened;
    }
    SharedState& s = shared();
    // The take-back from the scan companion happens only when a scan size was in use, and both
    // sizes are zeroed before it.
    if (load(s.inputScanSize) != 0 || load(s.outputScanSize) != 0) {
        store(s.inputScanSize, std::uint16_t{0});
        store(s.outputScanSize, std::uint16_t{0});
        takeBackFromScanCompanion();  // the scan companion has stopped (or is gone)
    }
    // Each active direction sends command 105 once, so stopping both input and output sends it
    // twice.
    if (load(s.inputScanning) != 0) {
        store(s.inputScanning, 0u);
        kv_com(105, 0);
    }
    if (load(s.outputScanning) != 0) {
        store(s.outputScanning, 0u);
        kv_com(105, 0);
    }
    return 0;
}

std::int32_t startScan() {
    if (!deviceOpen()) {
        return kNotOpened;
    }
    SharedState& s = shared();
    // A running scan is stopped first, so a start always begins from the stopped state.
    if (load(s.inputScanning) != 0 || load(s.outputScanning) != 0) {
        stopScan();
    }
    const bool input = load(s.rings.input.allocated) == 1;
    const bool output = load(s.rings.output.allocated) == 1;
    store(s.inputScanning, 1u);
    if (input) {
        // During an application scan the input size stays 0, which steers the buffer-mode choice
        // below.
        store(s.inputScanSize, applicationScan() ? std::uint16_t{0} : load(s.rings.input.sizeWord));
    }
    store(s.outputScanning, 1u);
    if (output) {
        store(s.outputScanSize, load(s.rings.output.sizeWord));
    }
    if (input || output) {
        // With no output size the mode is 0, length 0; with output only it is 14, 15000; with both
        // it is 6, 6144.
        if (load(s.outputScanSize) == 0) {
            sendBufferMode(0, 0);
        } else if (load(s.inputScanSize) == 0) {
            sendBufferMode(14, 15000);
        } else {
            sendBufferMode(6, 6144);
        }
        // Positions are reset before semaphore 1 is released, so the companion begins at zero.
        setInputPosition(0, 0);
        setConsumerPosition(0, 0);
        store(s.rings.outputReadIndex, std::uint16_t{0});
        if (!applicationScan()) {
            ReleaseKVDevSem1();  // the scan companion starts servicing the rings
        }
    }
    setConsumerPosition(0, 0);
    // Any nonzero result from command 101 is reported as a communication error.
    return kv_com(101, 0xFFFFFFFFu) != 0 ? kCommunicationError : 0;
}

}  // namespace

void stopScanningAtClose() {
    stopScan();
}

}  // namespace kv

extern "C" {

std::int32_t kv_start_scan(void) {
    return kv::startScan();
}

std::int32_t KvStartScan(void) {
    return kv::startScan();
}

std::int32_t kv_stop_scan(void) {
    return kv::stopScan();
}

std::int32_t KvStopScan(void) {
    return kv::stopScan();
}

// Only channelEnableCount is used; a call while an application scan is already running changes
// nothing.
std::uint32_t start_app_scan(std::uint32_t, std::uint32_t, std::uint32_t channelEnableCount,
                             std::uint32_t, std::uint32_t) {
    kv::SharedState& s = kv::shared();
    if (kv::load(s.applicationScan) != 0) {
        return 0;
    }
    kv::store(s.device.channelEnableCount, static_cast<std::uint8_t>(channelEnableCount));
    ReleaseKVDevSem1();
    kv::store(s.applicationScan, 1u);
    return 0;
}

std::uint32_t stop_app_scan(void) {
    kv::SharedState& s = kv::shared();
    if (kv::load(s.applicationScan) == 0) {
        return 0;
    }
    // Does nothing unless start_app_scan ran; the scan companion is taken back before the flag
    // clears.
    kv::takeBackFromScanCompanion();
    kv::store(s.applicationScan, 0u);
    return 0;
}

}  // extern "C"
