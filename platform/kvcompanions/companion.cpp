// Stand-in for the scan, compressor and disk companions of kvlink.
//
// Started by the library as  <program> <library file name> [arguments...],
// it loads that library from its own directory, writes a record of how it was
// started into the library's runtime directory and does its part of the
// hand-shakes:
//   scan companion:       opens its own device handle (kv_sopen) and waits on
//                         device semaphore 1. While buffered scanning runs it
//                         moves the scanning state from 2 (decscanng), reads
//                         the device's samples and writes them into the input
//                         ring, advancing the write index and wrap count
//                         through the exports; once the scan sizes drop to 0
//                         it releases device semaphore 2. Output feeding
//                         (hook_dac_vert) moves the output ring into the
//                         device's FIFO until vga_unhook (output_feed.h). A
//                         hand-over without rings (application scan) is
//                         acknowledged at once; once the device is closed it
//                         acknowledges and ends.
//   compressor companion: waits on compressor semaphore 1, releases semaphore 2.
//   disk companion:       creates the disk buffer (first argument after the
//                         library: its size in samples, default 16384), waits
//                         on the disk semaphore, then fills the disk buffer
//                         with the device's samples until it can take the disk
//                         mutex (the acquisition server holds it until the
//                         recording ends); it then releases the mutex,
//                         removes the disk buffer's name and ends.
// Every companion watches the process that started it (KVLINK_STARTER, set by
// the library's launcher: its id and start time) and ends when it is gone,
// as if told to: a server killed with SIGKILL leaves no companion waiting for
// ever, holding the library and with it the device's open flag and the
// shared objects. Ending unloads the library, so the last process of the
// chain to go removes them.
// The record ("<program>-<pid>.txt") is rewritten with state=done, the
// results of the last hand-shake and the samples moved before the program
// ends; result=starter-gone when the starter's end ended it.
#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvlink/include/kvlink.h"
#include "kvlink/src/liveness.h"
#include "kvlink/src/naming.h"
#include "kvlink/src/rings.h"
#include "platform/kvcompanions/output_feed.h"

namespace {

enum class Role { Scan, Compressor, Disk };

std::string ownPath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string fileName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::string directory(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1);
}

template <typename F>
F symbol(void* library, const char* name) {
    auto f = reinterpret_cast<F>(::dlsym(library, name));
    if (f == nullptr) {
        std::fprintf(stderr, "companion: the library has no %s\n", name);
        std::exit(1);
    }
    return f;
}

struct Record {
    std::string path;
    std::string head;  // fixed lines

    bool write(const std::string& state, const std::string& result,
               std::uint64_t samples = 0) const {
        std::string text = head + "state=" + state + "\nresult=" + result +
                           "\nsamples=" + kv::decimal(samples) + "\n";
        std::string temp = path + ".part";
        FILE* f = std::fopen(temp.c_str(), "w");
        if (f == nullptr) {
            return false;
        }
        bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = std::fclose(f) == 0 && ok;
        return ok && std::rename(temp.c_str(), path.c_str()) == 0;
    }
};

std::uint64_t affinityMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return 0;
    }
    std::uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            mask |= std::uint64_t{1} << cpu;
        }
    }
    return mask;
}

std::string signedDecimal(long v) {
    return (v < 0 ? "-" : "") + kv::decimal(v < 0 ? -v : v);
}

// Set once the process that started this companion has ended.
std::atomic<bool> gStarterGone{false};

bool starterGone() {
    return gStarterGone.load(std::memory_order_acquire);
}

// The starter named by KVLINK_STARTER ("<pid>:<start time>"); nobody when
// absent or unreadable.
kv::ProcessIdentity starterFromEnvironment() {
    const char* text = std::getenv("KVLINK_STARTER");
    kv::ProcessIdentity who;
    if (text == nullptr) {
        return who;
    }
    const char* end = text + std::strlen(text);
    const char* colon = std::find(text, end, ':');
    if (colon == end || std::from_chars(text, colon, who.pid).ptr != colon ||
        std::from_chars(colon + 1, end, who.start).ptr != end) {
        return {};
    }
    return who;
}

// Looks every 100 ms whether the starter still runs; once it has ended, marks
// it and calls `wake` so that a wait of the main thread returns.
class StarterWatch {
  public:
    StarterWatch(kv::ProcessIdentity starter, std::function<void()> wake) {
        if (starter.pid == 0) {
            return;  // started by hand: nobody to watch
        }
        thread_ = std::thread([this, starter, wake = std::move(wake)] {
            while (!done_.load()) {
                if (!kv::stillRuns(starter)) {
                    gStarterGone.store(true, std::memory_order_release);
                    wake();
                    return;
                }
                std::unique_lock lock(mutex_);
                cv_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_.load(); });
            }
        });
    }
    ~StarterWatch() {
        {
            std::lock_guard lock(mutex_);
            done_.store(true);
        }
        cv_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    StarterWatch(const StarterWatch&) = delete;
    StarterWatch& operator=(const StarterWatch&) = delete;

  private:
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
};

