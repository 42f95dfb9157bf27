#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "common/clock/timer.h"
#include "tests/support/clock/manual_clock.h"

namespace support {

/// Several timers on one manual clock, advanced together: every timer that
/// falls due fires at its due time, in time order (ties in the order the
/// timers were made), with the clock standing at that time while its handler
/// runs, so a test replays exactly the sequence of expiries one event loop
/// gives to a core with more than one timer (a 10 ms cycle and a one-second
/// repeat). A handler may start or stop any timer. For a single timer,
/// clk::ManualTimer is enough.
class ManualTimers {
  public:
    explicit ManualTimers(clk::ManualClock& clock);
    ~ManualTimers();
    ManualTimers(const ManualTimers&) = delete;
    ManualTimers& operator=(const ManualTimers&) = delete;

    /// A new timer, owned by this set.
    clk::Timer& make();

    /// Moves the clock `d` forward, firing what falls due on the way.
    void advance(std::chrono::milliseconds d);

  private:
    class ManualTimer;

    clk::ManualClock& clock_;
    std::vector<std::unique_ptr<ManualTimer>> timers_;
};

}  // namespace support
