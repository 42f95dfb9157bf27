#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/chart/chart.h"
#include "common/expr/evaluator.h"
#include "common/launcher/launcher.h"
#include "common/ui/dialogs.h"
#include "tools/bandwatch/core/aux_lines.h"
#include "tools/bandwatch/core/texts.h"
#include "tools/bandwatch/core/waveform.h"

namespace bandwatch {

/// Reads the auxiliary-line file for the checker.
class FileSource {
  public:
    virtual ~FileSource() = default;
    /// The file's bytes; at most `limit` + 1 of them, so that a longer file
    /// shows as one. Nothing when it is missing or cannot be read.
    virtual std::optional<std::string> read(const std::string& path, std::size_t limit) = 0;
    /// Whether a file is there.
    virtual bool exists(const std::string& path) = 0;
    /// Creates a file that does not exist yet (and its folder) with
    /// `contents`; false when it exists already or cannot be made.
    virtual bool createNew(const std::string& path, std::string_view contents) = 0;
};

/// The outside pieces the checker works through. All must outlive it.
struct Ports {
    acq::AcquisitionControl& acquisition;
    const expr::Evaluator& evaluator;
    chart::Chart& chart;
    ui::Dialogs& dialogs;
    launch::Launcher& launcher;
    FileSource& files;
    launch::Environment environment;
};

/// Where the window puts its parts, in twips: the window is held at least
/// 8565 by 5400 twips; the chart is 1350 twips narrower and 1305 lower.
struct Layout {
    static constexpr int kMinWidth = 8565;
    static constexpr int kMinHeight = 5400;
    int width = 0;
    int height = 0;
    int chartWidth = 0;
    int chartHeight = 0;
};
Layout layoutFor(int width, int height);

/// The "Auxiliar Lines" dialog's contents.
struct AuxDialog {
    std::string label;  ///< "Config File: " + the full path
    /// One row per line after the header (the colour cell as hexadecimal),
    /// or a single row holding "Error in config file" in its first cell.
    std::vector<AuxLine> rows;
    bool error = false;
};

/// Everything the window shows, as plain data.
struct View {
    std::string title{text::kDefaultStation};
    std::string expression{"#0"};
    std::string ceiling{"10"};
    std::string bottom{"-10"};
    std::string skip{"0"};
    bool boxesEnabled = true;
    bool startEnabled = true;
    bool stopEnabled = false;
    bool auxLinesEnabled = true;
    std::string maxTime{text::kMaxTime};
    std::string reading;
    bool locked = false;
    /// Window geometry in twips; nothing keeps the designed size or the
    /// platform's position ("X" in the settings).
    std::optional<int> height;
    std::optional<int> width;
    std::optional<int> top;
    std::optional<int> left;
    /// The program ends at once (the acquisition server has gone).
    bool quit = false;
};

/// The envelope checker without its window: one waveform evaluated per scan
/// from an expression, scaled between ceiling and bottom, drawn on a sweeping
/// chart under auxiliary lines read from "auxline.txt" beside the program.
///
/// A scan whose evaluation fails during a run is drawn at the count of the
/// scan before it (the middle of the chart for the first scan of a run), and
/// the "Reading" label shows "Evaluation error" while the newest scan fails;
/// no message box interrupts the run.
class Checker : public acq::AcquisitionListener {
  public:
    /// "auxline.txt" is looked for in `settingsDirectory` first, then in
    /// `programDirectory`, which an installation may keep read-only; an
    /// empty settings directory has none.
    Checker(Ports ports, std::string station, std::string programDirectory,
            std::string settingsDirectory = {});
    ~Checker() override;
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    void load();
    /// The window closes: the settings are written.
    void exit();

    void setExpression(std::string text) { view_.expression = std::move(text); }
    void setCeiling(std::string text) { view_.ceiling = std::move(text); }
    void setBottom(std::string text) { view_.bottom = std::move(text); }
    void setSkip(std::string text) { view_.skip = std::move(text); }

    bool start();
    void stop();
    void copyToClipboard() { ports_.chart.copyToClipboard(); }
    void setLocked(bool locked) { view_.locked = locked; }
    /// An unlocked resize: the window's new size and position in twips.
    void resized(int height, int width);
    void moved(int top, int left);

    /// The full path of the "auxline.txt" in use: the settings folder's when
    /// it has one, else the one beside the program.
    std::string auxPath() const;
    /// "Read Config File" (also when the dialog opens).
    AuxDialog readAuxDialog();
    /// "Edit Config File": opens the settings folder's file in the user's
    /// editor, made first from the example lines when there is none; a
    /// failure is shown as a message. Returns whether an editor was started.
    bool editAuxFile();

    void onNewData() override;
    void onAcquisitionStopped() override { stop(); }
    void onServerClosed() override;

    const View& view() const { return view_; }
    bool running() const { return running_; }
    double sampleRate() const { return rate_; }

  private:
    AuxFile readAuxFile();
    void refuse();
    std::string timeSpan() const;

    Ports ports_;
    std::string station_;
    std::string auxPath_;          // beside the program
    std::string settingsAuxPath_;  // in the settings folder; empty for none
    View view_;
    bool running_ = false;
    double ceiling_ = 10;
    double bottom_ = -10;
    double rate_ = 0;
    double step_ = 1;
    std::unique_ptr<Waveform> waveform_;
    std::int16_t lastCount_ = 0;
};

}  // namespace bandwatch
