#pragma once

#include <QObject>
#include <QTimer>

#include "platform/acquisition/sim_control.h"

namespace acqsim {

/// Drives the built-in simulation from the window's event loop, so that its
/// events reach the tool on the window's thread. Ticks several times per
/// block period; the simulation itself decides from the clock which blocks
/// are due, so a late or early timer never changes the data.
///
/// In a tool's main.cpp:
///
///     clk::SteadyClock clock;
///     acqsim::SimControl acquisition(acqsim::settingsResolver(clock));
///     acqsim::QtPump pump(acquisition);
///     ... the core loads and puts the device selection ...
///     pump.start();  // after the selection: the period is the selected one
class QtPump : public QObject {
    Q_OBJECT

  public:
    explicit QtPump(SimControl& control, QObject* parent = nullptr);

    void start();
    void stop();

  private:
    void onTimeout();

    SimControl& control_;
    QTimer timer_;
};

}  // namespace acqsim
