#pragma once

#include <QMainWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/clock/clock.h"
#include "common/clock/qt_timer.h"
#include "common/datafile/data_file_writer.h"
#include "common/serial/serial_link.h"
#include "common/ui/dialogs.h"
#include "platform/chart/scope_widget.h"
#include "tools/dynamometer/core/recorder.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace dynamometer {

class ConfigDialog;

/// The dynamometer recorder's main window: it draws the Recorder's View and
/// hands every user action to the Recorder. Acquisition events reach the
/// Recorder through the window so that it redraws after each.
class Window : public QMainWindow {
    Q_OBJECT

  public:
    /// The outside pieces; the window adds the chart and the polling timer.
    struct Parts {
        acq::AcquisitionControl& acquisition;
        datafile::DataFileWriter& writer;
        ui::Dialogs& dialogs;
        serial::SerialLink& serial;
        const clk::Clock& clock;
        std::function<void(std::chrono::milliseconds)> wait;
    };

    Window(Parts parts, std::string station, std::string dataDirectory, QWidget* parent = nullptr);
    ~Window() override;

    Recorder& recorder() { return *recorder_; }
    scopewidget::ScopeWidget& chart() { return *chart_; }
    void refresh();

    /// Called with a dialog before it runs modally, so that a test can work it.
    void setConfigHook(std::function<void(ConfigDialog&)> hook) { configHook_ = std::move(hook); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Events;

    void build();
    void connectControls();
    void afterEvent();
    void chooseChannels();
    void configureDyno();

    Parts parts_;
    clk::QtTimer timer_;
    std::unique_ptr<Events> events_;
    scopewidget::ScopeWidget* chart_ = nullptr;
    std::unique_ptr<Recorder> recorder_;
    std::function<void(ConfigDialog&)> configHook_;
    bool exited_ = false;

    QLabel* maxLabel_ = nullptr;
    QLabel* readingLabel_ = nullptr;
    QLabel* minLabel_ = nullptr;
    QLabel* swatch_ = nullptr;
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
    QLabel* fileNotice_ = nullptr;

    QGroupBox* channelFrame_ = nullptr;
    QComboBox* channelBox_ = nullptr;
    QLineEdit* labelBox_ = nullptr;
    QCheckBox* chartIt_ = nullptr;
    QToolButton* selectButton_ = nullptr;
    QLineEdit* maxBox_ = nullptr;
    QLineEdit* minBox_ = nullptr;
    QLineEdit* unitBox_ = nullptr;
    QLineEdit* annotationBox_ = nullptr;
    QPushButton* configDyno_ = nullptr;
    QCheckBox* leftPositive_ = nullptr;
    QLabel* comLabel_ = nullptr;
    QComboBox* portList_ = nullptr;
    QComboBox* baudList_ = nullptr;
    QLabel* status_ = nullptr;

    QGroupBox* displayFrame_ = nullptr;
    QCheckBox* scroll_ = nullptr;
    QCheckBox* eraseBar_ = nullptr;
    QCheckBox* markActive_ = nullptr;
    QLineEdit* stepBox_ = nullptr;
    QToolButton* clipboardButton_ = nullptr;
};

}  // namespace dynamometer
