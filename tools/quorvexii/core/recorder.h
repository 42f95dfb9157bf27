#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/block.h"
#include "common/chart/chart.h"
#include "common/datafile/data_file_writer.h"
#include "common/expr/evaluator.h"
#include "common/recording/recorder_shell.h"
#include "common/ui/dialogs.h"
#include "tools/quorvexii/core/pipeline.h"
#include "tools/quorvexii/core/setup.h"
#include "tools/quorvexii/core/view.h"

namespace quorvexii {

/// The outside pieces the recorder works through. All must outlive it.
using Ports = recording::ExpressionPorts;

/// The single-channel calculated recorder without its window: one
/// calculated channel from one expression, charted and recorded after all
/// acquired channels (block channel n of n + 1), Start with its checks, the
/// block pipeline, recording without annotations, and "QuorvexII.ini".
///
/// Every member is a handler that runs on the window's thread; none throws.
/// The recorder registers itself as the acquisition's listener.
class Recorder : private recording::ViewHolder<View>, public recording::RecorderShell {
  public:
    /// `station`: settings section and title; `dataDirectory`: the data
    /// directory every recorder uses (startup::dataDirectory), in which the
    /// file-name box starts at every load.
    Recorder(Ports ports, std::string station, std::string dataDirectory);
    ~Recorder() override;

    /// The window loads: the settings and the boxes. When the acquisition's
    /// throughput is more than the recorder keeps up with, the message is
    /// shown and the program ends (view().quit).
    void load() override;
    /// The window closes: Close while recording (the file ends while paused),
    /// end a run, write the settings.
    void exit() override;

    void setExpression(std::string text) { view_.expression = std::move(text); }
    void setMax(std::string text) { view_.max = std::move(text); }
    void setMin(std::string text) { view_.min = std::move(text); }
    void setUnit(std::string text) { view_.unit = std::move(text); }
    void setComment(std::string text) { session_.setComment(std::move(text)); }

    /// The Start button. Returns whether the run started.
    bool start() override;
    /// The Record button: every acquired channel, then the calculated one.
    void record() override;
    /// The Pause button: pauses, or resumes with the comment and a gap mark.
    void pause() { session_.pause(); }

    /// "Plot Calculated Channel Only" ticked or unticked.
    void setCalculatedOnly(bool on);
    /// A click on the Max or Min label: the calculated trace's full range.
    void restoreFullRange();
    /// The chart's range-changed event.
    void onChartRangeChanged() { refreshLabels(); }
    /// The "Clipboard!" button.
    void copyToClipboard() { ports_.chart.copyToClipboard(); }

    // Acquisition events (overrun and server closed as every recorder).
    void onNewData() override;
    /// The acquisition stopped: the run flag clears and Start comes back;
    /// the control stays attached and a recording stays as it is.
    void onAcquisitionStopped() override;

    const View& view() const { return view_; }
    /// The acquisition's channel count at the latest Start; the calculated
    /// channel is block channel channels().
    int channels() const { return channels_; }
    int depth() const { return depth_; }
    /// The chart trace of the calculated channel.
    int calculatedTrace() const { return plan_.calculatedTrace; }

  private:
    void stopRun() override;
    void readOwnSettings(const settings::Profile& profile,
                         const recording::SettingGet& get) override;
    void writeOwnSettings(settings::Batch& batch, const recording::SettingPut& put) override;
    void refreshLabels();
    void setEditorEnabled(bool on);

    const expr::Evaluator& evaluator_;

    // The run, set up at every Start.
    int channels_ = 0;
    int depth_ = 0;
    double max_ = 10;
    double min_ = -10;
    /// The unit of the run's calculated channel (the labels and the file).
    std::string unit_;
    ChartPlan plan_;
    bool ranOnce_ = false;
    Pipeline pipeline_;
    // Each channel's scale, read for every block (every channel is wanted).
    std::vector<std::uint8_t> wanted_;
    std::vector<double> slopes_;
    std::vector<double> intercepts_;
};

}  // namespace quorvexii
