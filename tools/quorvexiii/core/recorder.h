#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/block.h"
#include "common/chart/chart.h"
#include "common/datafile/data_file_writer.h"
#include "common/expr/evaluator.h"
#include "common/recording/channel_selection.h"
#include "common/recording/count.h"
#include "common/recording/display_controls.h"
#include "common/recording/history.h"
#include "common/recording/session.h"
#include "common/ui/dialogs.h"
#include "tools/quorvexiii/core/formula.h"
#include "tools/quorvexiii/core/integrator.h"
#include "tools/quorvexiii/core/slots.h"
#include "tools/quorvexiii/core/view.h"

namespace quorvexiii {

// The recorders' shared pieces: recording, display arithmetic, channel
// selection, counts and history.
using namespace ::recording;

/// The outside pieces the recorder works through. All must outlive it.
struct Ports {
    acq::AcquisitionControl& acquisition;
    const expr::Evaluator& evaluator;
    chart::Chart& chart;
    datafile::DataFileWriter& writer;
    ui::Dialogs& dialogs;
};

/// One channel of a run's output blocks: an included acquired channel or an
/// enabled calculated slot, with the range, unit and annotation the chart
/// labels and the data file use.
struct OutputChannel {
    bool calculated = false;
    int source = 0;    ///< acquired channel number, or slot index
    int physical = 0;  ///< acquired channels: the physical channel number
    double max = 0;    ///< engineering value of the count +32768
    double min = 0;    ///< engineering value of the count -32768
    std::string unit;
    std::string annotation;
    int places = 0;  ///< places after the point of its display pattern
};

/// The editor box a user typed into.
enum class Box { Max, Min, Expression, Unit, Annotation };

/// The calculated-channel recorder without its window: sixteen formula slots
/// and their editor, Start and Stop with their checks, the settings file, and
/// the per-block pipeline that turns each block of acquired counts into a
/// block of output counts for the chart and the data file.
///
/// Every member is a handler that runs on the window's thread; none throws.
/// The recorder registers itself as the acquisition's listener.
class Recorder : public acq::AcquisitionListener {
  public:
    /// `station` is the station name: the settings section and the title;
    /// `dataDirectory` the default data directory (USDIR + "/DATA/"), which
    /// the file-name box shows when the settings name none.
    Recorder(Ports ports, std::string station, std::string dataDirectory);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    /// The window loads: read the settings, fill the editor and the channel
    /// box, apply the chart settings.
    void load();
    /// The window closes: end a run, close an open data file, write the settings.
    void exit();

    /// The user typed into an editor box.
    void setBox(Box box, std::string text);
    void setBoxes(const EditorBoxes& boxes);
    /// The user picked entry `index` of the channel box.
    void selectEntry(int index);

    /// The Start button. Returns whether the run started.
    bool start();
    /// The Stop button.
    void stop();

    // Recording.
    /// The Record button: configures the writer for the run's output channels
    /// and opens the file the file-name box names.
    void record();
    /// The Pause button: pauses a recording, or resumes a paused one with the
    /// comment and a gap mark.
    void pause();
    /// The Close button: closes the file and proposes the next name.
    void closeFile();
    /// The user typed into the file-name box or the comment box.
    void setFileBox(std::string text);
    void setComment(std::string text);

    // Display controls.
    void setChartIt(bool on);
    void setScroll(bool on);
    void setEraseBar(bool on);
    void setMarkActiveChannel(bool on);
    void setStepText(std::string text);
    void copyToClipboard();
    /// Gives each output channel its own band of the chart (during a run).
    void spreadTraces();
    /// "FS": the active trace shows its full range again.
    void fullScale();
    /// A click on the Max or Min label switches the label mode.
    void toggleLabelMode();
    /// The chart's range-changed event: the labels follow the active trace's range.
    void onChartRangeChanged() { refreshLabels(); }
    /// The chart's height in pixels, for the per-division labels.
    void setChartHeight(int pixels);

    // Channel selection.
    /// The dialog's state as it opens.
    ChannelSelection openChannelSelection();
    /// The dialog's OK with an acceptable right list.
    void applyChannelSelection(const std::array<bool, 256>& flags);

    // Acquisition events.
    void onNewData() override;
    void onDataOverrun() override;
    void onAcquisitionStopped() override;
    void onServerClosed() override;

    const View& view() const { return view_; }
    bool running() const { return running_; }
    const std::array<Slot, kSlotCount>& slots() const { return slots_; }
    int selectedSlot() const { return selected_; }
    /// Inclusion flags of acquired channels 0 ... 255.
    const std::array<bool, 256>& included() const { return included_; }
    void setIncluded(const std::array<bool, 256>& flags) { included_ = flags; }

    // The current (or latest) run.
    const RunTables& tables() const { return tables_; }
    const std::vector<OutputChannel>& outputChannels() const { return outputs_; }
    int includedCount() const { return na_; }
    int activeChannel() const { return active_; }
    double sampleRate() const { return rate_; }
    RecordState recordState() const { return session_.state(); }
    /// The running same-sign sum of channel c.
    double integratorSum(int c) const;

  private:
    void onRecordingEnded();
    void refreshLabels();
    void message(std::string_view text, bool errorIcon);
    void showSlot(int k);
    void setChartItFromMask(int trace);
    int channelCountOrZero();
    bool refuse();
    bool prepareFormulas();
    void buildRun();
    void stopRun();
    void readSettings();
    void writeSettings();
    void applyChartSettings();

    Ports ports_;
    std::string station_;
    std::string dataDirectory_;
    View view_;
    Session session_;
    DisplayControls display_;

    std::array<Slot, kSlotCount> slots_ = defaultSlots();
    int selected_ = 0;
    std::array<bool, 256> included_{};
    bool running_ = false;

    // Run tables, rebuilt at every Start.
    RunTables tables_;
    std::array<bool, kSlotCount> enabled_{};
    int na_ = 0;
    int nc_ = 0;
    int active_ = 0;
    /// The trace whose mask bit the "Chart It" box shows.
    int chartItTrace_ = 0;
    int chartHeight_ = 0;
    double rate_ = 0;
    std::vector<OutputChannel> outputs_;
    std::vector<int> includedChannels_;
    std::vector<int> enabledSlots_;
    std::vector<CountScaling> scalings_;
    std::optional<expr::CompiledExpressions> formulas_;
    expr::CycleInput scanInput_;
    std::array<SameSignSum, kChannelTableSize> integrators_{};
    std::array<double, kChannelTableSize> sums_{};
    std::vector<int> integratedChannels_;
    HistoryBuffers history_;

    // Scratch of the block pipeline, kept to avoid allocating per block.
    std::vector<std::uint8_t> wanted_;
    std::vector<double> slopes_;
    std::vector<double> intercepts_;
    acq::CountBlock output_;
};

}  // namespace quorvexiii
