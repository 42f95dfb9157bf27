#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/chart/chart.h"
#include "common/datafile/data_file_writer.h"
#include "common/expr/evaluator.h"
#include "common/recording/display_controls.h"
#include "common/recording/session.h"
#include "common/settings/profile.h"
#include "common/ui/dialogs.h"

/// The frame every recorder is built in. A recorder core derives from
/// RecorderShell (latchbox) or from ChannelRecorder (the calculated-channel
/// recorders, channel_recorder.h) and gives only what is its own.
///
/// How a recorder uses it:
/// - its view derives from RunView and RecordingView (ChannelView for the
///   channel recorders), and the recorder holds it in a ViewHolder listed as
///   its first base, so the view exists before the shell's Session sees it:
///   `class Recorder : private recording::ViewHolder<View>, public recording::RecorderShell`;
/// - it passes ShellPorts, the station, the default data directory and a
///   ShellStyle (texts, settings file, recording style) to the shell;
/// - it implements stopRun() (what Stop does while running) and its
///   settings keys (readOwnSettings, writeOwnSettings);
/// - Start, the block handler and the 100 ms timer stay the recorder's own.
///
/// The shell registers itself as the acquisition's listener and handles
/// overrun (stop and kTooSlow), acquisition stopped (stop) and server closed
/// (stop, quit) the same way for every recorder.
namespace recording {

inline constexpr std::string_view kTooSlow =
    "Your PC is too slow for the operation, please lower Lumbex sample rate";
inline constexpr std::string_view kLogFileKey = "LogFile";
inline constexpr std::string_view kLogFileDirKey = "LogFileDir";
/// The key of a recorder's (first) expression; the calculated-channel
/// recorders follow it with the channel index.
inline constexpr std::string_view kMathExpressionKey = "MathExpression";

/// `key` followed by `index` in decimal: "Max3", "IncludeLbxChannel12".
std::string numberedKey(std::string_view key, int index);

/// The outside pieces every recorder works through. All must outlive it.
struct ShellPorts {
    acq::AcquisitionControl& acquisition;
    chart::Chart& chart;
    datafile::DataFileWriter& writer;
    ui::Dialogs& dialogs;
};

/// The outside pieces of a recorder that evaluates expressions (formulas,
/// trigger conditions). All must outlive it.
struct ExpressionPorts {
    acq::AcquisitionControl& acquisition;
    const expr::Evaluator& evaluator;
    chart::Chart& chart;
    datafile::DataFileWriter& writer;
    ui::Dialogs& dialogs;
};

/// Identity and run control as every recorder window shows them.
struct RunView {
    std::string title;
    bool startEnabled = true;
    bool stopEnabled = false;
    /// The acquisition server has gone: the window ends at once.
    bool quit = false;
};

/// Where the recorders differ in what the shell does.
struct ShellStyle {
    RecordingStyle recording;
    /// The settings file ("QuorvexIII.ini"); the section is the station.
    std::string_view settingsFile;
    /// The file part of the file-name box when the settings name none.
    std::string_view defaultLogFile;
    /// The title of message boxes; empty: the station name.
    std::string_view messageTitle;
    /// The settings keep the file-name box (LogFile, LogFileDir); otherwise
    /// every load starts from the data directory and defaultLogFile.
    bool fileNameInSettings = true;
};

/// Holds a recorder's view. Listed as a recorder's first base, it makes the
/// view before the shell that keeps references to it.
template <class View>
struct ViewHolder {
    View view_;
};

class RecorderShell : public acq::AcquisitionListener {
  public:
    ~RecorderShell() override;
    RecorderShell(const RecorderShell&) = delete;
    RecorderShell& operator=(const RecorderShell&) = delete;

    /// The window loads: the settings and what shows them.
    virtual void load() = 0;
    /// The window closes: end a run, close an open data file, write the settings.
    virtual void exit() = 0;
    /// The Start button. Returns whether the run started.
    virtual bool start() = 0;
    /// The Record button.
    virtual void record() = 0;
    /// The Stop button.
    void stop();
    /// The user typed into the file-name box.
    void setFileBox(std::string text) { session_.setFileBox(std::move(text)); }
    /// The Close button: closes the file and proposes the next name.
    virtual void closeFile();

    void onDataOverrun() override;
    void onAcquisitionStopped() override;
    void onServerClosed() override;

    bool running() const { return running_; }
    RecordState recordState() const { return session_.state(); }
    const std::string& station() const { return station_; }

  protected:
    /// `run` and `recording` are parts of the recorder's view (see ViewHolder).
    RecorderShell(ShellPorts ports, std::string station, std::string dataDirectory,
                  ShellStyle style, RunView& run, RecordingView& recording);

    /// Ends a run: what Stop, an overrun and a stopped acquisition do.
    virtual void stopRun() = 0;
    /// The recorder's own settings keys, read at load before the file box.
    virtual void readOwnSettings(const settings::Profile& profile, const SettingGet& get) = 0;
    /// The recorder's own keys, written at exit into the one batch of the file.
    virtual void writeOwnSettings(settings::Batch& batch, const SettingPut& put) = 0;

    /// Reads the recorder's keys, then the file-name box.
    void readSettings();
    /// Writes the recorder's keys and the file-name box in one batch; a key
    /// that already reads back as its value keeps its line, a value the store
    /// cannot hold is left out, a failed write is ignored.
    void writeSettings();

    void message(std::string_view text, ui::Icon icon = ui::Icon::None);
    /// A Start that cannot go on: detach, Start enabled, Stop disabled. False.
    bool refuse();
    /// The acquisition's channel count, 0 when it cannot tell, at most 256.
    int channelCountOrZero();

    /// The block handler's read: the newest block, laid out for `channels`
    /// channels, or null when there is nothing to handle (no run, an empty
    /// block). A failed read ends
    /// the run, and so does a block laid out for another scan list (it cannot
    /// be read channel by channel).
    const acq::CountBlock* readBlock(int channels);
    /// The slope and intercept of every wanted channel c (wanted[c] != 0).
    /// False, and the run ended, when one cannot be read: without its scale
    /// no value of the block is known.
    bool readScales(const std::vector<std::uint8_t>& wanted, std::vector<double>& slopes,
                    std::vector<double>& intercepts);

    ShellPorts ports_;
    std::string station_;
    std::string dataDirectory_;
    ShellStyle style_;
    RunView& run_;
    Session session_;
    bool running_ = false;

  private:
    acq::CountBlock block_;
};

}  // namespace recording
