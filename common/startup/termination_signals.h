#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace startup {

/// Turns SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C, a closed
/// terminal) into a call of `handler` on the thread that runs the event loop,
/// so that a program ends through its own path instead of being cut off.
/// The signal handler only writes the signal's number to a pipe that a
/// socket notifier watches; nothing else happens inside it.
///
/// A second signal while the first is still being handled ends the program
/// at once with the signal's default action, so that a close that hangs
/// never keeps it alive. One object at a time per process; the previous
/// signal actions come back when it goes.
class TerminationSignals {
  public:
    explicit TerminationSignals(std::function<void(int signal)> handler);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    /// False when the pipe or the signal actions could not be set up; the
    /// signals then keep their default action.
    bool watching() const { return watching_; }

  private:
    void readPipe();

    std::function<void(int)> handler_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool watching_ = false;
};

}  // namespace startup
