#pragma once

// A running simulated device for tests: a private runtime directory (set as
// LUMBEX_RUNTIME_DIR in this process, so every child and the library find the
// device there) and kvdevsim started in it as a child process, with its log
// and trace in the same directory. The destructor stops the device and
// removes the directory.

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class RunningDevice {
  public:
    /// Starts `kvdevsim <deviceNumber> --log ... --trace ... <options>` and
    /// waits until its socket accepts connections. Throws std::runtime_error
    /// when it does not come up.
    explicit RunningDevice(unsigned deviceNumber, std::vector<std::string> options = {});
    ~RunningDevice();
    RunningDevice(const RunningDevice&) = delete;
    RunningDevice& operator=(const RunningDevice&) = delete;

    const std::string& runtimeDir() const { return dir_; }
    std::string socketPath() const;
    /// The device's log: one line per executed device command.
    std::vector<std::string> logLines() const;
    /// The device's trace: one line per driver request.
    std::vector<std::string> traceLines() const;

    /// Ends the device at once (SIGKILL) and reaps it; later requests fail.
    void kill();
    /// Starts the device again in the same directory, under the same socket
    /// (killing it first if it runs).
    void startAgain();
    /// Sends `sig` to the device (SIGSTOP, SIGCONT).
    void signal(int sig);
    /// Stops the device (SIGTERM) and returns its exit status as waitpid gives it.
    int stop();

  private:
    void start();
    unsigned number_;
    std::vector<std::string> args_;
    std::string dir_;
    pid_t pid_ = -1;
};

/// Runs kvdevsim with `args` to its end and returns its exit code (the device
/// must refuse to start for this to return).
int runKvdevsim(const std::vector<std::string>& args);

/// Reads a text file into lines.
std::vector<std::string> readLines(const std::string& path);

/// Names (without the leading '/') of the shared-memory objects whose names
/// begin with `prefix` (kvlink's objects of one runtime directory, or of one
/// tag of it).
std::vector<std::string> sharedMemoryObjects(const std::string& prefix);
/// The same once `prefix`'s objects are gone, waiting up to `seconds` for the
/// processes that are ending to remove them (a ceiling, not a timing check).
std::vector<std::string> sharedMemoryObjectsOnceGone(const std::string& prefix, int seconds = 60);

}  // namespace testsupport
