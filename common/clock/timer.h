#pragma once

#include <chrono>
#include <functional>

namespace clk {

/// A repeating timer on the window's thread, the port through which cores
/// run periodic work. Production hands them a Qt timer, tests a manual timer
/// that fires only when the test moves its manual clock.
class Timer {
  public:
    virtual ~Timer() = default;

    /// Calls `tick` every `interval` (at least 1 ms) until stop(); a running
    /// timer is restarted with the new interval and handler.
    virtual void start(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    /// No further ticks. Stopping a stopped timer is harmless.
    virtual void stop() = 0;
    virtual bool active() const = 0;
    virtual std::chrono::milliseconds interval() const = 0;
};

}  // namespace clk
