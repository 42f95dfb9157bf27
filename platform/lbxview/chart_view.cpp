/*
 * Puts the chart on screen as a widget: it keeps a ChartState and passes it, with the shared
 * Recording, to one ChartPainter on each paint. Input events, keys and the public calls change the
 * viewport, channel page, overlay or cursors, then mostly go through changed(), which schedules a
 * repaint and emits viewChanged. followWhole_ keeps the view fitted to the whole recording until a
 * zoom, drag or arrow key clears it, and showWhole sets it again. refresh is meant to be called as
 * the recording grows, so the viewport's scan count and base follow it.
 */
#include "platform/lbxview/chart_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

namespace lbxview {

// Strong focus lets the keys reach keyPressEvent. With mouse tracking off, mouseMoveEvent arrives
// only while a button is held.
ChartView::ChartView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setMinimumSize(400, 200);
}

void ChartView::setRecording(std::shared_ptr<const Recording> recording) {
    recording_ = std::move(recording);
    // A new recording resets the cursors, channel page and overlay, and sizes the viewport to the
    // plot width before refresh fits the view.
    state_ = ChartState{};
    state_.view.setWidth(plotRect().width());
    followWhole_ = true;
    refresh();
}

void ChartView::refresh() {
    if (!recording_) {
        update();
        return;
    }
    const Status s = recording_->status();
    const auto header = recording_->header();
    std::uint64_t scans = s.scans;
    if (!s.finished && header) {
        // Until the end is known, the whole view is sized for what the file
        // can hold, so the picture fills from the left without rescaling.
        const std::uint64_t perScan = 2 * static_cast<std::uint64_t>(header->channelCount);
        // At two bytes per channel per scan: for example, 8 channels in a file of 1 600 000 bytes
        // give room for 100 000 scans.
        scans = std::max(scans, s.fileSize / perScan);
    }
    // The base passed to the viewport is never below 1.
    state_.view.setBase(std::max<std::uint64_t>(recording_->baseScans(), 1));
    state_.view.setScans(scans);
    if (followWhole_) {
        state_.view.showWhole();
    }
    changed();
}

QRect ChartView::plotRect() const {
    return ChartLayout(rect()).plot;
}

void ChartView::showWhole() {
    followWhole_ = true;
    refresh();
}

void ChartView::zoom(int steps) {
    followWhole_ = false;
    // Keys and public calls zoom around the middle of the plot, unlike the wheel, which zooms
    // around the mouse.
    state_.view.zoomAt(steps, state_.view.width() / 2.0);
    changed();
}

void ChartView::pageChannels(int pages) {
    const auto header = recording_ ? recording_->header() : nullptr;
    if (!header) {
        return;
    }
    // The last page starts at channelCount − kMaxBands (0 with fewer channels), so paging never
    // leaves a part-empty final page. Example: with 40 channels, pages run 0, 16, then 24 rather
    // than 32.
    const int last = std::max(header->channelCount - ChartState::kMaxBands, 0);
    state_.firstChannel = std::clamp(state_.firstChannel + pages * ChartState::kMaxBands, 0, last);
    changed();
}

void ChartView::setOverlaid(bool on) {
    state_.overlaid = on;
    changed();
}

std::pair<std::uint64_t, std::uint64_t> ChartView::visibleScans() const {
    const std::uint64_t scans = recording_ ? recording_->status().scans : 0;
    // The scan at the plot's right edge is rounded up to an end bound, or 0 if it is not positive,
    // and both ends are cut to the scans read so far.
    const double right = state_.view.scanAt(state_.view.width());
    const std::uint64_t end = right <= 0 ? 0 : static_cast<std::uint64_t>(std::ceil(right));
    return {std::min(state_.view.first(), scans), std::min(end, scans)};
}

void ChartView::changed() {
    update();
    Q_EMIT viewChanged();
}

