#include "common/clock/qt_timer.h"

#include <algorithm>

namespace clk {

QtTimer::QtTimer() {
    // Short polling intervals must keep their period: a coarse timer may be
    // off by 5 % and would turn 1 ms into a few.
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (tick_) {
            tick_();
        }
    });
}

void QtTimer::start(std::chrono::milliseconds interval, std::function<void()> tick) {
    interval_ = std::max(interval, std::chrono::milliseconds(1));
    tick_ = std::move(tick);
    timer_.start(interval_);
}

void QtTimer::stop() {
    timer_.stop();
}

}  // namespace clk
