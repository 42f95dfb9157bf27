// Named semaphores and mutexes of an instance tag, and their wait and release
// exports.
#include "kvlink/src/sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "kvlink/src/liveness.h"
#include "kvlink/src/naming.h"
#include "kvlink/src/state.h"

namespace kv {

namespace {

// Every mapped object must carry this value with release order before other processes may use it;
// mapObject refuses an existing object without it, or with another kind, with EINVAL.
constexpr std::uint32_t kMagic = 0x4B564F42;  // "KVOB"
// The kind is stored both in the object and in the process's ObjectMapping list, where
// closeObjects uses it to decide which mappings to unmap.
enum Kind : std::uint32_t { kSemaphoreKind = 1, kMutexKind = 2 };
// Every object is truncated to and mapped with exactly this size, and an existing object of any
// other size is refused with EINVAL.
constexpr std::size_t kObjectBytes = 4096;

}  // namespace

// magic and kind sit at the same offsets as in NamedMutex, so mapObject can check the header of
// either kind through a NamedSemaphore pointer.
struct NamedSemaphore {
    std::atomic<std::uint32_t> magic;
    std::uint32_t kind;
    /// 0 or 1; the futex word.
    std::atomic<std::uint32_t> count;
};

struct NamedMutex {
    std::atomic<std::uint32_t> magic;
    std::uint32_t kind;
    pthread_mutex_t mutex;
};

// Both kinds must fit in the single mapping that mapObject creates.
static_assert(sizeof(NamedSemaphore) <= kObjectBytes && sizeof(NamedMutex) <= kObjectBytes);
// The futex calls pass the atomic's address as a plain 32-bit word, which only works when the
// atomic adds no lock and no extra bytes.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
              sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

namespace {

// There is no timeout, so FUTEX_WAIT sleeps until a wake, a signal, or the word no longer equals
// `value` (then it fails at once with EAGAIN); -1 with errno on failure.
int futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value) {
    // Not FUTEX_PRIVATE_FLAG: waiters and wakers are in different processes.
    return static_cast<int>(::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value,
                                      nullptr, nullptr, 0));
}

