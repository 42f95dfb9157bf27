/*
 * Ticks the selected simulation, if one is selected, from a precise Qt timer on the event loop.
 */
#include "platform/acquisition/qt_pump.h"

#include <algorithm>
#include <cmath>

namespace acqsim {

QtPump::QtPump(SimControl& control, QObject* parent) : QObject(parent), control_(control) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &QtPump::onTimeout);
}

void QtPump::start() {
    double period = 50.0;
    if (Simulation* s = control_.simulation()) {
        period = s->config().blockPeriodMs;
    }
    // A 50 ms period gives 10 ms ticks, and 50 ms is also used when nothing is selected; the
    // interval stays within 1 to 20 ms.
    timer_.start(static_cast<int>(std::clamp(std::floor(period / 5.0), 1.0, 20.0)));
}

void QtPump::stop() {
    timer_.stop();
}

void QtPump::onTimeout() {
    if (Simulation* s = control_.simulation()) {
        s->tick();
    }
}

}  // namespace acqsim
