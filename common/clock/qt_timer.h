#pragma once

#include <QTimer>

#include "common/clock/timer.h"

namespace clk {

/// The timer port on a QTimer of the calling thread's event loop.
class QtTimer final : public Timer {
  public:
    QtTimer();
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override;
    void stop() override;
    bool active() const override { return timer_.isActive(); }
    std::chrono::milliseconds interval() const override { return interval_; }

  private:
    QTimer timer_;
    std::function<void()> tick_;
    std::chrono::milliseconds interval_{0};
};

}  // namespace clk
