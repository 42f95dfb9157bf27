#pragma once

// Programs started as child processes for tests of the acquisition server and
// its tools: their standard output and error read line by line, their standard input
// written to, signals sent, and every one killed and reaped at the end.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class Child {
  public:
    /// Starts argv[0] with argv (no shell) and the process's environment.
    explicit Child(std::vector<std::string> argv);
    /// Kills the child if it still runs (SIGKILL) and reaps it.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    /// The next line of its output; nothing when it ended or `timeoutMs`
    /// passed first (a ceiling against a hang, not a timing check).
    std::optional<std::string> line(int timeoutMs = 60000);
    /// Reads lines until one starts with `prefix` and returns it; nothing at
    /// the end of the output or the ceiling. Every line read is kept.
    std::optional<std::string> waitFor(std::string_view prefix, int timeoutMs = 60000);
    /// Every line read so far.
    const std::vector<std::string>& lines() const { return lines_; }

    /// Writes `text` to its standard input.
    void send(std::string_view text);
    void signal(int sig);
    /// Waits for its end (within the ceiling) and returns the exit status as
    /// waitpid gives it; -1 when it did not end.
    int wait(int timeoutMs = 60000);

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
    bool reaped_ = false;
    int status_ = -1;
};

/// A private runtime directory (LUMBEX_RUNTIME_DIR, where the servers' sockets
/// live) and settings directory (LUMBEX_CONFIG_DIR) set in this process for
/// its lifetime, so that children find the same ones; both are removed after.
class AcqServerRig {
  public:
    AcqServerRig();
    ~AcqServerRig();
    AcqServerRig(const AcqServerRig&) = delete;
    AcqServerRig& operator=(const AcqServerRig&) = delete;

    const std::filesystem::path& runtimeDir() const { return runtime_; }
    const std::filesystem::path& settingsDir() const { return settings_; }

    /// Starts `acqserver --headless -d<device> <options>` and waits for its
    /// "ready" line; a server that does not come up fails the test.
    std::unique_ptr<Child> startServer(int device, std::vector<std::string> options = {});
    /// The path of the acqserver program.
    static std::string serverProgram();

    /// Every file left in the runtime directory's server folder.
    std::vector<std::string> leftovers() const;

  private:
    std::filesystem::path runtime_;
    std::filesystem::path settings_;
};

}  // namespace support
