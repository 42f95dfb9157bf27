#pragma once

#include <chrono>
#include <functional>

#include "common/clock/timer.h"
#include "tests/support/clock/manual_clock.h"

namespace clk {

/// A timer on a manual clock: it fires only inside advance(), once for every
/// whole interval that passes, with the clock standing at each tick's time
/// when the handler runs. Like a real timer, a tick handler may stop or
/// restart it, and it never fires twice for one instant.
class ManualTimer final : public Timer {
  public:
    explicit ManualTimer(ManualClock& clock) : clock_(clock) {}

    void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
        interval_ =
            interval < std::chrono::milliseconds(1) ? std::chrono::milliseconds(1) : interval;
        tick_ = std::move(tick);
        active_ = true;
        due_ = clock_.now() + interval_;
    }
    void stop() override { active_ = false; }
    bool active() const override { return active_; }
    std::chrono::milliseconds interval() const override { return interval_; }

    /// Moves the clock on by `d`, firing every tick that falls due on the way.
    template <typename Rep, typename Period>
    void advance(std::chrono::duration<Rep, Period> d) {
        const Clock::TimePoint end =
            clock_.now() + std::chrono::duration_cast<Clock::TimePoint::duration>(d);
        while (active_ && due_ <= end) {
            clock_.advance(due_ - clock_.now());
            due_ += interval_;
            tick_();  // may stop or restart the timer
        }
        clock_.advance(end - clock_.now());
    }

  private:
    ManualClock& clock_;
    std::function<void()> tick_;
    std::chrono::milliseconds interval_{1};
    Clock::TimePoint due_{};
    bool active_ = false;
};

}  // namespace clk
