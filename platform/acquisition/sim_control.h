#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/clock/clock.h"
#include "platform/acquisition/device_selection.h"
#include "platform/acquisition/simulation.h"

namespace acqsim {

/// Finds the simulation a device selection names.
using Resolver =
    std::function<acq::Result<std::shared_ptr<Simulation>>(std::string_view selection)>;

/// The resolver of the built-in acquisition: the selection names a
/// configuration file of the settings directory (configFileFor); each file is
/// loaded once and its simulation shared by every control that selects it.
Resolver settingsResolver(const clk::Clock& clock);

/// One tool's acquisition control in front of a simulation.
///
/// Its device string is "<DeviceString>@<selection>" (device_selection.h);
/// a control bound to one simulation reports the DeviceString alone.
///
/// The new-data event arrives from inside Simulation::tick(), once per block
/// while attached with delivery mode 1. Each control keeps its own read
/// position: a newest-block read returns the scans produced since this
/// control's previous one (or since attach). A control that leaves more than
/// a ring's worth of scans unread gets "data overrun" (in mode 1) and
/// continues with the newest block; the unread scans are lost. A newest-N
/// read counts every scan produced so far as read.
class SimControl final : public acq::AcquisitionControl, private Consumer {
  public:
    /// Selections go through `resolver`; until one is put, the first request
    /// that needs the acquisition resolves the empty selection.
    explicit SimControl(Resolver resolver);
    /// Bound to one simulation; every selection selects it.
    explicit SimControl(std::shared_ptr<Simulation> simulation);
    ~SimControl() override;
    SimControl(const SimControl&) = delete;
    SimControl& operator=(const SimControl&) = delete;

    /// The simulation behind the control, resolving the default selection
    /// when none was put; nullptr when it cannot be resolved.
    Simulation* simulation();

    acq::Status setDeviceSelection(std::string_view selection) override;
    acq::Result<std::string> deviceString() override;
    acq::Result<int> channelCount() override;
    acq::Result<double> sampleRate() override;
    acq::Result<std::int32_t> blockScans() override;
    acq::Status setDeliveryMode(int mode) override;
    acq::Result<std::int32_t> modelNumber() override;
    acq::Result<double> rangeHigh(int channel) override;
    acq::Result<double> rangeLow(int channel) override;
    acq::Result<double> currentValue(int channel) override;
    acq::Result<double> slope(int channel) override;
    acq::Result<double> intercept(int channel) override;
    acq::Result<std::int16_t> physicalChannel(int channel) override;
    acq::Result<std::string> unitName(int channel) override;
    acq::Status attach() override;
    acq::Status detach() override;
    acq::Status writeDigitalOutputs(std::int16_t value) override;
    acq::Result<acq::CountBlock> newestBlockCounts() override;
    acq::Result<acq::ValueBlock> newestBlockValues() override;
    acq::Result<acq::CountBlock> newestScansCounts(int count) override;
    acq::Result<acq::ValueBlock> newestScansValues(int count) override;
    acq::Result<std::int32_t> unreadScans() override;
    void setListener(acq::AcquisitionListener* listener) override { listener_ = listener; }

    bool attached() const { return attached_; }
    int deliveryMode() const { return mode_; }

  private:
    void blockProduced(std::uint64_t produced) override;
    void acquisitionStopped() override;
    void acquisitionRunning() override;
    void serverClosed() override;

    void bind(std::shared_ptr<Simulation> simulation);
    /// The simulation when it is usable, else the reason it is not.
    acq::Result<Simulation*> open();
    acq::Result<const ChannelConfig*> channel(int index);

    Resolver resolver_;
    // The selection in its canonical form, reported after the name in the
    // device string so that the string selects the same acquisition again.
    std::string target_ = parseDeviceSelection("").target();
    std::shared_ptr<Simulation> simulation_;
    acq::AcquisitionListener* listener_ = nullptr;
    bool attached_ = false;
    int mode_ = 0;
    std::uint64_t readPosition_ = 0;
    // Lets an event handler destroy this control: after each handler we
    // check it before touching a member again.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace acqsim
