#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/datafile/data_file_writer.h"
#include "common/expr/evaluator.h"
#include "common/recording/listener_relay.h"
#include "common/recording/qt/channel_dialog.h"
#include "common/ui/dialogs.h"
#include "platform/chart/scope_widget.h"
#include "tools/quorvexiii/core/recorder.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quorvexiii {

/// The recorder's main window. It draws the Recorder's View and hands every
/// user action to the Recorder; the decisions are the Recorder's. Acquisition
/// events reach the Recorder through the window so that it redraws after each.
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

    /// Builds the window and loads the settings of `station`.
    Window(Parts parts, std::string station, std::string dataDirectory, QWidget* parent = nullptr);
    ~Window() override;

    Recorder& recorder() { return *recorder_; }
    scopewidget::ScopeWidget& chart() { return *chart_; }

    /// Draws the recorder's view into the widgets.
    void refresh();

    /// Called with the channel-selection dialog before it runs modally, so
    /// that a test can work it.
    void setDialogHook(std::function<void(ChannelDialog&)> hook) { dialogHook_ = std::move(hook); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    void connectControls();
    void layOut();
    void afterEvent();
    void chooseChannels();

    Parts parts_;
    std::unique_ptr<recording::ListenerRelay> events_;
    scopewidget::ScopeWidget* chart_ = nullptr;
    std::unique_ptr<Recorder> recorder_;
    std::function<void(ChannelDialog&)> dialogHook_;
    bool exited_ = false;
    std::string shownTitle_;

    QWidget* central_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* maxLabel_ = nullptr;
    QLabel* readingLabel_ = nullptr;
    QLabel* minLabel_ = nullptr;
    QFrame* swatch_ = nullptr;
    QToolButton* spreadButton_ = nullptr;
    QPushButton* fullScaleButton_ = nullptr;

    QToolButton* startButton_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QToolButton* recordButton_ = nullptr;
    QToolButton* pauseButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLineEdit* fileBox_ = nullptr;
    QLineEdit* commentBox_ = nullptr;
    /// The notice about the latest Record (the next free name it moved to).
    QLabel* fileNotice_ = nullptr;
    QPushButton* clipboardTextButton_ = nullptr;

    QGroupBox* configFrame_ = nullptr;
    QComboBox* channelBox_ = nullptr;
    QLineEdit* expressionBox_ = nullptr;
    QCheckBox* chartIt_ = nullptr;
    QToolButton* selectButton_ = nullptr;
    QLineEdit* maxBox_ = nullptr;
    QLineEdit* minBox_ = nullptr;
    QLineEdit* unitBox_ = nullptr;
    QLineEdit* annotationBox_ = nullptr;

    QGroupBox* displayFrame_ = nullptr;
    QCheckBox* scroll_ = nullptr;
    QCheckBox* eraseBar_ = nullptr;
    QCheckBox* markActive_ = nullptr;
    QLineEdit* stepBox_ = nullptr;
    QToolButton* clipboardButton_ = nullptr;

    QAction* loadConfig_ = nullptr;
    QAction* saveConfig_ = nullptr;
};

}  // namespace quorvexiii
