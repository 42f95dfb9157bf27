#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/block.h"
#include "common/chart/chart.h"
#include "common/datafile/data_file_writer.h"
#include "common/expr/evaluator.h"
#include "common/recording/history.h"
#include "common/recording/recorder_shell.h"
#include "common/recording/scan_expressions.h"
#include "common/recording/session.h"
#include "common/ui/dialogs.h"
#include "tools/latchbox/core/conditions.h"
#include "tools/latchbox/core/trigger.h"
#include "tools/latchbox/core/view.h"

namespace latchbox {

/// The outside pieces the recorder works through. All must outlive it.
using Ports = recording::ExpressionPorts;

/// Indicator colours (0x00BBGGRR) of the trigger states.
inline constexpr chart::Colour kWaitingColour = 0xFFFF00;  // RGB 0, 255, 255
inline constexpr chart::Colour kArmedColour = 0x00FF00;    // RGB 0, 255, 0
inline constexpr chart::Colour kStoringColour = 0x0000FF;  // RGB 255, 0, 0

/// A file takes at most this many triggers: it ends after the stretch of the
/// last one and the recording goes on in the next file.
inline constexpr int kTriggersPerFile = 8000;
/// Counts reserved per acquired channel at Start for the stored stretches.
inline constexpr int kReservedScans = 10001;

/// The trigger recorder without its window: the trigger and until
/// conditions, Start, the per-block trigger walk that stores only the
/// stretches between them, their charting and recording, the 100 ms timer
/// and its settings keys. Stop, Close, the acquisition's events and the
/// settings file are the shared RecorderShell's.
///
/// Every member is a handler that runs on the window's thread; none throws.
/// The recorder registers itself as the acquisition's listener.
class Recorder : private recording::ViewHolder<View>, public recording::RecorderShell {
  public:
    /// `station`: settings section and title; `dataDirectory`: USDIR + "/DATA/".
    Recorder(Ports ports, std::string station, std::string dataDirectory);

    /// The window loads: settings, chart set-up, file-name box.
    void load() override;
    /// The window closes: Close while recording, end a run, write the settings.
    void exit() override;

    void setTriggerBox(std::string text) { view_.triggerBox = std::move(text); }
    void setUntilBox(std::string text) { view_.untilBox = std::move(text); }

    /// The Start button. Returns whether the run started.
    bool start() override;
    /// The Record button: all acquired channels, from the next stored scan on.
    void record() override;
    /// The Close button: closes the file and proposes the next name.
    void closeFile() override;
    /// The 100 ms timer: the indicator.
    void onTimer();

    void onNewData() override;

    const View& view() const { return view_; }
    TriggerState state() const { return state_; }
    int depth() const { return depth_; }
    /// Triggers written to the current file.
    int storedTriggers() const { return storedTriggers_; }

  protected:
    void stopRun() override;
    void readOwnSettings(const settings::Profile& profile,
                         const recording::SettingGet& get) override;
    void writeOwnSettings(settings::Batch& batch, const recording::SettingPut& put) override;

  private:
    bool prepare(const std::string& condition, int n);
    void store(const acq::CountBlock& counts, const Piece& piece);
    /// Closes the full file and records on into the next one.
    void nextFile();
    /// The label beside "Recorded:": the triggers stored and the file, or
    /// the notice of the latest Record.
    void showRecorded();

    const expr::Evaluator& evaluator_;
    TriggerState state_ = TriggerState::WaitFalse;
    std::optional<TriggerState> painted_;
    int storedTriggers_ = 0;
    /// The file part of the file recorded to last.
    std::string file_;
    /// The conditions as stored at Start.
    std::string trigger_;
    std::string until_;

    // Run tables, rebuilt at every Start.
    int channels_ = 0;
    int depth_ = 0;
    double rate_ = 0;
    Conditions conditions_;
    recording::HistoryBuffers history_;
    std::vector<std::uint8_t> wanted_;
    std::vector<double> slopes_;
    std::vector<double> intercepts_;
    /// The stretch being stored: all channels, reserved at Start.
    acq::CountBlock piece_;
};

}  // namespace latchbox
