#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/chart/chart.h"
#include "common/clock/clock.h"
#include "common/clock/timer.h"
#include "common/datafile/data_file_writer.h"
#include "common/recording/channel_recorder.h"
#include "common/recording/channel_selection.h"
#include "common/recording/display_controls.h"
#include "common/recording/session.h"
#include "common/serial/serial_link.h"
#include "common/ui/dialogs.h"
#include "tools/dynamometer/core/channel_settings.h"
#include "tools/dynamometer/core/channels.h"
#include "tools/dynamometer/core/link.h"
#include "tools/dynamometer/core/view.h"

namespace dynamometer {

/// The outside pieces the recorder works through. All must outlive it.
struct Ports {
    acq::AcquisitionControl& acquisition;
    chart::Chart& chart;
    datafile::DataFileWriter& writer;
    ui::Dialogs& dialogs;
    serial::SerialLink& serial;
    const clk::Clock& clock;
    /// The polling timer of the serial link.
    clk::Timer& timer;
    /// Blocks the window for a while (between initialisation lines).
    std::function<void(std::chrono::milliseconds)> wait;
};

using recording::OutputChannel;

/// The editor boxes; the label box (Expression) only shows.
using Box = recording::EditorBox;

/// The dynamometer recorder without its window: the calculated-channel
/// recorder (the shared ChannelRecorder) with torque and speed from the
/// serial link in place of calculated channels. It gives the two channels,
/// their editor, the link, the "L+ R-" box and its settings keys; the rest
/// is the shell's. Every member is a handler on the window's thread; none
/// throws.
class Recorder : private recording::ViewHolder<View>, public recording::ChannelRecorder {
  public:
    Recorder(Ports ports, std::string station, std::string dataDirectory);

    /// The "L+ R-" box.
    void setLeftPositive(bool on);
    /// The link's settings, as the "Dyno Configuration" dialog shows them.
    const LinkSettings& linkSettings() const { return linkSettings_; }
    /// The dialog's OK.
    void setLinkSettings(const LinkSettings& settings);

    bool start() override;

    void onNewData() override;

    const View& view() const { return view_; }
    const ChannelSettings& channels() const { return channels_; }
    const Link& link() const { return link_; }

  protected:
    int configuredCount() const override { return kDynoChannels; }
    std::string configuredEntry(int j) const override;
    std::string* editorText(recording::EditorBox box) override;
    void storeEditor() override;
    void showConfigured(int j) override;
    void showAcquired(const OutputChannel& out) override;
    void setEditorEnabled(bool on) override { view_.editorEnabled = on; }
    void readChannelKeys(const settings::Profile& profile,
                         const recording::SettingGet& get) override;
    void writeChannelKeys(settings::Batch& batch, const recording::SettingPut& put) override;
    void onRunEnded() override;

  private:
    Link link_;
    ChannelSettings channels_ = defaultChannelSettings();
    LinkSettings linkSettings_;
    std::array<Scaling, kDynoChannels> scalings_{};
};

}  // namespace dynamometer