void ChartView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!recording_) {
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::darkGray);
        p.drawText(rect(), Qt::AlignCenter,
                   QStringLiteral("Open a recording (File > Open, or drop a .LBX file here)"));
        return;
    }
    painter_.paint(p, rect(), *recording_, state_);
}

void ChartView::resizeEvent(QResizeEvent*) {
    // The viewport width follows the plot and the view is refitted if following the whole;
    // viewChanged is emitted directly because Qt repaints a resized widget anyway.
    state_.view.setWidth(plotRect().width());
    if (followWhole_) {
        state_.view.showWhole();
    }
    Q_EMIT viewChanged();
}

void ChartView::wheelEvent(QWheelEvent* event) {
    // A standard wheel notch is 120 units; smaller deltas round to zero steps and are ignored. The
    // zoom centre is measured from the plot's left edge.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0 || !recording_) {
        return;
    }
    followWhole_ = false;
    state_.view.zoomAt(steps, event->position().x() - plotRect().left());
    changed();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
    pressAt_ = event->pos();
    moved_ = false;
    // A plain left press may become a drag or a click; a right press or Shift+left press sets
    // cursor B at once.
    dragging_ = event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ShiftModifier);
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier))) {
        setCursor(true, event->position().x() - plotRect().left());
    }
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        return;
    }
    const int dx = event->pos().x() - pressAt_.x();
    // A 4-pixel dead zone before the first movement lets a slightly shaky click still count as a
    // click. After that every motion pans, and pressAt_ moves along so each pan is relative to the
    // last event.
    if (!moved_ && std::abs(dx) < 4) {
        return;
    }
    moved_ = true;
    followWhole_ = false;
    state_.view.pan(-dx);
    pressAt_ = event->pos();
    changed();
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
    // A left press that never left the dead zone sets cursor A on release.
    if (dragging_ && !moved_ && event->button() == Qt::LeftButton) {
        setCursor(false, event->position().x() - plotRect().left());
    }
    dragging_ = false;
}

void ChartView::setCursor(bool second, double x) {
    // x is relative to the plot, so presses over the label column are ignored.
    if (!recording_ || x < 0) {
        return;
    }
    const std::uint64_t scans = recording_->status().scans;
    const double at = state_.view.scanAt(x);
    if (scans == 0 || at < 0) {
        return;
    }
    // The scan is clamped to the last one read, so clicking beyond the read data puts the cursor
    // on the newest scan.
    const auto scan = std::min(static_cast<std::uint64_t>(at), scans - 1);
    auto& counts = second ? state_.countsB : state_.countsA;
    // If the scan cannot be read, its counts are cleared, so the cursor line is still drawn but
    // the labels show no values for it.
    if (!recording_->scan(scan, counts)) {
        counts.clear();
    }
    (second ? state_.cursorB : state_.cursorA) = scan;
    changed();
}

void ChartView::keyPressEvent(QKeyEvent* event) {
    const double width = state_.view.width();
    switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoom(1);
            break;
        case Qt::Key_Minus:
            zoom(-1);
            break;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            followWhole_ = false;
            const double part = (event->modifiers() & Qt::ShiftModifier) ? 1.0 : 0.1;
            // An arrow key pans 10% of the width, or a whole width with Shift, rounded to whole
            // columns and at least one column. Example: width 800 with 4-pixel columns gives 20
            // columns, so 80 pixels.
            const double pixels =
                std::max(std::round(width * part / state_.view.columnWidth()), 1.0) *
                state_.view.columnWidth();
            state_.view.pan(event->key() == Qt::Key_Left ? -pixels : pixels);
            changed();
            break;
        }
        case Qt::Key_Home:
            showWhole();
            break;
        case Qt::Key_PageDown:
            pageChannels(1);
            break;
        case Qt::Key_PageUp:
            pageChannels(-1);
            break;
        case Qt::Key_Escape:
            state_.cursorA.reset();
            state_.cursorB.reset();
            changed();
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

}  // namespace lbxview
