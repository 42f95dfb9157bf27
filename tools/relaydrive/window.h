#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/listener_relay.h"
#include "common/alarms/qt/condition_row_widgets.h"
#include "common/clock/clock.h"
#include "common/clock/qt_timer.h"
#include "common/expr/evaluator.h"
#include "common/keyboard/key_state.h"
#include "common/launcher/launcher.h"
#include "common/sound/sound.h"
#include "common/ui/dialogs.h"
#include "tools/relaydrive/core/controller.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace relaydrive {

/// The controller's main window: ten columns (equation button, three-position
/// switch, indicator) under the TRUE / PROG / FALSE labels, Start/Stop, the
/// "Global Key" box, the alarm configuration buttons, the data window with
/// the quick reference and a status line. It draws the Controller's View and
/// hands every user action to it; the decisions are the Controller's. The
/// window runs the controller's timers on Qt timers and redraws while it runs.
class Window : public QMainWindow {
    Q_OBJECT

  public:
    /// The outside pieces. All must outlive the window.
    struct Parts {
        acq::AcquisitionControl& acquisition;
        const expr::Evaluator& evaluator;
        ui::Dialogs& dialogs;
        sound::Sound& sound;
        launch::Launcher& launcher;
        keys::KeyState& keys;
        const clk::Clock& clock;
        char decimalMark = '.';
        /// Fed with the keys this window receives, when the hot keys use them.
        std::function<void(int qtKey, bool down)> keyEvents;
    };

    /// Builds the window and loads `station` (which starts the controller).
    Window(Parts parts, std::string station, QWidget* parent = nullptr);
    ~Window() override;

    Controller& controller() { return *controller_; }

    /// Draws the controller's view into the widgets.
    void refresh();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    struct Column {
        QPushButton* button = nullptr;
        QSlider* switcher = nullptr;
        QLabel* indicator = nullptr;
        ui::Colour painted = 0;
    };

    void build();
    void connectControls();
    void afterEvent();

    Parts parts_;
    std::unique_ptr<acq::ListenerRelay> events_;
    clk::QtTimer cycleTimer_;
    clk::QtTimer repeatTimer_;
    clk::QtTimer holdOffTimer_;
    clk::QtTimer keepAliveTimer_;
    std::unique_ptr<Controller> controller_;
    QTimer redraw_;
    bool exited_ = false;
    int appliedHeight_ = 0;
    const QEvent* lastKey_ = nullptr;
    std::optional<alarms::qt::WatchLines> watchLines_;
    QPointer<QWidget> lastReceiver_;
    int lastKeyCode_ = 0;
    QEvent::Type lastKeyType_ = QEvent::None;
    quint64 lastKeyTime_ = 0;

    std::array<Column, kRowCount> columns_{};
    QPushButton* startStop_ = nullptr;
    QCheckBox* globalKey_ = nullptr;
    QToolButton* soundConfig_ = nullptr;
    QToolButton* emailConfig_ = nullptr;
    QLineEdit* dataWindow_ = nullptr;
    QToolButton* quickReference_ = nullptr;
    QLabel* statusLine_ = nullptr;
};

}  // namespace relaydrive