// The device command that hands out scanned samples (see kvdevsim).
constexpr std::uint32_t kScanDataCommand = 40;
// Most samples taken from the device in one exchange.
constexpr std::uint32_t kChunk = 16384;
// Most samples written into the input ring before the position moves on.
constexpr std::uint32_t kPiece = 1024;

// The exports the scan and disk companions work with.
struct Library {
    explicit Library(void* lib)
        : sopen(symbol<decltype(&kv_sopen)>(lib, "kv_sopen")),
          sclose(symbol<decltype(&kv_sclose)>(lib, "kv_sclose")),
          com(symbol<decltype(&kv_com)>(lib, "kv_com")),
          readBlock(symbol<decltype(&ReadBlock)>(lib, "ReadBlock")),
          contReadBlock(symbol<decltype(&ContReadBlock)>(lib, "ContReadBlock")),
          lock(symbol<decltype(&WaitForCirchdMutex)>(lib, "WaitForCirchdMutex")),
          unlock(symbol<decltype(&ReleaseCirchdMutex)>(lib, "ReleaseCirchdMutex")),
          getScanning(symbol<decltype(&getscanng)>(lib, "getscanng")),
          decScanning(symbol<decltype(&decscanng)>(lib, "decscanng")),
          bufferSizes(symbol<decltype(&KVGetBufferSizes)>(lib, "KVGetBufferSizes")),
          bufferSize(symbol<decltype(&kv_buffer_size)>(lib, "kv_buffer_size")),
          getIndex(symbol<decltype(&getibficx)>(lib, "getibficx")),
          putIndex(symbol<decltype(&putibficx)>(lib, "putibficx")),
          incWrap(symbol<decltype(&incibfwct)>(lib, "incibfwct")),
          // Present once the library has its open and information calls.
          info(reinterpret_cast<std::int32_t (*)(void*)>(::dlsym(lib, "kv_info"))) {}

    decltype(&kv_sopen) sopen;
    decltype(&kv_sclose) sclose;
    decltype(&kv_com) com;
    decltype(&ReadBlock) readBlock;
    decltype(&ContReadBlock) contReadBlock;
    decltype(&WaitForCirchdMutex) lock;
    decltype(&ReleaseCirchdMutex) unlock;
    decltype(&getscanng) getScanning;
    decltype(&decscanng) decScanning;
    decltype(&KVGetBufferSizes) bufferSizes;
    decltype(&kv_buffer_size) bufferSize;
    decltype(&getibficx) getIndex;
    decltype(&putibficx) putIndex;
    decltype(&incibfwct) incWrap;
    std::int32_t (*info)(void*);

    bool deviceOpen() const {
        unsigned char record[128];
        return info != nullptr && info(record) != 19;
    }

    // One exchange with the device: moves the scanning state from 2 (the
    // start command has gone out and waits for this companion) and takes
    // up to `most` samples. Returns their number.
    std::uint32_t take(std::uint16_t* samples, std::uint32_t most) {
        lock();
        if (getScanning() == 2) {
            decScanning();
        }
        std::uint16_t count = 0;
        if (most > 0) {
            com(kScanDataCommand, most);
            if (readBlock(&count, 2) == 0 || count > most ||
                (count > 0 && contReadBlock(samples, 2u * count) == 0)) {
                count = 0;
            }
        }
        unlock();
        return count;
    }
};

