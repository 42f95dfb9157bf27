#include "common/startup/qt/close_on_signal.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace startup {

namespace {

// Dialogs closed one after another before the window closes regardless: a
// step that keeps opening new ones must not hold the exit.
constexpr int kMostDialogs = 20;

}  // namespace

CloseOnSignal::CloseOnSignal(QWidget& window)
    : window_(&window), signals_([this](int) { step(); }) {}

void CloseOnSignal::step() {
    // A dialog's own event loop returns once it is closed; the next step
    // runs after the code that opened it has gone on.
    QWidget* open = QApplication::activePopupWidget();
    if (open == nullptr) {
        open = QApplication::activeModalWidget();
    }
    if (open != nullptr && open != window_ && dialogsClosed_ < kMostDialogs && open->close()) {
        ++dialogsClosed_;
        QTimer::singleShot(0, qApp, [this] { step(); });
        return;
    }
    if (window_) {
        window_->close();
    }
    // Not quit(): it asks every window again and a refusing one would cancel
    // it. exit() leaves every running event loop, a dialog's too.
    QCoreApplication::exit(0);
}

}  // namespace startup
