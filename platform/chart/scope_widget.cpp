/*
 * Adapts a scope::ScopeModel to a Qt widget. Every setter and append forwards to the model and
 * then calls touch, which marks the widget dirty and starts a repeating frame timer; frameDue
 * repaints once per interval while changes keep coming and stops the timer after an interval with
 * none. Painting asks the model for a scene of strokes and draws each one as a polyline or a
 * single point. Mouse and wheel input becomes model drags, zooms and point lookups, and syncSize
 * keeps the model's size equal to the widget's before anything that depends on pixel positions.
 */
#include "platform/chart/scope_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace scopewidget {

namespace {

// The red component comes from the low byte, green from the next and blue from the third, so
// 0xFFC0C0 gives red 0xC0, green 0xC0 and blue 0xFF.
QColor toQColor(chart::Colour c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// A press that moves less than this is a click, not a drag.
constexpr double kClickSlop = 3;

}  // namespace

ScopeWidget::ScopeWidget(QWidget* parent) : QWidget(parent) {
    // paintEvent fills its whole rectangle itself, so Qt need not clear the background before each
    // frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    // The model starts with the widget's initial size; syncSize keeps it matched from then on.
    model_.setSize(width(), height());
    frameTimer_.setInterval(kFrameInterval);
    connect(&frameTimer_, &QTimer::timeout, this, &ScopeWidget::frameDue);
}

// Any number of calls between two ticks gives one repaint. The timer is started only when it is
// idle, because starting an active QTimer restarts its interval, and a steady stream of appends
// would then keep postponing the frame.
void ScopeWidget::touch() {
    dirty_ = true;
    if (!frameTimer_.isActive()) {
        frameTimer_.start();
    }
}

// A whole interval without a touch ends the repeating timer, so an idle widget takes no ticks; the
// next touch starts it again.
void ScopeWidget::frameDue() {
    if (!dirty_) {
        frameTimer_.stop();
        return;
    }
    dirty_ = false;
    update();
}

void ScopeWidget::setActiveTrace(std::int16_t trace) {
    model_.setActiveTrace(trace);
    touch();
}

void ScopeWidget::setMarkActiveTrace(bool on) {
    model_.setMarkActiveTrace(on);
    touch();
}

void ScopeWidget::setChannelMask(std::int32_t mask) {
    model_.setChannelMask(mask);
    touch();
}

void ScopeWidget::setSourceChannel(std::int32_t channel) {
    model_.setSourceChannel(channel);
    touch();
}

chart::Colour ScopeWidget::traceColour(std::int16_t trace) const {
    return model_.traceColour(trace);
}

void ScopeWidget::setTraceColour(std::int16_t trace, chart::Colour colour) {
    model_.setTraceColour(trace, colour);
    touch();
}

std::int32_t ScopeWidget::traceTop(std::int16_t trace) const {
    return model_.traceTop(trace);
}

void ScopeWidget::setTraceTop(std::int16_t trace, std::int32_t counts) {
    model_.setTraceTop(trace, counts);
    touch();
}

std::int32_t ScopeWidget::traceBottom(std::int16_t trace) const {
    return model_.traceBottom(trace);
}

void ScopeWidget::setTraceBottom(std::int16_t trace, std::int32_t counts) {
    model_.setTraceBottom(trace, counts);
    touch();
}

void ScopeWidget::setTraceBaseline(std::int16_t trace, std::int32_t counts) {
    model_.setTraceBaseline(trace, counts);
    touch();
}

void ScopeWidget::setScrollMode(bool scroll) {
    model_.setScrollMode(scroll);
    touch();
}

void ScopeWidget::setEraseBar(bool on) {
    model_.setEraseBar(on);
    touch();
}

void ScopeWidget::setStep(double step) {
    model_.setStep(step);
}

void ScopeWidget::setGrid(bool on) {
    model_.setGrid(on);
    touch();
}

void ScopeWidget::setMarkers(std::int32_t first, std::int32_t second) {
    model_.setMarkers(first, second);
    touch();
}

void ScopeWidget::setBitMask(std::int32_t mask) {
    model_.setBitMask(mask);
    touch();
}

void ScopeWidget::setBitBandHeight(std::int32_t height) {
    model_.setBitBandHeight(height);
    touch();
}

// Called before every use of pixel positions (append, command, paint, resize, press and wheel). It
// calls setSize only when the size differs, compared at no less than one pixel each way, as
// pointsAcross reports it.
void ScopeWidget::syncSize() {
    // A hidden widget gets its resize event only when shown or grabbed; the
    // points across must follow its size before that.
    if (model_.width() != std::max(width(), 1) || model_.height() != std::max(height(), 1)) {
        model_.setSize(width(), height());
    }
}

void ScopeWidget::append(const acq::CountBlock& block) {
    // How many points fit across depends on the width, so the model must know the current size
    // before the block is placed.
    syncSize();
    model_.append(block);
    touch();
}

void ScopeWidget::command(std::string_view text) {
    syncSize();
    model_.command(text);
    touch();
}

void ScopeWidget::copyToClipboard() {
    if (QClipboard* clipboard = QApplication::clipboard()) {
        clipboard->setImage(grab().toImage());
    }
}

void ScopeWidget::paintEvent(QPaintEvent*) {
    // Counts paints for frameCount.
    ++frames_;
    syncSize();
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(scope::kBackground));
    // The scene puts points at pixel centres; aliased drawing fills the
    // pixel below and right of a point, so move back by half a pixel.
    painter.translate(-0.5, -0.5);
    // scene_ and points_ are members, so their storage is reused from frame to frame.
    model_.buildScene(scene_);
    QPen pen;  // square caps: a polyline covers its last pixel too
    for (std::size_t i = 0; i < scene_.count; ++i) {
        const scope::Stroke& stroke = scene_.strokes[i];
        // A stroke with no points would draw nothing.
        if (stroke.points.empty()) {
            continue;
        }
        pen.setColor(toQColor(stroke.colour));
        pen.setWidth(stroke.width);
        pen.setStyle(stroke.dotted ? Qt::DotLine : Qt::SolidLine);
        painter.setPen(pen);
        points_.resize(static_cast<qsizetype>(stroke.points.size()));
        for (std::size_t j = 0; j < stroke.points.size(); ++j) {
            points_[static_cast<qsizetype>(j)] = QPointF(stroke.points[j].x, stroke.points[j].y);
        }
        // A one-point stroke is drawn as a point so that it still shows.
        if (points_.size() == 1) {
            painter.drawPoint(points_[0]);
        } else {
            painter.drawPolyline(points_.constData(), static_cast<int>(points_.size()));
        }
    }
}

