// Opening and closing the device: the processor pinning, the tagged object
// names, the device file, the scan companion, the device's identity and mux
// table; close undoes all of it.
#include "kvlink/src/device.h"

#include <dirent.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "kvlink/src/command_channel.h"
#include "kvlink/src/export.h"
#include "kvlink/src/naming.h"
#include "kvlink/src/processor.h"
#include "kvlink/src/state.h"
#include "kvlink/src/sync.h"

namespace kv {
namespace {

constexpr std::int32_t kNoError = 0;
constexpr std::int32_t kDriverNotFound = 1;
constexpr std::int32_t kCloseError = 4;
constexpr std::int32_t kNotOpened = 19;
constexpr std::int32_t kAlreadyOpen = 21;

// The object-name templates as the block starts with them.
constexpr const char* kTemplates[kObjectNameSlots] = {
    "kvInpBuf000", "kvOutBuf000", "kvDskBuf000", "KVDevSem1000", "KVDevSem2000", "CirchdMutex000",
};

std::uint32_t lowMask(const cpu_set_t& set) {
    std::uint32_t mask = 0;
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            mask |= 1u << cpu;
        }
    }
    return mask;
}

// The processors of the system (the first 32).
std::uint32_t systemMask() {
    const long n = ::sysconf(_SC_NPROCESSORS_CONF);
    if (n <= 0) {
        return 1;
    }
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

// Pins every thread of this process to the processors of `mask`: affinity is
// per thread here, and threads started later inherit it from their creator.
void pinProcess(std::uint32_t mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu) {
        if ((mask >> cpu) & 1u) {
            CPU_SET(cpu, &set);
        }
    }
    ::sched_setaffinity(0, sizeof set, &set);
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(tasks)) {
            pid_t tid = 0;
            const char* end = e->d_name + std::strlen(e->d_name);
            if (std::from_chars(e->d_name, end, tid).ptr == end && tid > 0) {
                ::sched_setaffinity(tid, sizeof set, &set);  // a thread that ended meanwhile fails
            }
        }
        ::closedir(tasks);
    }
}

// Step 2 of open: choose one processor by the instance tag and pin to it.
void chooseAndPin() {
    SharedState& s = shared();
    cpu_set_t set;
    CPU_ZERO(&set);
    const std::uint32_t affinity = ::sched_getaffinity(0, sizeof set, &set) == 0 ? lowMask(set) : 1;
    const std::uint32_t chosen = chooseProcessor(std::string_view(process().tag, 3), affinity);
    store(s.affinityMask, chosen);
    store(s.device.systemAffinity, systemMask());
    store(s.device.openerAffinity, affinity);
    pinProcess(chosen);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void completeObjectNames() {
    SharedState& s = shared();
    const std::string_view tag(process().tag, 3);
    for (int i = 0; i < kObjectNameSlots; ++i) {
        const std::string name = completeObjectName(kTemplates[i], tag);
        std::memset(s.objectNames[i], 0, kObjectNameChars);
        std::memcpy(s.objectNames[i], name.data(), std::min(name.size(), kObjectNameChars - 1));
    }
}

std::string objectName(int slot) {
    const char* n = shared().objectNames[slot];
    return std::string(n, strnlen(n, kObjectNameChars));
}

char nibbleDigit(unsigned nibble) {
    return static_cast<char>('0' + (nibble & 0xF));
}

// Steps 8 and 9 of open: the model string from information word 15 and the
// mux words, one per byte of the mux table.
void readIdentity() {
    DeviceFields& d = shared().device;
    const std::uint32_t model = kv_com(65, 15);
    for (int i = 0; i < 4; ++i) {
        d.modelString[i] = nibbleDigit(model >> (12 - 4 * i));
    }
    d.modelString[4] = '\0';
    for (std::uint32_t i = 0; i < 8; ++i) {
        d.muxWords[i] = static_cast<std::uint16_t>(kv_com(31, 2 * i));
    }
    // Byte k of the eight words just read is table byte k; going down, no
    // word is overwritten before both of its bytes are taken.
    for (int k = 15; k >= 0; --k) {
        d.muxWords[k] = static_cast<std::uint16_t>((d.muxWords[k / 2] >> (8 * (k % 2))) & 0xFF);
    }
}

// Close once the device is known to be open; also the undoing of an open
// whose scan companion did not start.
std::int32_t closeOpenDevice() {
    SharedState& s = shared();
    DeviceFields& d = s.device;
    stopScanningAtClose();
    if (d.modelString[2] == '3' && ((kv_com(65, 14) >> 9) & 0xF) != 0) {
        const std::uint16_t record[4] = {0, 0, 0x80, 0};
        kv_anin(record);
    }
    if (closeDevice() == 0) {
        return kCloseError;
    }
    clearMessagesAtClose();
    freeBuffersAtClose();
    store(d.openFlag, 0u);
    // The scan companion acknowledges the go signal and ends. Without a
    // companion (its start failed) nobody would answer, so there is no
    // hand-shake; a companion that has died meanwhile ends the wait too.
    if (std::atomic_ref<std::uint32_t>(d.scanCompanionUp).exchange(0) != 0) {
        ReleaseKVDevSem1();
        takeBackFromScanCompanion();
    }
    clearReplyCache();
    // This process's handles of the device semaphores and the channel mutex.
    store(s.handles[kDeviceSemaphore1], 0u);
    store(s.handles[kDeviceSemaphore2], 0u);
    setChannelMutex(nullptr);
    return kNoError;
}

}  // namespace