// Holds an exclusive flock on the tag's gate file from construction to destruction, so shm_open,
// sizing and initialisation happen one process at a time; closing the descriptor drops the lock.
class TagGate {
  public:
    TagGate() {
        const std::string& path = process().tagGatePath;
        // With no gate path, fd_ is -1 and ok() is false, so mapObject fails; O_NOFOLLOW refuses a
        // symbolic link in place of the file.
        fd_ = path.empty() ? -1
                           : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) {
            int r;
            // A signal interrupting the blocking lock is retried; any other failure closes the
            // file and leaves ok() false.
            do {
                r = ::flock(fd_, LOCK_EX);
            } while (r != 0 && errno == EINTR);
            if (r != 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    ~TagGate() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TagGate(const TagGate&) = delete;
    TagGate& operator=(const TagGate&) = delete;
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Empty names and names containing '/' give EINVAL; a name must be shorter than kHandleNameChars
// so it fits a handle-name slot with its terminating zero.
int checkName(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) {
        return EINVAL;
    }
    if (name.size() >= kHandleNameChars) {
        return ENAMETOOLONG;
    }
    return 0;
}

// Called only on a fresh, zero-filled mapping while the tag gate is held; magic is written last
// with release order, so a process that sees it with acquire also sees the kind and the
// initialised count or mutex.
void initialise(void* address, std::uint32_t kind) {
    if (kind == kSemaphoreKind) {
        auto* s = static_cast<NamedSemaphore*>(address);
        s->kind = kind;
        s->count.store(0);
        s->magic.store(kMagic, std::memory_order_release);
        return;
    }
    auto* m = static_cast<NamedMutex*>(address);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    // Robust makes a lock after the holder's death return EOWNERDEAD; recursive lets the holding
    // thread lock again, and each lock then needs its own release.
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    m->kind = kind;
    m->magic.store(kMagic, std::memory_order_release);
}

// Maps the object `name` of this tag, creating and initialising it when
// `create` and it does not exist. `created` tells whether this call made it.
void* mapObject(const std::string& name, std::uint32_t kind, bool create, bool& created,
                int& error) {
    // Cleared first so that every failure, and every open of an existing object, reports false.
    created = false;
    error = checkName(name);
    if (error != 0) {
        return nullptr;
    }
    const ProcessState& p = process();
    if (p.objectPrefix.empty()) {
        error = ENOSYS;  // no shared memory in this process
        return nullptr;
    }
    // Only the first three characters of the tag go into the name.
    std::string shmName = tagObjectName(p.objectPrefix, std::string_view(p.tag, 3), name);
    ProcessState& ps = process();
    {
        // An object this process already mapped is returned at its existing address without
        // another mmap; the same name asked for as the other kind gives EINVAL.
        std::lock_guard lock(ps.mappingsLock);
        for (const ObjectMapping& m : ps.mappings) {
            if (m.shmName == shmName) {
                if (m.kind != kind) {
                    error = EINVAL;
                    return nullptr;
                }
                return m.address;
            }
        }
    }

    TagGate gate;  // creation and first initialisation are one step for every process
    if (!gate.ok()) {
        error = errno != 0 ? errno : EIO;
        return nullptr;
    }
    // Without `create` there is no O_CREAT, so a missing object fails here with ENOENT.
    int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    struct stat st {};
    // An object owned by another user is refused with EACCES.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        error = EACCES;
        ::close(fd);
        return nullptr;
    }
    // Size 0 means the object was just created by O_CREAT or left empty; without `create` such an
    // object counts as absent (ENOENT).
    bool fresh = st.st_size == 0;
    if (fresh && (!create || ::ftruncate(fd, kObjectBytes) != 0)) {
        error = create ? errno : ENOENT;
        ::close(fd);
        return nullptr;
    }
    if (!fresh && st.st_size != static_cast<off_t>(kObjectBytes)) {
        error = EINVAL;
        ::close(fd);
        return nullptr;
    }
    // The descriptor is closed right after mmap; the mapping stays valid without it.
    void* address = ::mmap(nullptr, kObjectBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (address == MAP_FAILED) {
        error = errno;
        return nullptr;
    }
    auto* header = static_cast<NamedSemaphore*>(address);  // both kinds start alike
    if (fresh) {
        initialise(address, kind);
        created = true;
    } else if (header->magic.load(std::memory_order_acquire) != kMagic || header->kind != kind) {
        // Another kind of object under this name.
        ::munmap(address, kObjectBytes);
        error = EINVAL;
        return nullptr;
    }
    // Recorded so later calls in this process reuse the mapping and closeObjects can find it.
    std::lock_guard lock(ps.mappingsLock);
    ps.mappings.push_back({shmName, address, kind});
    return address;
}

// strnlen keeps the read inside the slot even if it lacks a terminating zero.
std::string handleName(int slot) {
    const char* name = shared().handleNames[slot];
    return std::string(name, strnlen(name, kHandleNameChars));
}

std::atomic<NamedMutex*>& channelHandle() {
    return process().channelMutex;
}

}  // namespace

NamedSemaphore* createSemaphore(const std::string& name, int& error) {
    bool created = false;
    return static_cast<NamedSemaphore*>(mapObject(name, kSemaphoreKind, true, created, error));
}

NamedMutex* createMutex(const std::string& name, bool owned, int& error) {
    bool created = false;
    auto* m = static_cast<NamedMutex*>(mapObject(name, kMutexKind, true, created, error));
    // Only a mutex this call created is taken; an existing one is opened without taking it, even
    // when `owned` is set.
    if (m != nullptr && owned && created) {
        wait(m);
    }
    return m;
}

NamedSemaphore* openSemaphore(const std::string& name, int& error) {
    bool created = false;
    return static_cast<NamedSemaphore*>(mapObject(name, kSemaphoreKind, false, created, error));
}

NamedMutex* openMutex(const std::string& name, int& error) {
    bool created = false;
    return static_cast<NamedMutex*>(mapObject(name, kMutexKind, false, created, error));
}

// On failure compare_exchange_weak reloads `c`, so the inner loop retries until the count is taken
// or seen as 0; then the thread sleeps on the futex while the count is 0, and EAGAIN or EINTR just
// loop again.
std::uint32_t wait(NamedSemaphore* s) {
    for (;;) {
        std::uint32_t c = s->count.load(std::memory_order_acquire);
        while (c > 0) {
            if (s->count.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel)) {
                return kWaitObject0;
            }
        }
        if (futex(&s->count, FUTEX_WAIT, 0) != 0 && errno != EAGAIN && errno != EINTR) {
            return static_cast<std::uint32_t>(errno);
        }
    }
}

