/*
 * Runs several timers on one shared manual clock and fires them in due-time order as the clock
 * moves forward. Each ManualTimer only stores its interval, handler, next due time and active
 * flag. advance reads those fields directly to pick the earliest due timer, steps the clock to
 * that time and then runs the handler. make hands out references to timers the set keeps until it
 * is destroyed.
 */
#include "tests/support/timer/manual_timers.h"

namespace support {

class ManualTimers::ManualTimer final : public clk::Timer {
  public:
    explicit ManualTimer(clk::ManualClock& clock) : clock_(clock) {}

    void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
        // As a real timer, no faster than once per millisecond.
        interval_ = interval.count() < 1 ? std::chrono::milliseconds(1) : interval;
        tick_ = std::move(tick);
        // The due time counts from the clock's current time, so a restart inside a handler
        // schedules from the moment that handler runs.
        due_ = clock_.now() + interval_;
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool active() const override { return active_; }
    std::chrono::milliseconds interval() const override { return interval_; }

    clk::ManualClock& clock_;
    std::function<void()> tick_;
    std::chrono::milliseconds interval_{1};
    clk::Clock::TimePoint due_{};
    bool active_ = false;
};

ManualTimers::ManualTimers(clk::ManualClock& clock) : clock_(clock) {}
ManualTimers::~ManualTimers() = default;

clk::Timer& ManualTimers::make() {
    timers_.push_back(std::make_unique<ManualTimer>(clock_));
    return *timers_.back();
}

void ManualTimers::advance(std::chrono::milliseconds d) {
    const clk::Clock::TimePoint end = clock_.now() + d;
    for (;;) {
        ManualTimer* next = nullptr;
        for (const auto& t : timers_) {
            // The strict < keeps the earlier-made timer on ties, since timers_ is in creation
            // order.
            if (t->active_ && t->due_ <= end && (next == nullptr || t->due_ < next->due_)) {
                next = t.get();
            }
        }
        if (next == nullptr) {
            break;
        }
        // A timer left overdue, because the clock was advanced directly, fires at the current
        // time; the clock is never moved back.
        if (next->due_ > clock_.now()) {
            clock_.advance(next->due_ - clock_.now());
        }
        // The timer is rescheduled before its handler runs, so a stop or start inside the handler
        // overrides it. For example, a 1 ms timer with d = 3 ms fires three times.
        next->due_ += next->interval_;
        const auto tick = next->tick_;  // the handler may restart its timer
        if (tick) {
            tick();
        }
    }
    if (end > clock_.now()) {
        clock_.advance(end - clock_.now());
    }
}

}  // namespace support
