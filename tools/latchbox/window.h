#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/datafile/data_file_writer.h"
#include "common/expr/evaluator.h"
#include "common/recording/listener_relay.h"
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

/// The trigger recorder's main window: it draws the Recorder's View and
/// hands every user action, acquisition event and timer tick to it.
class Window : public QMainWindow {
    Q_OBJECT

  public:
    /// The outside pieces; the window adds the chart. All must outlive it.
    struct Parts {
        acq::AcquisitionControl& acquisition;
        const expr::Evaluator& evaluator;
        datafile::DataFileWriter& writer;
        ui::Dialogs& dialogs;
    };

    Window(Parts parts, std::string station, std::string dataDirectory, QWidget* parent = nullptr);
    ~Window() override;

    Recorder& recorder() { return *recorder_; }
    scopewidget::ScopeWidget& chart() { return *chart_; }
    /// Draws the recorder's view into the widgets.
    void refresh();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build();
    void connectControls();
    void afterEvent();

    Parts parts_;
    std::unique_ptr<recording::ListenerRelay> events_;
    scopewidget::ScopeWidget* chart_ = nullptr;
    std::unique_ptr<Recorder> recorder_;
    bool exited_ = false;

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
