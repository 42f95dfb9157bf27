#pragma once

#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "common/acquisition/listener_relay.h"
#include "common/clock/qt_timer.h"
#include "tools/dialface/core/meter.h"

class QLabel;
class QToolButton;

namespace dialface {

/// The meter's window: the value label filling it, the configuration button
/// at its top-left corner (framed only, while the pointer is near the left
/// edge), framed or frameless with the transparency, optionally on top.
/// It draws the Meter's View and hands every user action to it.
class Window : public QWidget {
    Q_OBJECT

  public:
    /// The outside pieces; all must outlive the window.
    struct Parts {
        acq::AcquisitionControl& acquisition;
        const expr::Evaluator& evaluator;
        ui::Dialogs& dialogs;
        launch::Launcher& launcher;
        const clk::Clock& clock;
    };

    /// Loads the meter (which may start further meters and show messages).
    /// `tokens`: the command line split at single spaces; `program`: this
    /// program's executable for the group start.
    Window(Parts parts, std::string station, std::vector<std::string> tokens, std::string program,
           QWidget* parent = nullptr);
    ~Window() override;

    Meter& meter() { return *meter_; }
    /// Draws the meter's view into the window.
    void refresh();
    /// The configuration button: the dialog, modal, then the start after it.
    void configure();
    /// Shows the window as its view asks (on screen, with or without the focus).
    void showMeter();
    /// The 100 ms pointer check with the pointer at screen column `x`: in
    /// the framed state the configuration button shows while x lies 0 to 51
    /// pixels right of the window's left edge.
    void followPointer(int x);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class CycleTimer;

    void applyFrame();
    void applyOnTop();
    void placeOnScreen();
    /// The window's place, in twips, into the meter's settings.
    void rememberPlace();
    void fitLabel();
    double twipsPerPixel() const;

    Parts parts_;
    std::unique_ptr<CycleTimer> cycleTimer_;
    std::unique_ptr<acq::ListenerRelay> events_;
    std::unique_ptr<Meter> meter_;
    QTimer pointerTimer_;
    bool framed_ = true;
    bool onTop_ = false;
    bool placed_ = false;
    bool exited_ = false;

    QLabel* label_ = nullptr;
    QToolButton* configButton_ = nullptr;
};

}  // namespace dialface