bool deviceOpen() {
    return load(shared().device.openFlag) != 0;
}

}  // namespace kv

extern "C" {

std::int32_t kv_open(std::uint32_t number) {
    using namespace kv;
    SharedState& s = shared();
    if (deviceOpen()) {
        return kAlreadyOpen;
    }
    chooseAndPin();
    completeObjectNames();
    if (number >= 100) {
        return kDriverNotFound;
    }
    if (!openDeviceNumber(number)) {
        return kDriverNotFound;
    }
    // Two processes may pass the first check together; only one sets the flag.
    std::uint32_t closed = 0;
    if (!std::atomic_ref<std::uint32_t>(s.device.openFlag).compare_exchange_strong(closed, 1)) {
        closeDevice();
        return kAlreadyOpen;
    }
    store(s.device.scanCompanionUp, 0u);
    const std::string sem1 = objectName(kDeviceSem1Name);
    const std::string sem2 = objectName(kDeviceSem2Name);
    const std::string mutex = objectName(kChannelMutexName);
    if (ExecKVScan45(process().moduleFileName.c_str(), sem1.c_str(), sem2.c_str(), mutex.c_str()) !=
        0) {
        closeOpenDevice();
        return kDriverNotFound;
    }
    store(s.device.scanCompanionUp, 1u);
    readIdentity();
    return kNoError;
}

std::int32_t KvOpen(void) {
    return kv_open(0);
}

std::int32_t KvOpenNT(std::int32_t number) {
    return kv_open(static_cast<std::uint32_t>(static_cast<std::int32_t>(
        static_cast<std::int16_t>(static_cast<std::uint32_t>(number) & 0xFFFF))));
}

std::int32_t KvOpenIP(std::uint32_t number) {
    return kv_open(number);
}

std::int32_t kv_close(void) {
    if (!kv::deviceOpen()) {
        return kv::kNotOpened;
    }
    return kv::closeOpenDevice();
}

std::int32_t KvClose(void) {
    return kv_close();
}

std::int32_t kv_copy_mux(std::uint16_t* words) {
    if (!kv::deviceOpen()) {
        return kv::kNotOpened;
    }
    if (words != nullptr) {
        std::memcpy(words, kv::shared().device.muxWords, sizeof(kv::DeviceFields::muxWords));
    }
    return kv::kNoError;
}

std::int32_t KvCopyMux(std::uint16_t* words) {
    return kv_copy_mux(words);
}

}  // extern "C"
