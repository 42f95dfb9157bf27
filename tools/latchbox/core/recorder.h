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
#include "common/recording/scan_expressions.h"
#include "common/recording/session.h"
#include "common/ui/dialogs.h"
#include "tools/latchbox/core/trigger.h"
#include "tools/latchbox/core/view.h"

namespace latchbox {

/// The outside pieces the recorder works through. All must outlive it.
struct Ports {
    acq::AcquisitionControl& acquisition;
    const expr::Evaluator& evaluator;
    chart::Chart& chart;
    datafile::DataFileWriter& writer;
    ui::Dialogs& dialogs;
};

/// Indicator colours (0x00BBGGRR) of the trigger states.
inline constexpr chart::Colour kWaitingColour = 0xFFFF00;  // RGB 0, 255, 255
inline constexpr chart::Colour kArmedColour = 0x00FF00;    // RGB 0, 255, 0
inline constexpr chart::Colour kStoringColour = 0x0000FF;  // RGB 255, 0, 0

/// A file takes at most this many triggers; the timer closes it after them.
inline constexpr int kTriggersPerFile = 8000;
/// Counts reserved per acquired channel at Start for the stored stretches.
inline constexpr int kReservedScans = 10001;

/// The trigger recorder without its window: the trigger and until
/// conditions, Start and Stop, the per-block trigger walk that stores only
/// the stretches between them, their charting and recording, the 100 ms
/// timer and the settings file.
///
/// Every member is a handler that runs on the window's thread; none throws.
/// The recorder registers itself as the acquisition's listener.
class Recorder : public acq::AcquisitionListener {
  public:
    /// `station`: settings section and title; `dataDirectory`: USDIR + "/DATA/".
    Recorder(Ports ports, std::string station, std::string dataDirectory);
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    /// The window loads: settings, chart set-up, file-name box.
    void load();
    /// The window closes: Close while recording, end a run, write the settings.
    void exit();

    void setTriggerBox(std::string text) { view_.triggerBox = std::move(text); }
    void setUntilBox(std::string text) { view_.untilBox = std::move(text); }
    void setFileBox(std::string text) { session_.setFileBox(std::move(text)); }

    /// The Start button. Returns whether the run started.
    bool start();
    /// The Stop button.
    void stop();
    /// The Record button: all acquired channels, from the next stored scan on.
    void record();
    /// The Close button: closes the file and proposes the next name.
    void closeFile();
    /// The 100 ms timer: the indicator, and the file closed after 8000 triggers.
    void onTimer();

    // Acquisition events.
    void onNewData() override;
    void onDataOverrun() override;
    void onAcquisitionStopped() override;
    void onServerClosed() override;

    const View& view() const { return view_; }
    bool running() const { return running_; }
    TriggerState state() const { return state_; }
    int depth() const { return depth_; }
    /// Triggers written to the current file.
    int storedTriggers() const { return storedTriggers_; }
    recording::RecordState recordState() const { return session_.state(); }

  private:
    void message(std::string_view text, bool errorIcon);
    bool refuse();
    bool prepare(const std::string& condition, int n);
    void stopRun();
    void store(const acq::CountBlock& counts, const Piece& piece);
    void readSettings();
    void writeSettings();

    Ports ports_;
    std::string station_;
    std::string dataDirectory_;
    View view_;
    recording::Session session_;

    bool running_ = false;
    TriggerState state_ = TriggerState::WaitFalse;
    std::optional<TriggerState> painted_;
    int storedTriggers_ = 0;
    /// The conditions as stored at Start.
    std::string trigger_;
    std::string until_;

    // Run tables, rebuilt at every Start.
    int channels_ = 0;
    int depth_ = 0;
    double rate_ = 0;
    recording::ScanExpressions conditions_;
    recording::HistoryBuffers history_;
    std::vector<std::uint8_t> wanted_;
    std::vector<double> slopes_;
    std::vector<double> intercepts_;
    /// The stretch being stored: all channels, reserved at Start.
    acq::CountBlock piece_;
};

}  // namespace latchbox