// Moves the device's samples into the input ring until the scan sizes drop to
// 0. Returns the samples moved.
std::uint64_t serviceRings(Library& k, const std::string& tag) {
    std::uint64_t moved = 0;
    kv::Mapping ring;
    std::uint32_t length = 0;
    if ((k.bufferSizes() & 0xFFFF) != 0) {
        ring = kv::mapShared(kv::ringShmName(kv::currentObjectPrefix(), tag, "kvInpBuf000"));
        length = static_cast<std::uint32_t>(std::min<std::size_t>(k.bufferSize(), ring.bytes / 2));
    }
    auto* samples = static_cast<std::uint16_t*>(ring.base);
    const std::uint32_t chunk = std::min(kChunk, length / 2);
    std::vector<std::uint16_t> buf(kChunk);
    std::uint32_t p = k.getIndex() % std::max(length, 1u);
    while (k.bufferSizes() != 0 && !starterGone()) {
        const std::uint32_t n = k.take(buf.data(), samples != nullptr ? chunk : 0);
        // Published a piece at a time and never past the ring's end in one
        // piece: a sample is overwritten at most one piece before the
        // position shows it, so a reader nearly a whole ring behind loses as
        // little as possible to a write in flight.
        for (std::uint32_t done = 0; done < n;) {
            const std::uint32_t piece = std::min({n - done, kPiece, length - p});
            std::memcpy(samples + p, buf.data() + done, 2 * std::size_t{piece});
            done += piece;
            p += piece;
            if (p == length) {
                // The wrap count first: the library shows the pair to its
                // readers only once the index that goes with it is stored.
                p = 0;
                k.incWrap();
            }
            k.putIndex(p);
        }
        moved += n;
        if (n < chunk || samples == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    kv::unmap(ring);
    return moved;
}

// The disk companion's filling: the device's samples into the disk buffer
// until `stop` is set.
std::uint64_t fillDiskBuffer(Library& k, kv::Mapping disk, const std::atomic<bool>& stop) {
    using namespace kv::disk;
    const std::uint32_t size = kv::loadAt<std::uint16_t>(disk.base, kSizeOffset);
    auto* samples = reinterpret_cast<std::uint16_t*>(static_cast<char*>(disk.base) + kSampleOffset);
    const std::uint32_t chunk = std::min(kChunk, size / 2);
    std::vector<std::uint16_t> buf(kChunk);
    std::uint32_t p = 0;
    std::uint32_t wrap = 0;
    std::uint64_t moved = 0;
    while (!stop.load()) {
        const std::uint32_t n = k.take(buf.data(), chunk);
        if (n > 0) {
            const std::uint32_t first = std::min(n, size - p);
            std::memcpy(samples + p, buf.data(), 2 * std::size_t{first});
            std::memcpy(samples, buf.data() + first, 2 * std::size_t{n - first});
            const bool wrapped = p + n >= size;
            p = (p + n) % size;
            if (wrapped) {
                // Bit 31 marks the wrap count while the index changes under
                // it; readers wait until it is clear.
                wrap += 1;
                kv::storeAt<std::uint32_t>(disk.base, kWrapOffset, wrap | 0x80000000u);
                kv::storeAt<std::uint16_t>(disk.base, kIndexOffset, static_cast<std::uint16_t>(p));
                kv::storeAt<std::uint32_t>(disk.base, kWrapOffset, wrap);
            } else {
                kv::storeAt<std::uint16_t>(disk.base, kIndexOffset, static_cast<std::uint16_t>(p));
            }
            moved += n;
        }
        if (n < chunk) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return moved;
}

}  // namespace

int main(int argc, char** argv) {
    std::string self = ownPath();
    std::string name = fileName(self);
    Role role;
    if (name.rfind("KVSCN", 0) == 0) {
        role = Role::Scan;
    } else if (name.rfind("KVCMP", 0) == 0) {
        role = Role::Compressor;
    } else if (name.rfind("LBXDK", 0) == 0) {
        role = Role::Disk;
    } else {
        std::fprintf(stderr, "%s: not a companion name (KVSCN..., KVCMP..., LBXDK...)\n",
                     name.c_str());
        return 2;
    }
    if (argc < 2 || std::strchr(argv[1], '/') != nullptr) {
        std::fprintf(stderr, "usage: %s <library file name in %s> [arguments...]\n", name.c_str(),
                     directory(self).c_str());
        return 2;
    }
    std::string libraryPath = directory(self) + argv[1];
    void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), ::dlerror());
        return 1;
    }

    std::string args;
    for (int i = 1; i < argc; ++i) {
        args += (i > 1 ? " " : "") + std::string(argv[i]);
    }
    Record record;
    record.path = kv::runtimeDirectory(kv::runtimeBase()) + "/" + name + "-" +
                  kv::decimal(static_cast<std::uint64_t>(::getpid())) + ".txt";
    record.head = "program=" + name + "\npath=" + self +
                  "\npid=" + kv::decimal(static_cast<std::uint64_t>(::getpid())) +
                  "\nlibrary=" + libraryPath + "\nargs=" + args +
                  "\naffinity=" + kv::decimal(affinityMask()) +
                  "\nnice=" + signedDecimal(::getpriority(PRIO_PROCESS, 0)) + "\n";
    // The disk buffer exists before anybody is told the companion runs.
    const std::string tag = kv::tagOf(argv[1]);
    std::string diskName;
    kv::Mapping disk;
    if (role == Role::Disk) {
        std::uint32_t size = 16384;
        if (argc > 2) {
            std::uint32_t v = 0;
            const char* end = argv[2] + std::strlen(argv[2]);
            auto r = std::from_chars(argv[2], end, v);
            if (r.ec == std::errc{} && r.ptr == end && v >= 2 && v <= 65535) {
                size = v;
            }
        }
        diskName = kv::ringShmName(kv::currentObjectPrefix(), tag, "kvDskBuf000");
        disk = kv::mapShared(diskName, kv::disk::bytesFor(size));
        if (disk) {
            kv::storeAt<std::uint16_t>(disk.base, kv::disk::kSizeOffset,
                                       static_cast<std::uint16_t>(size));
        } else {
            std::fprintf(stderr, "%s: cannot create the disk buffer\n", name.c_str());
        }
    }
    std::uint64_t moved = 0;
    if (!record.write("waiting", "")) {
        std::fprintf(stderr, "%s: cannot write %s\n", name.c_str(), record.path.c_str());
    }

    std::string result;
    switch (role) {
        case Role::Scan: {
            auto wait = symbol<decltype(&WaitForKVDevSem1)>(library, "WaitForKVDevSem1");
            auto release = symbol<decltype(&ReleaseKVDevSem2)>(library, "ReleaseKVDevSem2");
            auto wake = symbol<decltype(&ReleaseKVDevSem1)>(library, "ReleaseKVDevSem1");
            Library k(library);
            const kvcompanion::OutputFeedCalls feed(library);
            k.sopen();
            const StarterWatch watch(starterFromEnvironment(), [wake] { wake(); });
            for (;;) {
                std::uint32_t w = wait();
                if (starterGone()) {
                    result = "starter-gone";
                    break;
                }
                bool serviced = false;
                if (w == 0 && k.bufferSizes() != 0) {
                    moved += serviceRings(k, tag);
                    serviced = true;
                } else if (w == 0 && feed.hooked() && feed.deviceOpen()) {
                    // Output feeding: until vga_unhook drops the output mask,
                    // or until the device is closed, whose hand-over is then
                    // taken so that the one acknowledgement below answers it.
                    // (Woken while closed is the close itself, hooked or not.)
                    moved += kvcompanion::feedOutput(feed, tag, &gStarterGone);
                    if (starterGone()) {
                        result = "starter-gone";
                        break;
                    }
                    if (feed.deviceOpen()) {
                        serviced = true;
                    } else {
                        w = wait();
                    }
                }
                if (starterGone()) {
                    result = "starter-gone";
                    break;
                }
                const bool more = w == 0 && (serviced || k.deviceOpen());
                result = "wait=" + kv::decimal(w) + " release=" + kv::decimal(release() != 0);
                if (!more) {
                    break;
                }
                record.write("waiting", result, moved);
            }
            k.sclose();
            break;
        }
        case Role::Compressor: {
            auto wait = symbol<decltype(&WaitForKVCmprSem1)>(library, "WaitForKVCmprSem1");
            auto release = symbol<decltype(&ReleaseKVCmprSem2)>(library, "ReleaseKVCmprSem2");
            auto wake = symbol<decltype(&ReleaseKVCmprSem1)>(library, "ReleaseKVCmprSem1");
            const StarterWatch watch(starterFromEnvironment(), [wake] { wake(); });
            std::uint32_t w = wait();
            result = starterGone()
                         ? "starter-gone"
                         : "wait=" + kv::decimal(w) + " release=" + kv::decimal(release() != 0);
            break;
        }
        case Role::Disk: {
            auto wait = symbol<decltype(&WaitForLumbexSem)>(library, "WaitForLumbexSem");
            auto lock = symbol<decltype(&WaitForLumbexMutex)>(library, "WaitForLumbexMutex");
            auto unlock = symbol<decltype(&ReleaseLumbexMutex)>(library, "ReleaseLumbexMutex");
            auto wake = symbol<decltype(&ReleaseLumbexSem)>(library, "ReleaseLumbexSem");
            Library k(library);
            k.sopen();
            // A starter that ends also gives up the disk mutex it holds
            // (robust), which ends the recording below.
            const StarterWatch watch(starterFromEnvironment(), [wake] { wake(); });
            std::uint32_t w = wait();
            std::atomic<bool> stop{false};
            std::thread filler;
            if (disk && w == 0 && !starterGone()) {
                filler = std::thread([&] { moved = fillDiskBuffer(k, disk, stop); });
            }
            std::uint32_t m = lock();
            stop.store(true);
            if (filler.joinable()) {
                filler.join();
            }
            result = "wait=" + kv::decimal(w) + " mutex=" + kv::decimal(m) +
                     " release=" + kv::decimal(unlock() != 0);
            kv::unmap(disk);
            ::shm_unlink(diskName.c_str());
            k.sclose();
            break;
        }
    }
    record.write("done", result, moved);
    ::dlclose(library);
    return 0;
}
