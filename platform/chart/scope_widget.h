#pragma once

#include <QTimer>
#include <QVector>
#include <QWidget>

#include "common/chart/chart.h"
#include "platform/chart/core/scope_model.h"

namespace scopewidget {

/// The chart on screen. Appended blocks only update the model; the widget
/// repaints from a timer at most 25 times a second and only when something
/// changed, and a frame costs what its pixels cost, not its samples.
///
/// Mouse: the wheel narrows or widens the active trace's range around the
/// count under the mouse, a vertical drag shifts it (both raise the
/// range-changed event); a click raises the click event with the point index.
class ScopeWidget : public QWidget, public chart::Chart {
    Q_OBJECT

  public:
    /// Milliseconds between frames: 25 frames a second at most.
    static constexpr int kFrameInterval = 40;

    explicit ScopeWidget(QWidget* parent = nullptr);

    void setActiveTrace(std::int16_t trace) override;
    void setMarkActiveTrace(bool on) override;
    std::int32_t channelMask() const override { return model_.channelMask(); }
    void setChannelMask(std::int32_t mask) override;
    void setSourceChannel(std::int32_t channel) override;
    chart::Colour traceColour(std::int16_t trace) const override;
    void setTraceColour(std::int16_t trace, chart::Colour colour) override;
    std::int32_t traceTop(std::int16_t trace) const override;
    void setTraceTop(std::int16_t trace, std::int32_t counts) override;
    std::int32_t traceBottom(std::int16_t trace) const override;
    void setTraceBottom(std::int16_t trace, std::int32_t counts) override;
    void setTraceBaseline(std::int16_t trace, std::int32_t counts) override;
    void setScrollMode(bool scroll) override;
    void setEraseBar(bool on) override;
    double step() const override { return model_.step(); }
    void setStep(double step) override;
    std::int32_t pointsAcross() const override { return std::max(width(), 1); }
    void setGrid(bool on) override;
    void setMarkers(std::int32_t first, std::int32_t second) override;
    void setBitMask(std::int32_t mask) override;
    void setBitBandHeight(std::int32_t height) override;
    void append(const acq::CountBlock& block) override;
    void command(std::string_view text) override;
    std::string commandResult() const override { return model_.commandResult(); }
    void copyToClipboard() override;

    const scope::ScopeModel& model() const { return model_; }
    /// Frames painted so far.
    long long frameCount() const { return frames_; }

    QSize sizeHint() const override { return {600, 300}; }
    QSize minimumSizeHint() const override { return {40, 40}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void touch();
    void syncSize();
    void frameDue();

    scope::ScopeModel model_;
    scope::Scene scene_;
    QVector<QPointF> points_;
    QTimer frameTimer_;
    bool dirty_ = false;
    long long frames_ = 0;
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressAt_;
    int wheelRemainder_ = 0;
};

}  // namespace scopewidget
