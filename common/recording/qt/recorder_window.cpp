/*
 * Links a recorder's window to its core. Acquisition events reach the core through a relay that
 * looks up recorder_ at each event, and the window then redraws. attach registers the relay and
 * release unregisters it. Closing the window runs the core's exit at most once.
 */
#include "common/recording/qt/recorder_window.h"

#include <QCloseEvent>
#include <QTimer>

#include "common/recording/qt/widgets.h"

namespace recording {

RecorderWindow::RecorderWindow(acq::AcquisitionControl& acquisition, QWidget* parent)
    : QMainWindow(parent),
      acquisition_(acquisition),
      events_(std::make_unique<acq::ListenerRelay>([this] { return recorder_; },
                                                   [this] { afterEvent(); })) {}

RecorderWindow::~RecorderWindow() {
    release();
}

void RecorderWindow::attach(RecorderShell& recorder, const RunView& view) {
    recorder_ = &recorder;
    view_ = &view;
    acquisition_.setListener(events_.get());
}

void RecorderWindow::release() {
    if (recorder_) {
        recorder_ = nullptr;
        acquisition_.setListener(nullptr);
    }
}

void RecorderWindow::showTitle() {
    if (view_ && view_->title != shownTitle_) {
        shownTitle_ = view_->title;
        setWindowTitle(widgets::qs(view_->title));
    }
}

void RecorderWindow::afterEvent() {
    if (!recorder_) {
        return;
    }
    refresh();
    // view_ is set together with recorder_ in attach, so it is not null here.
    if (view_->quit) {
        // Not from inside the acquisition's own event.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void RecorderWindow::closeEvent(QCloseEvent* event) {
    // exited_ stops a second close from running exit again.
    if (!exited_ && recorder_) {
        exited_ = true;
        beforeExit();
        recorder_->exit();
    }
    event->accept();
}

}  // namespace recording
