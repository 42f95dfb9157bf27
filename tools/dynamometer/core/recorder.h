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

/// One channel of a run's output blocks: an included acquired channel or one
/// of the dynamometer's, with what the chart labels and the file need.
struct OutputChannel {
    bool dyno = false;
    int source = 0;    ///< acquired channel number, or kTorque / kSpeed
    int physical = 0;  ///< acquired channels: the physical channel number
    double max = 0;
    double min = 0;
    std::string unit;
    std::string annotation;
    int places = 0;
};

/// Where Box edits go.
enum class Box { Max, Min, Unit, Annotation };

/// The dynamometer recorder without its window: the recorder of the
/// calculated-channel family with torque and speed from the serial link in
/// place of calculated channels. Every member is a handler on the window's
/// thread; none throws.
class Recorder : public acq::AcquisitionListener {
  public:
    Recorder(Ports ports, std::string station, std::string dataDirectory);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void load();
    void exit();

    void setBox(Box box, std::string text);
    void selectEntry(int index);
    /// The "L+ R-" box.
    void setLeftPositive(bool on);
    /// The link's settings, as the "Dyno Configuration" dialog shows them.
    const LinkSettings& linkSettings() const { return linkSettings_; }
    /// The dialog's OK.
    void setLinkSettings(const LinkSettings& settings);

    bool start();
    void stop();

    void record();
    void pause();
    void closeFile();
    void setFileBox(std::string text);
    void setComment(std::string text);

    void setChartIt(bool on);
    void setScroll(bool on);
    void setEraseBar(bool on);
    void setMarkActiveChannel(bool on);
    void setStepText(std::string text);
    void copyToClipboard();
    void spreadTraces();
    void fullScale();
    void toggleLabelMode();
    void onChartRangeChanged() { refreshLabels(); }
    void setChartHeight(int pixels);

    recording::ChannelSelection openChannelSelection();
    void applyChannelSelection(const std::array<bool, 256>& flags);

    void onNewData() override;
    void onDataOverrun() override;
    void onAcquisitionStopped() override;
    void onServerClosed() override;

    const View& view() const { return view_; }
    bool running() const { return running_; }
    const ChannelSettings& channels() const { return channels_; }
    const std::array<bool, 256>& included() const { return included_; }
    void setIncluded(const std::array<bool, 256>& flags) { included_ = flags; }
    const std::vector<OutputChannel>& outputChannels() const { return outputs_; }
    int activeChannel() const { return active_; }
    recording::RecordState recordState() const { return session_.state(); }
    const Link& link() const { return link_; }

  private:
    void message(std::string_view text);
    void showChannel(int j);
    void storeEditor();
    void setChartItFromMask(int trace);
    int channelCountOrZero();
    bool refuse();
    void buildRun();
    void stopRun();
    void refreshLabels();
    void fillChannelBox();
    void readSettings();
    void writeSettings();

    Ports ports_;
    std::string station_;
    std::string dataDirectory_;
    View view_;
    recording::Session session_;
    recording::DisplayControls display_;
    Link link_;

    ChannelSettings channels_ = defaultChannelSettings();
    LinkSettings linkSettings_;
    int selected_ = 0;
    std::array<bool, 256> included_{};
    bool running_ = false;

    int na_ = 0;
    int active_ = 0;
    int chartItTrace_ = 0;
    int chartHeight_ = 0;
    double rate_ = 0;
    std::vector<int> includedChannels_;
    std::vector<OutputChannel> outputs_;
    std::array<Scaling, kDynoChannels> scalings_{};
    acq::CountBlock output_;
};

}  // namespace dynamometer
