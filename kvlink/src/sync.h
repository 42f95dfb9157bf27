// The named synchronisation objects of an instance tag: binary semaphores and
// robust recursive mutexes, each in its own shared-memory object named after
// the tag, shared by every process that loads a library file with that tag.
//
// The semaphores are a count (0 or 1) with a shared futex; the mutexes are
// process-shared, robust, recursive pthread mutexes. A mutex whose holder died
// is taken over by the next waiter, made consistent, and that wait reports
// kWaitAbandoned.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

/// Wait results, as the acquisition server expects them.
inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kWaitAbandoned = 0x80;
/// Failure codes of the wait and release exports, the platform's own: no
/// object behind the handle, and a mutex released by a thread that does not
/// hold it. Other failures report their errno value.
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorNotOwner = 288;

/// A binary semaphore (initial 0, maximum 1) in shared memory.
struct NamedSemaphore;
/// A robust, recursive, process-shared mutex in shared memory.
struct NamedMutex;

/// Creates the semaphore `name` of this library's tag with count 0, or opens
/// it when it exists. Returns null and sets `error` (an errno value) on
/// failure. The mapping stays valid until the library is unloaded.
NamedSemaphore* createSemaphore(const std::string& name, int& error);
/// Creates the mutex `name`, or opens it when it exists; when `owned` the
/// calling thread then holds it.
NamedMutex* createMutex(const std::string& name, bool owned, int& error);
/// Opens an existing object of this tag; null (and `error`) when there is none.
NamedSemaphore* openSemaphore(const std::string& name, int& error);
NamedMutex* openMutex(const std::string& name, int& error);

/// Waits without time limit. 0 when taken, else an errno value.
std::uint32_t wait(NamedSemaphore* s);
/// Adds one unless the count is already 1. False when it was.
bool release(NamedSemaphore* s);
/// Takes the semaphore when it is signalled, without waiting; true when taken.
bool tryWait(NamedSemaphore* s);
/// Waits at most `timeoutMs` milliseconds. 0 when taken, ETIMEDOUT when the
/// time passed first, else an errno value.
std::uint32_t waitFor(NamedSemaphore* s, int timeoutMs);

/// Takes the work back from the scan companion: waits for device semaphore 2,
/// its acknowledgement, for as long as the companion runs. A companion that
/// has ended (killed, crashed) can never answer: then the wait ends, a go
/// signal it left untaken on device semaphore 1 is withdrawn so that the next
/// companion does not mistake it for its own, and the caller finishes its
/// steps as if acknowledged (what the companion was to stop has stopped).
/// Without a companion started by this library (none in the process table)
/// the wait has no limit, as the export's.
/// True when the companion acknowledged, false when it was gone.
bool takeBackFromScanCompanion();

/// Waits without time limit. kWaitObject0, kWaitAbandoned after taking the
/// mutex over from a holder that died, else an errno value.
std::uint32_t wait(NamedMutex* m);
/// Releases one level of ownership. 0 on success, else an errno value
/// (EPERM when the calling thread does not hold it).
int release(NamedMutex* m);

/// The semaphore or mutex behind a handle slot of the shared block, opened in
/// this process on first use. Null and EBADF when the slot holds no object.
NamedSemaphore* semaphoreForHandle(int slot, int& error);
NamedMutex* mutexForHandle(int slot, int& error);

/// Records `name` as the object of a handle slot in the shared block.
void setHandle(int slot, const std::string& name);

/// The channel mutex handle of this process: opened at load when the shared
/// block names one, set by ExecKVScan45, null when invalid.
NamedMutex* channelMutex();
void setChannelMutex(NamedMutex* m);

/// Shared-memory name of a named object of this library's tag.
std::string objectShmName(const std::string& name);

/// Removes every named object of this library's tag. Called at load by the
/// first holder of the tag, so nothing stale from a crashed run survives.
void removeTagObjects();
/// Forgets this process's mappings of named objects (at unload).
void closeObjects();

}  // namespace kv

// The channel mutex is taken and released through its exports,
// WaitForCirchdMutex() and ReleaseCirchdMutex(), declared in export.h.
#include "kvlink/src/export.h"
