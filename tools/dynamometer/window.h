#pragma once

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
#include "tools/dynamometer/core/recorder.h"
#include "tools/recorders/channel_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace dynamometer {

class ConfigDialog;

/// The dynamometer recorder's main window: the shared frame of the
/// calculated-channel recorders with the dynamometer's controls ("Config
/// Dyno", "L+ R-", the port and baud lists, the status label) in the
/// channel frame. It draws the Recorder's View and hands every user action
/// to the Recorder.
class Window : public recording::ChannelWindow {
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

    /// Called with a dialog before it runs modally, so that a test can work it.
    void setConfigHook(std::function<void(ConfigDialog&)> hook) { configHook_ = std::move(hook); }

  protected:
    void editor(recording::EditorTexts& texts, recording::EditorFlags& enabled) const override;
    void refreshOwn() override;
    std::string dialogTitle() const override;

  private:
    void buildOwn();
    void configureDyno();

    clk::QtTimer timer_;
    std::unique_ptr<Recorder> recorder_;
    std::function<void(ConfigDialog&)> configHook_;

    QPushButton* configDyno_ = nullptr;
    QCheckBox* leftPositive_ = nullptr;
    QLabel* comLabel_ = nullptr;
    QComboBox* portList_ = nullptr;
    QComboBox* baudList_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace dynamometer
