#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/acquisition/block.h"
#include "common/acquisition/result.h"

namespace acq {

/// Receives the events of one acquisition control. Every event arrives on
/// the thread that owns the control (the window's thread), from inside the
/// control's own processing, never concurrently with another call. A handler
/// may call back into the control, detach it, or stop its tool.
class AcquisitionListener {
  public:
    virtual ~AcquisitionListener() = default;

    /// A new block is ready; read it with newestBlockCounts/Values. Only
    /// raised while attached with delivery mode 1.
    virtual void onNewData() {}
    /// This consumer left delivered blocks unread for longer than the
    /// acquisition keeps them; the unread scans are lost.
    virtual void onDataOverrun() {}
    /// The acquisition stopped scanning.
    virtual void onAcquisitionStopped() {}
    /// The acquisition scans again after it stopped (a restart, or a device
    /// that came back): a tool that stopped watching on the stop may go on.
    /// Raised once per return, never while it runs on.
    virtual void onAcquisitionRunning() {}
    /// The acquisition server went away; every later request fails.
    virtual void onServerClosed() {}
};

/// One tool's connection to a running acquisition: how it is set up, its
/// newest samples, the digital-output port and its events.
///
/// Every request may fail and says so through its result; what a failure
/// means to a tool is the tool's business. Channel arguments are scan-list
/// indices 0 .. channelCount() - 1. The data reads (newestBlock*,
/// newestScans*) and the new-data event work only between attach() and
/// detach(); outside that the reads fail with Error::NotAttached.
///
/// The interface says nothing about where the acquisition runs: the built-in
/// simulation and a client of a separate acquisition server both sit behind it.
class AcquisitionControl {
  public:
    virtual ~AcquisitionControl() = default;

    /// Chooses the acquisition to attach to; put before the first attach with
    /// the text after "-d" on the command line (empty: the default).
    virtual Status setDeviceSelection(std::string_view selection) = 0;
    /// The device string of the selected acquisition. It can be passed back
    /// to setDeviceSelection to select the same acquisition.
    virtual Result<std::string> deviceString() = 0;

    /// Number of scan-list entries n.
    virtual Result<int> channelCount() = 0;
    /// Scans per second (samples per second of each channel).
    virtual Result<double> sampleRate() = 0;
    /// Number of scans in one delivered block.
    virtual Result<std::int32_t> blockScans() = 0;
    /// Delivery mode: 1 makes the new-data event arrive once per block while
    /// attached, 0 keeps it quiet (polling tools).
    virtual Status setDeliveryMode(int mode) = 0;
    /// Device model number; modelCode() in device_model.h maps it to M1..M19.
    virtual Result<std::int32_t> modelNumber() = 0;

    /// Engineering value of the count +32768 (upper end of the range).
    virtual Result<double> rangeHigh(int channel) = 0;
    /// Engineering value of the count -32768 (lower end of the range).
    virtual Result<double> rangeLow(int channel) = 0;
    /// Value of the channel in the newest scan, in engineering units.
    virtual Result<double> currentValue(int channel) = 0;
    /// value = count * slope / 4 + intercept.
    virtual Result<double> slope(int channel) = 0;
    virtual Result<double> intercept(int channel) = 0;
    /// Physical channel number: -1 the digital-input word, -2 and -3 counter
    /// inputs, 999 a channel shown with one more decimal place.
    virtual Result<std::int16_t> physicalChannel(int channel) = 0;
    /// Engineering-unit name.
    virtual Result<std::string> unitName(int channel) = 0;

    /// Starts taking data: reads and the new-data event work from now on.
    virtual Status attach() = 0;
    /// Stops taking data. Detaching while detached is harmless.
    virtual Status detach() = 0;
    /// Writes the whole 16-bit digital-output port (see output_image.h).
    virtual Status writeDigitalOutputs(std::int16_t value) = 0;

    /// The scans delivered since this consumer's previous newest-block read,
    /// oldest first; empty when nothing new has come.
    virtual Result<CountBlock> newestBlockCounts() = 0;
    virtual Result<ValueBlock> newestBlockValues() = 0;
    /// The newest `count` scans, oldest first (scan count - 1 the newest).
    /// The read counts every scan delivered so far as read: the next
    /// newest-block read starts after them.
    virtual Result<CountBlock> newestScansCounts(int count) = 0;
    virtual Result<ValueBlock> newestScansValues(int count) = 0;
    /// Scans delivered that this consumer has not read yet: what the next
    /// newest-block read would return (those still held). A tool that polls
    /// compares it with what it can show to choose between a newest-block
    /// read and a newest-N read, so that it never draws a scan twice. An
    /// acquisition that does not keep the count fails with Error::Failed.
    virtual Result<std::int32_t> unreadScans() { return Error::Failed; }

    /// Where events go; nullptr for nowhere. The listener must outlive its
    /// registration.
    virtual void setListener(AcquisitionListener* listener) = 0;
};

}  // namespace acq
