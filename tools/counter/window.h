#pragma once

#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <string>

#include "common/acquisition/listener_relay.h"
#include "common/toolcontrol/tool_control.h"
#include "tools/counter/core/counter.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

namespace counter {

/// The counter's main window: it draws the Counter's View and hands every
/// user action to it. Acquisition events reach the Counter through the
/// window so that it redraws after each.
class Window : public QMainWindow {
    Q_OBJECT

  public:
    /// The outside pieces. `chooser` picks the receiver of sent values; it
    /// may be null (no way to pick one). All must outlive the window.
    struct Parts {
        Ports ports;
        toolctl::TargetChooser* chooser = nullptr;
    };

    Window(Parts parts, std::string station, QWidget* parent = nullptr);
    ~Window() override;

    Counter& counter() { return *counter_; }
    /// Draws the counter's view into the widgets.
    void refresh();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void build();
    void buildMenus();
    void afterEvent();
    void fillSendTo();
    void fitLabelFont();
    void storeGeometry();
    double twipsPerPixel() const;

    Parts parts_;
    std::unique_ptr<acq::ListenerRelay> events_;
    std::unique_ptr<Counter> counter_;
    QTimer reportTimer_;
    bool exited_ = false;
    bool onTop_ = false;
    bool placed_ = false;

    QWidget* central_ = nullptr;
    QPushButton* goButton_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QGroupBox* conditionFrame_ = nullptr;
    QRadioButton* rising_ = nullptr;
    QRadioButton* falling_ = nullptr;
    QRadioButton* changing_ = nullptr;
    QLineEdit* debounceBox_ = nullptr;
    QLabel* indicator_ = nullptr;
    bool indicatorFailed_ = false;
    /// Why the last send failed; hidden while sends go.
    QLabel* sendStatus_ = nullptr;

    QMenu* fileMenu_ = nullptr;
    QMenu* setupMenu_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QMenu* sendToMenu_ = nullptr;
    QAction* logNow_ = nullptr;
    QAction* reportInterval_ = nullptr;
    QMenu* triggerSourceMenu_ = nullptr;
    QAction* eventFlag_ = nullptr;
    QAction* analogChannel_ = nullptr;
    QMenu* triggerConditionMenu_ = nullptr;
    QAction* eventRising_ = nullptr;
    QAction* eventFalling_ = nullptr;
    QAction* eventChanging_ = nullptr;
    QAction* debouncing_ = nullptr;
    QAction* math_ = nullptr;
    QMenu* colorMenu_ = nullptr;
    QAction* hideSetup_ = nullptr;
    QAction* alwaysOnTop_ = nullptr;
};

}  // namespace counter