void ScopeWidget::resizeEvent(QResizeEvent* event) {
    // The model follows the new size first; touch then asks for a frame at that size.
    syncSize();
    QWidget::resizeEvent(event);
    touch();
}

void ScopeWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    syncSize();
    // pressAt_ is the origin of every later move, so drag is given the whole vertical movement
    // since the press, not the movement since the last event.
    pressed_ = true;
    dragging_ = false;
    pressAt_ = event->position();
    model_.beginDrag();
}

void ScopeWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) {
        return;
    }
    const QPointF moved = event->position() - pressAt_;
    // Until dragging starts, a move of less than 3 pixels both ways is ignored: a move of (2, 2)
    // is still a click, and (0, 3) starts a drag. Once dragging has started, coming back near the
    // press point does not turn it into a click again.
    if (!dragging_ && std::abs(moved.x()) < kClickSlop && std::abs(moved.y()) < kClickSlop) {
        return;
    }
    dragging_ = true;
    // drag reports whether the range changed; only then is there a repaint and a range-changed
    // event.
    if (model_.drag(moved.y())) {
        touch();
        raiseRangeChanged();
    }
}

void ScopeWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        return;
    }
    pressed_ = false;
    // A release with no drag in between is a click, reported with the point index under the mouse.
    if (!dragging_) {
        raiseClick(model_.pointAt(event->position().x(), event->position().y()));
    }
    dragging_ = false;
}

void ScopeWidget::wheelEvent(QWheelEvent* event) {
    syncSize();
    // angleDelta is summed, and each 120 units makes one notch. The remainder is kept, so a wheel
    // that sends 40 per event gives a notch every third event. Division truncates toward zero, so
    // -130 gives -1 notch and leaves -10.
    wheelRemainder_ += event->angleDelta().y();
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ -= notches * 120;
    if (notches != 0 && model_.zoom(event->position().y(), notches)) {
        touch();
        raiseRangeChanged();
    }
    // The event is accepted even when it makes no notch, so it does not pass on to the parent
    // widget.
    event->accept();
}

}  // namespace scopewidget
