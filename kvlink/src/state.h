// The library's state: the 16 KiB block that every process loading the same
// library file shares, and the state each process keeps for itself.
//
// The shared block lives in POSIX shared memory named after the library
// file's identity (device and inode) and the runtime directory; it starts from
// the contents set by initialiseShared() whenever no process has the file
// loaded. Fields that another process may change while this one polls them are
// read and written through load()/store() (std::atomic_ref), never as plain
// accesses.
//
// Other parts of the library add their shared fields to SharedFields (the
// padding shrinks by itself; keep the static_asserts true) and their initial
// values to initialiseShared().
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "kvlink/src/device_state.h"
#include "kvlink/src/header_state.h"
#include "kvlink/src/rings.h"

namespace kv {

inline constexpr std::size_t kSharedBlockSize = 16384;
/// Characters of a path field, terminating zero included.
inline constexpr std::size_t kPathChars = 260;
/// A process-table entry with no process.
inline constexpr std::uint32_t kNoProcess = 0xFFFFFFFF;

/// Entries of the process table.
enum ProcessEntry : int {
    kOwnerProcess = 0,
    kScanCompanion = 1,
    kCompressorCompanion = 2,
    kDiskCompanion = 3,
};

/// The six object handles kept in the shared block.
enum HandleSlot : int {
    kDiskSemaphore = 0,
    kDiskMutex = 1,
    kCompressorSemaphore1 = 2,
    kCompressorSemaphore2 = 3,
    kDeviceSemaphore1 = 4,
    kDeviceSemaphore2 = 5,
    kHandleSlots = 6,
};

/// The object-name templates, completed with the instance tag at open.
enum ObjectNameSlot : int {
    kInputBufferName = 0,   ///< "kvInpBuf000"
    kOutputBufferName = 1,  ///< "kvOutBuf000"
    kDiskBufferName = 2,    ///< "kvDskBuf000"
    kDeviceSem1Name = 3,    ///< "KVDevSem1000"
    kDeviceSem2Name = 4,    ///< "KVDevSem2000"
    kChannelMutexName = 5,  ///< "CirchdMutex000"
    kObjectNameSlots = 6,
};
inline constexpr std::size_t kObjectNameChars = 32;
/// Longest name of a named object, terminating zero included.
inline constexpr std::size_t kHandleNameChars = 128;

/// A staging list of the command channel: the write index, then the count
/// word directly before the entries, so that count and entries go to the
/// device as one block.
template <std::size_t N>
struct StagingList {
    std::uint16_t writeIndex;
    std::uint16_t count;
    std::uint16_t entries[N];
};

/// A reply block read from the device once and kept until close.
struct CachedReply {
    std::uint32_t valid;
    std::uint8_t bytes[16];
};

/// The 8-byte trigger and mode block sent with device command 113.
struct ModeBlock {
    std::uint8_t triggerChannel;
    std::uint8_t levelStep;
    std::uint16_t triggerCondition;
    std::uint16_t triggerLength1;
    std::uint16_t triggerLength2;
};

/// The 4-byte buffer-mode block sent with device command 28.
struct BufferModeBlock {
    std::uint8_t mode;
    std::uint8_t unused;
    std::uint16_t length;
};

/// The fields of the shared block; SharedState pads them to 16 KiB.
struct SharedFields {
    // --- Load bookkeeping, paths, named objects and companions ---
    std::uint32_t attachCount;            ///< processes that have the library loaded
    std::uint32_t processTable[4];        ///< see ProcessEntry; kNoProcess when empty
    char modulePath[kPathChars];          ///< full path of the library file
    char moduleDirectory[kPathChars];     ///< its directory, with a trailing '/'
    char moduleFileName[kPathChars];      ///< its file name
    char tempPath[kPathChars];            ///< the temporary directory, trailing '/'
    std::uint32_t tempPathLength;         ///< length of tempPath, '/' included
    std::uint32_t tempMode;               ///< 1 when loaded from the temporary directory
    char scratchPath[kPathChars + 1];     ///< source path of the last companion copy
    std::uint32_t affinityMask;           ///< single-processor mask chosen at open
    std::uint32_t handles[kHandleSlots];  ///< nonzero once the object exists
    std::uint32_t diskLauncherThread;     ///< thread id of the caller of ExecLbxDsk32
    char channelMutexName[kPathChars];    ///< set by ExecKVScan45
    char objectNames[kObjectNameSlots][kObjectNameChars];  ///< see ObjectNameSlot
    /// The name each handle stands for, so that every process of this
    /// library file (the companions included) can reach the object.
    char handleNames[kHandleSlots][kHandleNameChars];
    /// The start time of each companion in the process table (see
    /// liveness.h): with the process id, who it is even after its id has
    /// been reused; 0 when unknown.
    std::uint64_t companionStart[4];

