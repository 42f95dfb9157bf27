#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "platform/lbxview/chart_painter.h"

namespace lbxview {

/// The chart on screen. Wheel: zoom around the mouse; drag: pan; click:
/// cursor A; right click or Shift+click: cursor B; keys: + and - zoom,
/// arrows pan, Home shows the whole recording, Page Up/Down page through
/// the channels, Escape clears the cursors.
class ChartView : public QWidget {
    Q_OBJECT

  public:
    explicit ChartView(QWidget* parent = nullptr);

    /// The recording shown; null shows nothing.
    void setRecording(std::shared_ptr<const Recording> recording);
    /// Called while the recording is read: follows its growth.
    void refresh();

    void showWhole();
    void zoom(int steps);
    void pageChannels(int pages);
    void setOverlaid(bool on);
    bool overlaid() const { return state_.overlaid; }
    const ChartState& state() const { return state_; }
    /// The scans in view, cut to those read: for the CSV export.
    std::pair<std::uint64_t, std::uint64_t> visibleScans() const;

    QSize sizeHint() const override { return {1000, 600}; }

  Q_SIGNALS:
    /// The view or a cursor changed: the status line is due.
    void viewChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QRect plotRect() const;
    void setCursor(bool second, double x);
    void changed();

    std::shared_ptr<const Recording> recording_;
    ChartState state_;
    ChartPainter painter_;
    bool followWhole_ = true;  // until the user zooms or pans
    bool dragging_ = false;
    bool moved_ = false;
    QPoint pressAt_;
};

}  // namespace lbxview
