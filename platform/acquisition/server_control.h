#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "platform/acquisition/shared_ring.h"

namespace acqlink {

/// One tool's acquisition control in front of an acquisition server
/// (server_protocol.h): every request is answered from the shared ring, so
/// the tool never waits for the server.
///
/// Events arrive from service(), which the tool calls when eventFd() is
/// readable (the Qt pump of choose.h does it from the event loop): one
/// new-data event per block while attached in mode 1, data overrun first
/// when this tool's reader has fallen further behind than the ring holds,
/// acquisition stopped, acquisition running when it scans again after a
/// stop, and server closed once the server's end of the
/// connection is gone (a normal end as well as SIGKILL).
///
/// Like the built-in simulation, each control keeps its own read position: a
/// newest-block read returns the scans of the blocks delivered since the
/// previous read (in mode 1, up to the block of the current event). A read
/// the writer laps while it copies returns only the scans that stayed whole,
/// and the next event is an overrun.
class ServerControl final : public acq::AcquisitionControl {
  public:
    /// Connects to the server of `device`; nothing when none runs, it is
    /// not this user's, or it does not answer within `timeoutMs` (a server
    /// still starting or stopped). `error` says why; `found` (when given)
    /// tells whether something stood where the server's socket belongs (a
    /// server that could not be attached, as against none at all).
    static std::unique_ptr<ServerControl> connect(int device, std::string& error,
                                                  int timeoutMs = 3000, bool* found = nullptr);
    ~ServerControl() override;
    ServerControl(const ServerControl&) = delete;
    ServerControl& operator=(const ServerControl&) = delete;

    int device() const { return device_; }
    /// Readable when the server has said something (or gone).
    int eventFd() const { return socket_; }
    /// Reads what the server said and raises the events it calls for.
    void service();
    bool closed() const { return closed_; }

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

  private:
    ServerControl() = default;
    acq::Status usable() const;
    acq::Result<const ChannelEntry*> channel(int index) const;
    std::vector<acq::Scale> scales() const;
    void publish();
    void close();
    /// Raises the events of the queued blocks; false when the control was
    /// destroyed by a handler.
    bool deliver();

    int device_ = 0;
    int socket_ = -1;
    std::unique_ptr<RingReader> ring_;
    std::unique_ptr<SlotPage> page_;
    acq::AcquisitionListener* listener_ = nullptr;
    bool attached_ = false;
    int mode_ = 0;
    bool closed_ = false;
    bool overrunPending_ = false;
    std::uint64_t readPosition_ = 0;
    std::uint64_t delivered_ = 0;  // in mode 1: the end of the block of the latest event
    std::deque<std::uint64_t> blocks_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace acqlink
