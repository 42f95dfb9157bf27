/*
 * Each override forwards the call to the referenced inner acquisition and returns its result
 * unchanged. A test subclass can then override just the calls it wants to watch or alter and
 * inherit the rest.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/acquisition/acquisition_control.h"

namespace acq {

/// An acquisition that passes every request to `inner` unchanged: the base
/// of a test's tap, which overrides only the requests it watches.
class ForwardingAcquisition : public AcquisitionControl {
  public:
    // Only a reference is stored. The inner acquisition must outlive this object, which neither
    // copies nor owns it.
    explicit ForwardingAcquisition(AcquisitionControl& inner) : inner_(inner) {}

    Status setDeviceSelection(std::string_view s) override { return inner_.setDeviceSelection(s); }
    Result<std::string> deviceString() override { return inner_.deviceString(); }
    Result<int> channelCount() override { return inner_.channelCount(); }
    Result<double> sampleRate() override { return inner_.sampleRate(); }
    Result<std::int32_t> blockScans() override { return inner_.blockScans(); }
    Status setDeliveryMode(int mode) override { return inner_.setDeliveryMode(mode); }
    Result<std::int32_t> modelNumber() override { return inner_.modelNumber(); }
    Result<double> rangeHigh(int c) override { return inner_.rangeHigh(c); }
    Result<double> rangeLow(int c) override { return inner_.rangeLow(c); }
    Result<double> currentValue(int c) override { return inner_.currentValue(c); }
    Result<double> slope(int c) override { return inner_.slope(c); }
    Result<double> intercept(int c) override { return inner_.intercept(c); }
    Result<std::int16_t> physicalChannel(int c) override { return inner_.physicalChannel(c); }
    Result<std::string> unitName(int c) override { return inner_.unitName(c); }
    Status attach() override { return inner_.attach(); }
    Status detach() override { return inner_.detach(); }
    Status writeDigitalOutputs(std::int16_t v) override { return inner_.writeDigitalOutputs(v); }
    Result<CountBlock> newestBlockCounts() override { return inner_.newestBlockCounts(); }
    Result<ValueBlock> newestBlockValues() override { return inner_.newestBlockValues(); }
    Result<CountBlock> newestScansCounts(int n) override { return inner_.newestScansCounts(n); }
    Result<ValueBlock> newestScansValues(int n) override { return inner_.newestScansValues(n); }
    Result<std::int32_t> unreadScans() override { return inner_.unreadScans(); }
    // The listener is registered on the inner acquisition. Its callbacks therefore come straight
    // from the inner one and do not pass through this object.
    void setListener(AcquisitionListener* listener) override { inner_.setListener(listener); }

  private:
    // A reference member makes the object non-assignable, so each instance stays bound to one
    // inner acquisition.
    AcquisitionControl& inner_;
};

}  // namespace acq
