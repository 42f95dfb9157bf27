#pragma once

#include <QMainWindow>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/listener_relay.h"
#include "common/alarms/qt/condition_row_widgets.h"
#include "common/expr/evaluator.h"
#include "common/sound/sound.h"
#include "common/ui/dialogs.h"
#include "tools/vigilii/core/monitor.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vigilii {

/// The monitor's main window: the nine rules as sentences, the rule-kind box,
/// the data window, the quick reference, Start/Stop and the message line. It
/// draws the Monitor's View and hands every user action to the Monitor; the
/// decisions are the Monitor's. The window runs the monitoring cycle and the
/// sound repeat on Qt timers and redraws after every tick and event.
class Window : public QMainWindow {
    Q_OBJECT

  public:
    /// The outside pieces. All must outlive the window.
    struct Parts {
        acq::AcquisitionControl& acquisition;
        const expr::Evaluator& evaluator;
        ui::Dialogs& dialogs;
        sound::Sound& sound;
    };

    /// Builds the window and loads the settings of `station`.
    Window(Parts parts, std::string station, QWidget* parent = nullptr);
    ~Window() override;

    Monitor& monitor() { return *monitor_; }

    /// Draws the monitor's view into the widgets.
    void refresh();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    /// The widgets of one row: its label (the sound row's after the "Alarm"
    /// button), the expression box and the shared channel-condition widgets.
    struct Row {
        QLabel* label = nullptr;
        QPushButton* alarm = nullptr;  // the sound row only
        QLineEdit* expression = nullptr;
        std::optional<alarms::qt::ConditionRowWidgets> condition;
    };

    void build();
    void connectControls();
    void refreshRow(int i);
    void afterEvent();

    Parts parts_;
    clk::SteadyClock clock_;
    std::unique_ptr<alarms::qt::FollowedTimer> cycleTimer_;
    std::unique_ptr<alarms::qt::FollowedTimer> repeatTimer_;
    std::unique_ptr<Monitor> monitor_;
    std::unique_ptr<acq::ListenerRelay> events_;
    bool exited_ = false;

    QGridLayout* grid_ = nullptr;
    std::array<Row, kRowCount> rows_{};
    QCheckBox* mathBox_ = nullptr;
    QLineEdit* dataWindow_ = nullptr;
    QToolButton* quickReference_ = nullptr;
    QPushButton* startStop_ = nullptr;
    QLabel* messageLine_ = nullptr;
    std::optional<alarms::qt::WatchLines> watchLines_;
};

}  // namespace vigilii
