#pragma once

#include <chrono>

namespace clk {

/// The time source of the suite's cores. Cores never read a system clock
/// directly: production hands them a SteadyClock, tests a manual clock they
/// advance by hand, so that every timing decision can be replayed exactly.
class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using WallTime = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;

    /// Monotonic time, for measuring intervals; never jumps backwards.
    virtual TimePoint now() const = 0;
    /// Calendar time, for time stamps that people read (logs, file names).
    virtual WallTime wallTime() const = 0;
};

/// The production clock: the process's steady clock and the system's calendar clock.
class SteadyClock final : public Clock {
  public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallTime() const override { return std::chrono::system_clock::now(); }
};

}  // namespace clk
