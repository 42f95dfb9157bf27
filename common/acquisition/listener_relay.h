#pragma once

#include <functional>
#include <utility>

#include "common/acquisition/acquisition_control.h"

namespace acq {

/// Passes each of the acquisition's events to a tool's core and then runs
/// `after` (a window redraws there). The core is looked up at each event, so
/// the relay can be made before the core exists; events before then only
/// run `after`.
class ListenerRelay final : public AcquisitionListener {
  public:
    ListenerRelay(std::function<AcquisitionListener*()> target, std::function<void()> after)
        : target_(std::move(target)), after_(std::move(after)) {}

    void onNewData() override { relay(&AcquisitionListener::onNewData); }
    void onDataOverrun() override { relay(&AcquisitionListener::onDataOverrun); }
    void onAcquisitionStopped() override { relay(&AcquisitionListener::onAcquisitionStopped); }
    void onAcquisitionRunning() override { relay(&AcquisitionListener::onAcquisitionRunning); }
    void onServerClosed() override { relay(&AcquisitionListener::onServerClosed); }

  private:
    void relay(void (AcquisitionListener::*event)()) {
        if (AcquisitionListener* target = target_()) {
            (target->*event)();
        }
        after_();
    }

    std::function<AcquisitionListener*()> target_;
    std::function<void()> after_;
};

}  // namespace acq
