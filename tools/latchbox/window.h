#pragma once

#include <memory>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/datafile/data_file_writer.h"
#include "common/expr/evaluator.h"
#include "common/recording/qt/recorder_window.h"
#include "common/ui/dialogs.h"
#include "platform/chart/scope_widget.h"
#include "tools/latchbox/core/recorder.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace latchbox {

/// The trigger recorder's main window, built in the shared recorder window:
/// it draws the Recorder's View and hands every user action, acquisition
/// event and timer tick to it.
class Window : public recording::RecorderWindow {
    Q_OBJECT

  public:
    /// The outside pieces; the window adds the chart. All must outlive it.
    using Parts = recording::ExpressionWindowParts;

    Window(Parts parts, std::string station, std::string dataDirectory, QWidget* parent = nullptr);
    ~Window() override;

    Recorder& recorder() { return *recorder_; }
    scopewidget::ScopeWidget& chart() { return *chart_; }
    /// Draws the recorder's view into the widgets.
    void refresh() override;

  protected:
    void beforeExit() override;

  private:
    void build();
    void connectControls();

    scopewidget::ScopeWidget* chart_ = nullptr;
    std::unique_ptr<Recorder> recorder_;

    QTimer* timer_ = nullptr;
    QGroupBox* triggerFrame_ = nullptr;
    QLineEdit* triggerBox_ = nullptr;
    QLineEdit* untilBox_ = nullptr;
    QFrame* indicator_ = nullptr;
    QLabel* recordedMessage_ = nullptr;
    QToolButton* startButton_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QToolButton* recordButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QLineEdit* fileBox_ = nullptr;
};

}  // namespace latchbox
