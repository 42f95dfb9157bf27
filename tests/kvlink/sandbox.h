// A private installation of kvlink for one test: a copy of the library under
// its own instance tag (so named objects never meet another test's), the
// companion stand-ins under that tag's names, and its own runtime directory.
// Processes that load the library are started with exec (Probe), never as
// fork() copies of a process that has it loaded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "kvlink/src/state.h"

namespace kvtest {

struct SandboxOptions {
    bool companions = true;         ///< copy the stand-ins beside the library
    bool libraryInTemp = false;     ///< place the library in the TMPDIR given to it
    bool systemCompanions = false;  ///< the stand-ins under their template names in the
                                    ///< program directory ($LUMBEX_SYSTEM_DIR)
};

class Sandbox {
  public:
    /// `tag`: three characters; the library is saved as kv<tag>.so.
    explicit Sandbox(const std::string& tag, SandboxOptions options = {});
    /// Gives the programs started from here (companions that are ending) a
    /// few seconds to unload the library themselves, which removes the shared
    /// block and the tag's objects; ends what still runs then (a companion a
    /// failed test left waiting for its hand-shake), unloads this process's
    /// copies and removes whatever objects of the runtime directory a killed
    /// process could not.
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::string root() const { return root_; }
    std::string binDir() const { return bin_; }
    std::string tempDir() const { return temp_; }
    std::string systemDir() const { return system_; }
    /// Where the library keeps its lock files and the stand-ins their records.
    std::string recordDir() const;
    /// Another copy of the library (a separate file) in the library's directory.
    std::string copyLibrary(const std::string& fileName) const;
    std::string libraryPath() const { return library_; }

    /// Loads a library into this test process; unloaded by the destructor.
    void* load(const std::string& path, int flags = 0);
    void* load() { return load(library_); }
    template <typename F>
    F fn(void* handle, const char* name) const {
        return reinterpret_cast<F>(symbol(handle, name));
    }

    /// The shared block of a library file, mapped read-write without loading
    /// the library. Valid until the sandbox ends, even after the last process
    /// unloaded the library.
    kv::SharedState* block(const std::string& libraryPath);
    kv::SharedState* block() { return block(library_); }
    /// True while the shared block of `libraryPath` exists in shared memory.
    bool blockExists(const std::string& libraryPath) const;
    /// Names (without the leading '/') of the shared-memory objects of this
    /// sandbox's runtime directory: every block and tagged object the copies
    /// of the library created from here.
    std::vector<std::string> objectsLeft() const;
    /// Processes still running a program from below the sandbox's root.
    std::vector<pid_t> programsRunning() const;

  private:
    void* symbol(void* handle, const char* name) const;
    std::string blockName(const std::string& libraryPath) const;
    std::string objectPrefix() const;

    std::string root_, bin_, temp_, system_, run_, library_;
    std::vector<void*> loaded_;
    std::vector<void*> mapped_;
};

/// A process running kvlink_probe on one library.
class Probe {
  public:
    explicit Probe(const std::string& libraryPath);
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    pid_t pid() const { return pid_; }
    /// Sends a command and returns its reply line ("" after 10 s without one).
    std::string run(const std::string& command);
    /// Sends a command without waiting for the reply.
    void send(const std::string& command);
    /// The next reply, or "" when none arrives within `ms` milliseconds.
    std::string reply(int ms = 10000);
    /// Unloads the library and waits for the process to end.
    void exit();
    /// Kills the process with SIGKILL and reaps it.
    void kill();

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

/// Waits until every process of `pids` has ended (gone, or a zombie whose
/// files are closed), at most until `deadline`; true when all have. A number
/// taken by a later process does not count as the one that ended.
bool waitForEnd(const std::vector<pid_t>& pids, std::chrono::steady_clock::time_point deadline);

/// Reads a companion record (key=value lines) into one string per key; empty
/// when the file does not exist.
std::string recordValue(const std::string& path, const std::string& key);
/// Waits up to 10 s for a record whose state is `state`.
bool waitForRecord(const std::string& path, const std::string& state);
std::string readFile(const std::string& path);

}  // namespace kvtest
