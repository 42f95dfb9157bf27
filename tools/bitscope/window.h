#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/listener_relay.h"
#include "common/ui/dialogs.h"
#include "platform/chart/scope_widget.h"
#include "tools/bitscope/core/plotter.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QToolButton;

namespace bitscope {

/// The plotter's window: the chart with the bit labels beside it, the bit
/// boxes and trigger options below, the mode list, the run buttons and the
/// value and status labels. It draws the Plotter's view and hands every user
/// action to it; a 10 ms timer drives the polling while the view asks for it.
class Window : public QMainWindow {
    Q_OBJECT

  public:
    struct Parts {
        acq::AcquisitionControl& acquisition;
        ui::Dialogs& dialogs;
    };

    Window(Parts parts, std::string station, std::vector<std::string> tokens,
           QWidget* parent = nullptr);
    ~Window() override;

    Plotter& plotter() { return *plotter_; }
    scopewidget::ScopeWidget& chart() { return *chart_; }
    void refresh();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    void connectControls();
    void layOut();
    void storeGeometry();
    void afterEvent();

    Parts parts_;
    std::unique_ptr<acq::ListenerRelay> events_;
    scopewidget::ScopeWidget* chart_ = nullptr;
    std::unique_ptr<Plotter> plotter_;
    QTimer timer_;
    bool exited_ = false;

    QWidget* central_ = nullptr;
    QComboBox* modeList_ = nullptr;
    QToolButton* startButton_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QToolButton* redrawButton_ = nullptr;
    QCheckBox* hiRes_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* enableCaption_ = nullptr;
    QLabel* triggerCaption_ = nullptr;
    std::array<QCheckBox*, kBits> bitBoxes_{};
    std::array<QRadioButton*, kBits> options_{};
    std::array<QLabel*, kBits> bitLabels_{};
};

}  // namespace bitscope
