// Load and unload of the library: the shared block, the lock files that decide
// when it starts afresh, and the load bookkeeping.
//
// Every process that has the library loaded holds a shared flock on a hold
// file for the library file's identity and another for its instance tag. A
// loader that can take the hold file exclusively is alone: whatever is in
// shared memory is left over from processes that are gone (perhaps killed),
// so it starts the block (or the tag's named objects) afresh. Converting a
// flock is not atomic, so the test, the reset and taking the shared lock all
// happen under an exclusive gate lock that every loader and unloader takes.
#include "kvlink/src/state.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kvlink/src/naming.h"
#include "kvlink/src/sync.h"

namespace kv {

namespace {

// Only trivially destructible globals here: see ProcessState.
ProcessState* gProcess = nullptr;
SharedState* gShared = nullptr;

// Used only before a block exists or when shared memory is unavailable.
alignas(64) SharedState gPrivateBlock;

int retryFlock(int fd, int op) {
    int r;
    do {
        r = ::flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r;
}

int openLockFile(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// An exclusive gate lock held for the life of the object.
class Gate {
  public:
    explicit Gate(const std::string& path) : fd_(openLockFile(path)) {
        if (fd_ >= 0 && retryFlock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Gate() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Takes the shared hold on `path` (the caller holds the gate). `alone` tells
// whether no other process held it.
int takeHold(const std::string& path, bool& alone) {
    int fd = openLockFile(path);
    if (fd < 0) {
        return -1;
    }
    alone = retryFlock(fd, LOCK_EX | LOCK_NB) == 0;
    if (retryFlock(fd, LOCK_SH) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Drops the hold (the caller holds the gate); true when this was the last.
bool dropHold(int fd) {
    bool last = retryFlock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return last;
}

// The directory for lock files: created private to the user, and refused if
// someone else owns it or can enter it.
bool prepareRuntimeDirectory(const std::string& base, const std::string& dir) {
    ::mkdir(base.c_str(), 0700);
    // The fallback under the user's home needs its parent.
    if (const auto slash = dir.rfind('/'); slash != std::string::npos && slash > 0) {
        ::mkdir(dir.substr(0, slash).c_str(), 0700);
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Maps the shared block `name`, creating it afresh when `fresh`.
SharedState* mapSharedBlock(const std::string& name, bool fresh) {
    int flags = O_RDWR | O_CLOEXEC;
    if (fresh) {
        ::shm_unlink(name.c_str());
        flags |= O_CREAT | O_EXCL;
    }
    int fd = ::shm_open(name.c_str(), flags, 0600);
    if (fd < 0 && !fresh && errno == ENOENT) {
        // The holders' block is gone (removed by hand): start a new one.
        fresh = true;
        fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, 0600);
    }
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    if (ok && fresh) {
        ok = ::ftruncate(fd, kSharedBlockSize) == 0;
    } else if (ok) {
        ok = st.st_size == static_cast<off_t>(kSharedBlockSize);
    }
    void* p = ok ? ::mmap(nullptr, kSharedBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                 : MAP_FAILED;
    ::close(fd);
    if (p == MAP_FAILED) {
        return nullptr;
    }
    auto* block = static_cast<SharedState*>(p);
    if (fresh) {
        initialiseShared(*block);
    }
    return block;
}

void copyField(char* field, std::size_t size, const std::string& value) {
    // A value that does not fit is left out rather than cut: a cut path
    // would name another file.
    std::memset(field, 0, size);
    if (value.size() < size) {
        std::memcpy(field, value.data(), value.size());
    }
}

std::string realPath(const char* path) {
    if (char* r = ::realpath(path, nullptr)) {
        std::string s(r);
        std::free(r);
        return s;
    }
    return path;
}

// Where this copy of the library was loaded from, and the temporary
// directory it compares against.
void findPaths(ProcessState& p) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&findPaths), &info) != 0 && info.dli_fname != nullptr) {
        p.modulePath = realPath(info.dli_fname);
    }
    auto slash = p.modulePath.rfind('/');
    p.moduleDirectory = slash == std::string::npos ? "./" : p.modulePath.substr(0, slash + 1);
    p.moduleFileName = slash == std::string::npos ? p.modulePath : p.modulePath.substr(slash + 1);
    std::string tag = tagOf(p.moduleFileName);
    std::memcpy(p.tag, tag.data(), 3);

    const char* tmp = std::getenv("TMPDIR");
    std::string temp = realPath(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    while (temp.size() > 1 && temp.back() == '/') {
        temp.pop_back();
    }
    std::string moduleDir = p.moduleDirectory;
    if (moduleDir.size() > 1) {
        moduleDir.pop_back();
    }
    p.tempMode = moduleDir == temp;
    p.tempPath = temp == "/" ? temp : temp + "/";
}

void publishPaths(SharedState& s, const ProcessState& p) {
    copyField(s.modulePath, sizeof s.modulePath, p.modulePath);
    copyField(s.moduleDirectory, sizeof s.moduleDirectory, p.moduleDirectory);
    copyField(s.moduleFileName, sizeof s.moduleFileName, p.moduleFileName);
    copyField(s.tempPath, sizeof s.tempPath, p.tempPath);
    store(s.tempPathLength, static_cast<std::uint32_t>(p.tempPath.size()));
    store(s.tempMode, p.tempMode ? 1u : 0u);
}

void attach(SharedState& s) {
    std::string mutexName(s.channelMutexName, strnlen(s.channelMutexName, kPathChars));
    if (!mutexName.empty()) {
        int error = 0;
        setChannelMutex(openMutex(mutexName, error));
    }
    if (std::atomic_ref<std::uint32_t>(s.attachCount).fetch_add(1) == 0) {
        store(s.processTable[kOwnerProcess], static_cast<std::uint32_t>(::getpid()));
    }
}

void detach(SharedState& s) {
    if (std::atomic_ref<std::uint32_t>(s.attachCount).fetch_sub(1) == 1) {
        store(s.processTable[kOwnerProcess], kNoProcess);
    }
    setChannelMutex(nullptr);
}

// Sets up the shared block and the tag's objects. Any failure leaves the
// process on its private block.
void load(ProcessState& p) {
    p.loaderPid = ::getpid();
    findPaths(p);
    struct stat lib {};
    if (p.modulePath.empty() || ::stat(p.modulePath.c_str(), &lib) != 0) {
        return;
    }
    std::string base = runtimeBase();
    std::string dir = runtimeDirectory(base);
    struct stat rt {};
    if (!prepareRuntimeDirectory(base, dir) || ::stat(dir.c_str(), &rt) != 0) {
        return;
    }
    p.runtimeDirectory = dir;
    p.objectPrefix = objectPrefix(rt.st_dev, rt.st_ino);

    std::string fileKey = dir + "/file-" + decimal(lib.st_dev) + "-" + decimal(lib.st_ino);
    std::string tagKey = dir + "/tag-" + std::string(p.tag, 3);
    p.fileGatePath = fileKey + ".gate";
    p.tagGatePath = tagKey + ".gate";
    p.sharedBlockShmName = sharedBlockName(p.objectPrefix, lib.st_dev, lib.st_ino);

    {
        Gate gate(p.tagGatePath);
        bool alone = false;
        if (!gate.ok() || (p.tagHold = takeHold(tagKey + ".hold", alone)) < 0) {
            return;
        }
        if (alone) {
            removeTagObjects();
        }
    }

    Gate gate(p.fileGatePath);
    bool alone = false;
    if (!gate.ok() || (p.fileHold = takeHold(fileKey + ".hold", alone)) < 0) {
        return;
    }
    SharedState* block = mapSharedBlock(p.sharedBlockShmName, alone);
    if (block == nullptr) {
        ::close(p.fileHold);
        p.fileHold = -1;
        return;
    }
    gShared = block;
    p.sharedBlockMapped = true;
    p.sharedBlockReady = true;
    publishPaths(*block, p);
    attach(*block);
}

}  // namespace

void initialiseShared(SharedState& s) {
    for (auto& entry : s.processTable) {
        entry = kNoProcess;
    }
    static constexpr const char* kTemplates[kObjectNameSlots] = {
        "kvInpBuf000",  "kvOutBuf000",  "kvDskBuf000",
        "KVDevSem1000", "KVDevSem2000", "CirchdMutex000",
    };
    for (int i = 0; i < kObjectNameSlots; ++i) {
        std::strncpy(s.objectNames[i], kTemplates[i], kObjectNameChars - 1);
    }
    std::strncpy(s.devicePath, "\\\\.\\WRTdev0", sizeof s.devicePath - 1);
    initialiseDevice(s.device);
}

SharedState& shared() {
    return *gShared;
}

ProcessState& process() {
    return *gProcess;
}

namespace {

__attribute__((constructor)) void onLoad() {
    gProcess = new (std::nothrow) ProcessState;
    initialiseShared(gPrivateBlock);
    gShared = &gPrivateBlock;
    if (gProcess == nullptr) {
        std::abort();  // nothing of the library could work
    }
    load(*gProcess);
    if (!gProcess->sharedBlockMapped) {
        // Alone on a private block: the bookkeeping still runs, so the
        // owner entry and the attach count read as they would.
        publishPaths(gPrivateBlock, *gProcess);
        attach(gPrivateBlock);
    }
}

__attribute__((destructor)) void onUnload() {
    ProcessState& p = *gProcess;
    if (p.loaderPid != ::getpid()) {
        // A fork() copy that ends with exit(): it never attached and shares
        // the loader's lock descriptions, so it must not detach or remove
        // anything.
        return;
    }
    if (p.sharedBlockMapped) {
        Gate gate(p.fileGatePath);
        publishPaths(*gShared, p);
        detach(*gShared);
        bool last = dropHold(p.fileHold);
        ::munmap(gShared, kSharedBlockSize);
        if (last) {
            ::shm_unlink(p.sharedBlockShmName.c_str());
        }
    } else {
        detach(gPrivateBlock);
    }
    gShared = &gPrivateBlock;
    p.sharedBlockMapped = false;
    closeObjects();
    if (p.tagHold >= 0) {
        Gate gate(p.tagGatePath);
        if (dropHold(p.tagHold)) {
            removeTagObjects();
        }
        p.tagHold = -1;
    }
    delete gProcess;
    gProcess = nullptr;
}

}  // namespace

}  // namespace kv
