#pragma once

#include <functional>
#include <utility>

#include "common/acquisition/acquisition_control.h"

namespace recording {

/// Passes the acquisition's events to a tool's core and then runs `after`
/// (a window redraws there). The core is looked up at each event, so the
/// relay can be registered before the core exists; events before then only
/// run `after`.
class ListenerRelay final : public acq::AcquisitionListener {
  public:
    ListenerRelay(std::function<acq::AcquisitionListener*()> target, std::function<void()> after)
        : target_(std::move(target)), after_(std::move(after)) {}

    void onNewData() override { relay(&acq::AcquisitionListener::onNewData); }
    void onDataOverrun() override { relay(&acq::AcquisitionListener::onDataOverrun); }
    void onAcquisitionStopped() override { relay(&acq::AcquisitionListener::onAcquisitionStopped); }
    void onServerClosed() override { relay(&acq::AcquisitionListener::onServerClosed); }

  private:
    void relay(void (acq::AcquisitionListener::*event)()) {
        if (acq::AcquisitionListener* target = target_()) {
            (target->*event)();
        }
        after_();
    }

    std::function<acq::AcquisitionListener*()> target_;
    std::function<void()> after_;
};

}  // namespace recording