    // --- Device command channel ---
    char devicePath[16];                  ///< "\\.\WRTdev" and the device number
    StagingList<256> list1;               ///< input configuration words (command 7)
    StagingList<256> list2;               ///< second input words (command 16)
    StagingList<16> list3;                ///< output words (command 8)
    StagingList<16> list4;                ///< second output words (command 17)
    CachedReply infoBlock;                ///< device command 109
    CachedReply muxTable;                 ///< device command 31
    std::uint8_t statusBlock[10];         ///< device command 18; byte 8 the trigger state
    std::uint8_t outputBlock[12];         ///< device command 33
    std::uint16_t commandResult;          ///< reply word of commands 4 and 6
    std::uint32_t digitalOutputSelector;  ///< from the mux table
    ModeBlock modeBlock;                  ///< trigger and mode
    BufferModeBlock bufferMode;           ///< buffer mode and length
    std::uint8_t bufferModeReply[4];      ///< reply to command 28

    // --- Scanning state read by the command channel ---
    std::int32_t scanningState;     ///< 2 while a buffered scan starts
    std::uint32_t applicationScan;  ///< application scan flag
    std::uint16_t inputScanSize;    ///< samples in use, 0 when none
    std::uint16_t outputScanSize;   ///< samples in use, 0 when none
    std::uint32_t inputScanning;    ///< input scanning flag
    std::uint32_t outputScanning;   ///< output scanning flag

    // --- Open device and scan configuration ---
    DeviceFields device;

    // --- Acquisition header, messages, output FIFO and shared settings ---
    HeaderFields header;

    // --- Sample rings and their positions ---
    RingFields rings;
};

/// The block every process that loads one library file shares.
struct SharedState : SharedFields {
    /// Room for the remaining device, buffer and header state.
    std::uint8_t reserved[kSharedBlockSize - sizeof(SharedFields)];
};

static_assert(sizeof(SharedState) == kSharedBlockSize, "the shared block is exactly 16 KiB");
static_assert(sizeof(SharedState::reserved) >= 1024,
              "keep room for the remaining buffer and scanning fields");
static_assert(alignof(SharedState) <= 8);
static_assert(std::is_trivially_copyable_v<SharedState>);

/// Puts a freshly created block into its initial contents (the block is
/// zero-filled already).
void initialiseShared(SharedState& s);

/// Atomic access to a field that other processes change or poll.
template <typename T>
T load(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_acquire);
}
template <typename T>
void store(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

/// The shared block of the library file this copy of the library was loaded
/// from. Always usable: when shared memory cannot be set up the process gets
/// a private block in its initial contents, so the exports fail cleanly
/// instead of crashing.
SharedState& shared();

/// Last-error slots of the waits, one per family of objects.
enum LastErrorSlot : int {
    kDeviceSem1Error = 0,      ///< device semaphore 1 waits
    kMutexError = 1,           ///< channel mutex and disk mutex
    kDeviceSem2Error = 2,      ///< device semaphore 2 waits
    kDiskCompressorError = 3,  ///< disk and compressor semaphore waits
    kLastErrorSlots = 4,
};

struct NamedMutex;  // sync.h

/// A named object mapped into this process.
struct ObjectMapping {
    std::string shmName;
    void* address;
    std::uint32_t kind;
};

/// What each process keeps for itself.
struct ProcessState {
    /// Where this copy was loaded from, as this process sees it.
    std::string modulePath;
    std::string moduleDirectory;  ///< trailing '/'
    std::string moduleFileName;
    std::string tempPath;  ///< trailing '/'
    bool tempMode = false;
    /// The three characters at positions 3 to 5 of the file name.
    char tag[4] = {'0', '0', '0', '\0'};

    /// This process's directory for lock files and companion records:
    /// <runtime directory>/kvlink-<uid>.
    std::string runtimeDirectory;
    /// Prefix of every shared-memory name of this library file and tag; it
    /// includes the user and the runtime directory's identity.
    std::string objectPrefix;
    /// The gate lock file that serialises creating and removing this tag's
    /// named objects.
    std::string tagGatePath;
    /// False when shared memory could not be set up (private block in use).
    bool sharedBlockReady = false;

    /// The device handle; -1 until opened.
    std::atomic<int> deviceHandle{-1};
    /// This process's handle to the channel mutex; null is the invalid handle.
    std::atomic<NamedMutex*> channelMutex{nullptr};
    /// The last-error slots of the waits.
    std::atomic<std::uint32_t> lastError[kLastErrorSlots] = {};
    /// Process id of the last companion launch.
    std::atomic<std::int32_t> lastLaunchPid{0};

    // Load bookkeeping and the named objects mapped here. Everything the
    // library keeps per process lives in this object, which the unload
    // destroys itself: the unload runs after the process's static
    // destructors, so globals with destructors would already be gone.
    int loaderPid = 0;  ///< the process that loaded the library
    std::string fileGatePath;
    std::string sharedBlockShmName;
    int fileHold = -1;
    int tagHold = -1;
    bool sharedBlockMapped = false;
    std::mutex mappingsLock;
    std::vector<ObjectMapping> mappings;
};

/// This process's state for this copy of the library.
ProcessState& process();

}  // namespace kv
