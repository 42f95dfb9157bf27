#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/listener_relay.h"
#include "common/datafile/data_file_writer.h"
#include "common/expr/evaluator.h"
#include "common/recording/recorder_shell.h"
#include "common/ui/dialogs.h"

namespace recording {

/// The outside pieces of the window of a recorder that evaluates
/// expressions; the window adds the chart. All must outlive it.
struct ExpressionWindowParts {
    acq::AcquisitionControl& acquisition;
    const expr::Evaluator& evaluator;
    datafile::DataFileWriter& writer;
    ui::Dialogs& dialogs;
};

/// What every recorder's main window does around its core (a RecorderShell):
/// the acquisition's events pass to the core through the window, which then
/// redraws and closes when the core says the server has gone; closing the
/// window runs the core's exit once; the title is set only when it changes
/// (a display suffix may follow it).
///
/// A window derives from it, builds its widgets, makes its core, then calls
/// attach(); its destructor calls release() before the core goes.
class RecorderWindow : public QMainWindow {
  public:
    ~RecorderWindow() override;

    /// Draws the core's view into the widgets.
    virtual void refresh() = 0;

  protected:
    RecorderWindow(acq::AcquisitionControl& acquisition, QWidget* parent);

    /// The core exists: the acquisition's events go to it through the window.
    void attach(RecorderShell& recorder, const RunView& view);
    /// The core is about to go: no event reaches it any more.
    void release();
    /// Sets the window title when the view's title changed.
    void showTitle();
    /// Before the core's exit when the window closes (a timer stops).
    virtual void beforeExit() {}

    void closeEvent(QCloseEvent* event) override;

  private:
    void afterEvent();

    acq::AcquisitionControl& acquisition_;
    std::unique_ptr<acq::ListenerRelay> events_;
    RecorderShell* recorder_ = nullptr;
    const RunView* view_ = nullptr;
    bool exited_ = false;
    std::string shownTitle_;
};

}  // namespace recording
