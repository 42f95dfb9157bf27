#pragma once

#include <chrono>

#include "common/clock/clock.h"

namespace clk {

/// A clock that moves only when a test says so. Steady and calendar time
/// move together.
class ManualClock final : public Clock {
  public:
    ManualClock() = default;
    /// Starts the calendar at `wall` (default: 2026-01-01 00:00:00 UTC).
    explicit ManualClock(WallTime wall) : wall_(wall) {}

    TimePoint now() const override { return now_; }
    WallTime wallTime() const override { return wall_; }

    template <typename Rep, typename Period>
    void advance(std::chrono::duration<Rep, Period> d) {
        now_ += std::chrono::duration_cast<TimePoint::duration>(d);
        wall_ += std::chrono::duration_cast<WallTime::duration>(d);
    }
    void setWallTime(WallTime wall) { wall_ = wall; }

  private:
    TimePoint now_{std::chrono::hours(1)};
    WallTime wall_{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
};

}  // namespace clk
