#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/engineering.h"

namespace acq {

/// An acquisition whose set-up, data and failures a test scripts, and which
/// records what the tool asked of it.
///
/// Contract checks are real: newest-block and newest-N reads fail with
/// Error::NotAttached outside attach ... detach, and deliver() raises the
/// new-data event only while attached with delivery mode 1, so a tool that
/// forgets either is caught. The fire*() calls raise an event unconditionally.
/// As the real acquisition, the scans delivered while attached stay unread
/// until a newest-block read returns them or a newest-N read passes them.
class ScriptedAcquisition final : public AcquisitionControl {
  public:
    /// The members a failure can be scripted for.
    enum class Member {
        DeviceSelection,
        DeviceString,
        ChannelCount,
        SampleRate,
        BlockScans,
        DeliveryMode,
        ModelNumber,
        RangeHigh,
        RangeLow,
        CurrentValue,
        Slope,
        Intercept,
        PhysicalChannel,
        UnitName,
        Attach,
        Detach,
        WriteOutputs,
        NewestBlock,
        NewestScans,
        UnreadScans,
    };

    /// One scan-list entry. The range ends follow the slope and intercept
    /// unless set.
    struct Channel {
        Scale scale{};
        std::int16_t physical = 0;
        std::string unit = "V";
        std::optional<double> high;
        std::optional<double> low;
    };

    ScriptedAcquisition() = default;
    /// `channels` entries with the given scale, physical numbers 0, 1, ...
    explicit ScriptedAcquisition(int channels, Scale scale = {});

    // --- Set-up the tool reads -------------------------------------------
    void setDeviceString(std::string text) { deviceString_ = std::move(text); }
    void setSampleRate(double rate) { sampleRate_ = rate; }
    void setBlockScans(std::int32_t scans) { blockScans_ = scans; }
    void setModelNumber(std::int32_t number) { modelNumber_ = number; }
    void setChannels(std::vector<Channel> channels) { channels_ = std::move(channels); }
    Channel& channel(int index) { return channels_.at(static_cast<std::size_t>(index)); }
    /// Fixes a channel's current value; otherwise it is the newest scan's value.
    void setCurrentValue(int channel, double value) { currentValues_[channel] = value; }

    /// The scans the newest-N reads serve, newest last (replaces what the
    /// delivered blocks added). Counts give values through the scales;
    /// values give the nearest counts.
    void setHistory(const CountBlock& counts);
    void setHistory(const ValueBlock& values);
    /// A block of `channels` channels from `scans`, oldest first: scan s
    /// gives channels 0, 1, ... and the rest read 0.
    static ValueBlock valueScans(int channels, const std::vector<std::vector<double>>& scans);

    // --- Data and events -------------------------------------------------
    /// Appends a block to the history and, while attached, to what the next
    /// newest-block read returns; raises new data when attached in mode 1.
    /// Returns whether the event was raised.
    bool deliver(const CountBlock& block);
    bool deliver(const ValueBlock& block);

    /// A live acquisition keeps delivering behind the scripted history:
    /// while attached, unreadScans() reports at least one block, so a tool
    /// that watches for silence never finds its data stale. Off at first.
    void setLive(bool live) { live_ = live; }

    void fireNewData();
    void fireOverrun();
    void fireStopped();
    void fireRunning();
    void fireServerClosed();

    // --- Failures ----------------------------------------------------------
    /// Every call of `member` fails with `error` until clearFailures().
    void failAlways(Member member, Error error = Error::Failed);
    /// The next `times` calls of `member` fail with `error`.
    void failNext(Member member, int times = 1, Error error = Error::Failed);
    void clearFailures() { failures_.clear(); }

    // --- What the tool did --------------------------------------------------
    /// Attempts in call order: "select <text>", "attach", "detach",
    /// "mode <m>", "write <value>" (recorded even when scripted to fail).
    const std::vector<std::string>& calls() const { return calls_; }
    /// The values written to the digital-output port, successful writes only.
    const std::vector<std::int16_t>& writes() const { return writes_; }
    const std::string& selection() const { return selection_; }
    bool attached() const { return attached_; }
    int deliveryMode() const { return mode_; }
    AcquisitionListener* listener() const { return listener_; }

    // --- AcquisitionControl ------------------------------------------------
    Status setDeviceSelection(std::string_view selection) override;
    Result<std::string> deviceString() override;
    Result<int> channelCount() override;
    Result<double> sampleRate() override;
    Result<std::int32_t> blockScans() override;
    Status setDeliveryMode(int mode) override;
    Result<std::int32_t> modelNumber() override;
    Result<double> rangeHigh(int channel) override;
    Result<double> rangeLow(int channel) override;
    Result<double> currentValue(int channel) override;
    Result<double> slope(int channel) override;
    Result<double> intercept(int channel) override;
    Result<std::int16_t> physicalChannel(int channel) override;
    Result<std::string> unitName(int channel) override;
    Status attach() override;
    Status detach() override;
    Status writeDigitalOutputs(std::int16_t value) override;
    Result<CountBlock> newestBlockCounts() override;
    Result<ValueBlock> newestBlockValues() override;
    Result<CountBlock> newestScansCounts(int count) override;
    Result<ValueBlock> newestScansValues(int count) override;
    Result<std::int32_t> unreadScans() override;
    void setListener(AcquisitionListener* listener) override { listener_ = listener; }

  private:
    struct Failure {
        Error error = Error::Failed;
        int remaining = -1;  // -1: always
    };

    std::optional<Error> failing(Member member);
    Result<const Channel*> lookup(Member member, int index);
    std::vector<Scale> scales() const;
    bool append(const CountBlock& counts, const ValueBlock& values);
    static void appendScans(CountBlock& to, const CountBlock& from);
    static void appendScans(ValueBlock& to, const ValueBlock& from);

    std::string deviceString_ = "SIM16";
    double sampleRate_ = 1000.0;
    std::int32_t blockScans_ = 50;
    std::int32_t modelNumber_ = 100;
    std::vector<Channel> channels_;
    std::map<int, double> currentValues_;

    CountBlock historyCounts_;
    ValueBlock historyValues_;
    CountBlock pendingCounts_;
    ValueBlock pendingValues_;

    std::map<Member, Failure> failures_;
    std::vector<std::string> calls_;
    std::vector<std::int16_t> writes_;
    std::string selection_;
    bool attached_ = false;
    int mode_ = 0;
    bool live_ = false;
    AcquisitionListener* listener_ = nullptr;
};

}  // namespace acq