bool tryWait(NamedSemaphore* s) {
    std::uint32_t c = s->count.load(std::memory_order_acquire);
    while (c > 0) {
        if (s->count.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel)) {
            return true;
        }
    }
    return false;
}

std::uint32_t waitFor(NamedSemaphore* s, int timeoutMs) {
    // The deadline is on the steady clock, so wall-clock changes neither shorten nor lengthen the
    // wait; a timeout of 0 or less allows a single tryWait and then ETIMEDOUT.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (tryWait(s)) {
            return kWaitObject0;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) {
            return ETIMEDOUT;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // The remaining time is recomputed on each pass, e.g. 1,250,000,000 ns becomes 1 s and
        // 250,000,000 ns; FUTEX_WAIT takes it as a relative timeout.
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        // Not FUTEX_PRIVATE_FLAG: the releaser is another process.
        if (::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&s->count), FUTEX_WAIT, 0, &ts,
                      nullptr, 0) != 0 &&
            errno != EAGAIN && errno != EINTR && errno != ETIMEDOUT) {
            return static_cast<std::uint32_t>(errno);
        }
    }
}

bool takeBackFromScanCompanion() {
    // How often a waiter looks whether the companion still runs.
    constexpr int kLookMs = 50;
    SharedState& st = shared();
    // The companion's identity is read once, before the wait starts.
    const ProcessIdentity companion{load(st.processTable[kScanCompanion]),
                                    load(st.companionStart[kScanCompanion])};
    int error = 0;
    NamedSemaphore* ack = semaphoreForHandle(kDeviceSemaphore2, error);
    if (ack == nullptr) {
        process().lastError[kDeviceSem2Error].store(error);
        return false;
    }
    for (;;) {
        const std::uint32_t r = waitFor(ack, kLookMs);
        if (r == kWaitObject0) {
            return true;
        }
        // A real failure is recorded but the loop keeps waiting; only a gone companion or an
        // acknowledgement ends it.
        if (r != ETIMEDOUT) {
            process().lastError[kDeviceSem2Error].store(r);
        }
        // Only a companion this library started (and so knows) can be
        // found dead; for any other answerer the wait stays without limit.
        const bool known =
            companion.pid != 0 && companion.pid != kNoProcess && companion.start != 0;
        if (known && !stillRuns(companion)) {
            // Its last acknowledgement may have come just before it ended.
            if (tryWait(ack)) {
                return true;
            }
            // Failing to open the go semaphore is ignored; the result is false either way.
            if (NamedSemaphore* go = semaphoreForHandle(kDeviceSemaphore1, error)) {
                tryWait(go);
            }
            return false;
        }
    }
}

// A binary semaphore: a second release in a row sees count 1 and returns false without waking
// anyone, so signals do not pile up; otherwise the count goes 0 to 1 and one sleeper is woken.
bool release(NamedSemaphore* s) {
    std::uint32_t c = s->count.load(std::memory_order_acquire);
    do {
        if (c >= 1) {
            return false;  // at its maximum
        }
    } while (!s->count.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel));
    futex(&s->count, FUTEX_WAKE, 1);
    return true;
}

