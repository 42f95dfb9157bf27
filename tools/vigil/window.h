#pragma once

#include <QMainWindow>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/listener_relay.h"
#include "common/alarms/qt/condition_row_widgets.h"
#include "common/ui/dialogs.h"
#include "tools/vigil/core/monitor.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace vigil {

/// The first-generation monitor's main window: eight rows that read as
/// sentences (indicator, mode, "D0 when Channel", channel, "is", condition,
/// values, unit), the Start/Stop button below them and the message line over
/// rows 0 and 1. It draws the Monitor's View and hands every user action to
/// the Monitor; the monitoring cycle runs on a Qt timer and the window
/// redraws after every tick and event. No control carries a tooltip.
class Window : public QMainWindow {
    Q_OBJECT

  public:
    /// The outside pieces. All must outlive the window.
    struct Parts {
        acq::AcquisitionControl& acquisition;
        ui::Dialogs& dialogs;
    };

    /// Builds the window and loads the settings of `station`; on a device
    /// without digital outputs the message was shown and quitting() is true.
    Window(Parts parts, std::string station, QWidget* parent = nullptr);
    ~Window() override;

    Monitor& monitor() { return *monitor_; }
    /// The program is to end at once, without writing the settings.
    bool quitting() const { return monitor_->view().quit; }

    /// Draws the monitor's view into the widgets.
    void refresh();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build();
    void afterEvent();

    Parts parts_;
    clk::SteadyClock clock_;
    std::unique_ptr<alarms::qt::FollowedTimer> cycleTimer_;
    std::unique_ptr<Monitor> monitor_;
    std::unique_ptr<acq::ListenerRelay> events_;
    bool closed_ = false;

    QGridLayout* grid_ = nullptr;
    std::array<QLabel*, kRowCount> labels_{};
    std::array<std::optional<alarms::qt::ConditionRowWidgets>, kRowCount> rows_;
    QPushButton* startStop_ = nullptr;
    QLabel* messageLine_ = nullptr;
    std::optional<alarms::qt::WatchLines> watchLines_;
};

}  // namespace vigil
