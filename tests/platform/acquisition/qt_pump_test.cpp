#include "platform/acquisition/qt_pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <thread>

namespace {

// The pump ticks the simulation from the event loop: blocks arrive, in
// order, on the thread that runs the loop.
TEST(QtPump, DeliversBlocksOnTheEventLoopThread) {
    int argc = 1;
    char name[] = "acqsim_qt_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    clk::SteadyClock clock;
    acqsim::Config config;
    config.channels = {acqsim::defaultChannel(0)};
    config.blockPeriodMs = 10.0;
    acqsim::SimControl control(acqsim::Simulation::create(config, clock));

    struct Listener : acq::AcquisitionListener {
        acq::AcquisitionControl* control = nullptr;
        std::thread::id thread;
        int blocks = 0;
        bool sameThread = true;
        void onNewData() override {
            sameThread = sameThread && std::this_thread::get_id() == thread;
            auto b = control->newestBlockCounts();
            blocks += b && b->scans() == 10 ? 1 : 0;
        }
    } listener;
    listener.control = &control;
    listener.thread = std::this_thread::get_id();
    control.setListener(&listener);
    ASSERT_TRUE(control.setDeliveryMode(1));
    ASSERT_TRUE(control.attach());

    acqsim::QtPump pump(control);
    pump.start();
    // Not a timing check: the deadline only keeps a broken pump from hanging.
    const QDeadlineTimer deadline(20000);
    while (listener.blocks < 3 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    pump.stop();
    EXPECT_GE(listener.blocks, 3);
    EXPECT_TRUE(listener.sameThread);
}

}  // namespace