// pthread_mutex_lock returns the error number itself; after EOWNERDEAD the mutex must be marked
// consistent before it is unlocked, or it becomes unusable for every process.
std::uint32_t wait(NamedMutex* m) {
    int r = pthread_mutex_lock(&m->mutex);
    if (r == EOWNERDEAD) {
        // The holder died: this waiter owns the mutex now and vouches for it.
        pthread_mutex_consistent(&m->mutex);
        return kWaitAbandoned;
    }
    return static_cast<std::uint32_t>(r);
}

int release(NamedMutex* m) {
    return pthread_mutex_unlock(&m->mutex);
}

// The handle word is 0 while the name is rewritten, so readers of the slot get EBADF rather than a
// half-written name; slot + 1 keeps slot 0 nonzero, and the zero fill plus the copy limit of
// kHandleNameChars - 1 keep the name terminated.
void setHandle(int slot, const std::string& name) {
    SharedState& s = shared();
    store(s.handles[slot], 0u);
    std::memset(s.handleNames[slot], 0, kHandleNameChars);
    std::memcpy(s.handleNames[slot], name.data(), std::min(name.size(), kHandleNameChars - 1));
    store(s.handles[slot], static_cast<std::uint32_t>(slot + 1));
}

// A zero handle word means no object was recorded; otherwise the object is opened by name, reusing
// this process's mapping when there is one.
NamedSemaphore* semaphoreForHandle(int slot, int& error) {
    if (load(shared().handles[slot]) == 0) {
        error = EBADF;
        return nullptr;
    }
    return openSemaphore(handleName(slot), error);
}

NamedMutex* mutexForHandle(int slot, int& error) {
    if (load(shared().handles[slot]) == 0) {
        error = EBADF;
        return nullptr;
    }
    return openMutex(handleName(slot), error);
}

NamedMutex* channelMutex() {
    return channelHandle().load();
}

void setChannelMutex(NamedMutex* m) {
    channelHandle().store(m);
}

std::string objectShmName(const std::string& name) {
    const ProcessState& p = process();
    return tagObjectName(p.objectPrefix, std::string_view(p.tag, 3), name);
}

// The prefix loses its first character to match the directory entries' names, and a slash is put
// back before shm_unlink; if /dev/shm cannot be opened, nothing is removed.
void removeTagObjects() {
    // Every object of the tag carries the same name prefix; shared memory
    // objects appear as files under /dev/shm.
    std::string prefix = objectShmName("").substr(1);
    if (DIR* d = ::opendir("/dev/shm")) {
        while (dirent* e = ::readdir(d)) {
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) {
                ::shm_unlink(("/" + std::string(e->d_name)).c_str());
            }
        }
        ::closedir(d);
    }
}

// The whole list is cleared, so a later mapObject maps any object again, including the mutexes
// left mapped here.
void closeObjects() {
    ProcessState& ps = process();
    std::lock_guard lock(ps.mappingsLock);
    for (const ObjectMapping& m : ps.mappings) {
        // A mutex mapping stays: a thread of this process may still hold the
        // mutex, and its robust-list entry points into the mapping.
        if (m.kind == kSemaphoreKind) {
            ::munmap(m.address, kObjectBytes);
        }
    }
    ps.mappings.clear();
}

}  // namespace kv

namespace {

// The code a wait or release export reports for an errno value.
std::uint32_t exportError(int error) {
    // A slot with no object (EBADF) and a missing object (ENOENT) both report kErrorInvalidHandle;
    // EPERM from a mutex release reports kErrorNotOwner.
    switch (error) {
        case EBADF:
        case ENOENT:
            return kv::kErrorInvalidHandle;
        case EPERM:
            return kv::kErrorNotOwner;
        default:
            return static_cast<std::uint32_t>(error);
    }
}

// Only failures are stored, so a successful wait leaves any earlier error in the slot unchanged.
std::uint32_t waitOn(int slot, kv::LastErrorSlot errorSlot) {
    int error = 0;
    kv::NamedSemaphore* s = kv::semaphoreForHandle(slot, error);
    std::uint32_t r = s != nullptr ? kv::wait(s) : exportError(error);
    if (r != kv::kWaitObject0) {
        kv::process().lastError[errorSlot].store(r);
    }
    return r;
}

std::int32_t releaseOn(int slot) {
    int error = 0;
    kv::NamedSemaphore* s = kv::semaphoreForHandle(slot, error);
    // 1 only when the count went from 0 to 1; a missing object and a semaphore already at 1 both
    // give 0 and are not recorded.
    return s != nullptr && kv::release(s) ? 1 : 0;
}

std::uint32_t waitOnMutex(kv::NamedMutex* m, int error) {
    std::uint32_t r = m != nullptr ? kv::wait(m) : exportError(error);
    // A wait that took the mutex over from a dead holder still owns it, so it is not recorded as
    // an error.
    if (r != kv::kWaitObject0 && r != kv::kWaitAbandoned) {
        kv::process().lastError[kv::kMutexError].store(r);
    }
    return r;
}

}  // namespace

extern "C" {

std::uint32_t WaitForLumbexSem(void) {
    return waitOn(kv::kDiskSemaphore, kv::kDiskCompressorError);
}

// The disk semaphore and both compressor semaphores share one error slot; each device semaphore
// has its own.
std::uint32_t WaitForKVCmprSem1(void) {
    return waitOn(kv::kCompressorSemaphore1, kv::kDiskCompressorError);
}

std::uint32_t WaitForKVCmprSem2(void) {
    return waitOn(kv::kCompressorSemaphore2, kv::kDiskCompressorError);
}

std::uint32_t WaitForKVDevSem1(void) {
    return waitOn(kv::kDeviceSemaphore1, kv::kDeviceSem1Error);
}

std::uint32_t WaitForKVDevSem2(void) {
    return waitOn(kv::kDeviceSemaphore2, kv::kDeviceSem2Error);
}

std::int32_t ReleaseLumbexSem(void) {
    return releaseOn(kv::kDiskSemaphore);
}

std::int32_t ReleaseKVCmprSem1(void) {
    return releaseOn(kv::kCompressorSemaphore1);
}

std::int32_t ReleaseKVCmprSem2(void) {
    return releaseOn(kv::kCompressorSemaphore2);
}

std::int32_t ReleaseKVDevSem1(void) {
    return releaseOn(kv::kDeviceSemaphore1);
}

std::int32_t ReleaseKVDevSem2(void) {
    return releaseOn(kv::kDeviceSemaphore2);
}

std::uint32_t WaitForLumbexMutex(void) {
    int error = 0;
    kv::NamedMutex* m = kv::mutexForHandle(kv::kDiskMutex, error);
    return waitOnMutex(m, error);
}

std::int32_t ReleaseLumbexMutex(void) {
    int error = 0;
    kv::NamedMutex* m = kv::mutexForHandle(kv::kDiskMutex, error);
    // 1 on success, else 0, with nothing recorded, unlike ReleaseCirchdMutex.
    return m != nullptr && kv::release(m) == 0 ? 1 : 0;
}

std::uint32_t WaitForCirchdMutex(void) {
    // A null channel mutex counts as an empty handle and reports kErrorInvalidHandle.
    return waitOnMutex(kv::channelMutex(), EBADF);
}

std::uint32_t ReleaseCirchdMutex(void) {
    kv::NamedMutex* m = kv::channelMutex();
    // Returns 1 on success and otherwise the mapped error code, which is also recorded; e.g. with
    // no channel mutex the EBADF gives kErrorInvalidHandle (6).
    int r = m != nullptr ? kv::release(m) : EBADF;
    if (r != 0) {
        std::uint32_t code = exportError(r);
        kv::process().lastError[kv::kMutexError].store(code);
        return code;
    }
    return 1;
}

}  // extern "C"
