#pragma once

#include <QPointer>

#include "common/startup/termination_signals.h"

class QWidget;

namespace startup {

/// Ends the program through the close of its main window when SIGTERM,
/// SIGINT or SIGHUP arrives, so that it writes its settings (and does all
/// else it does on a close) as when the user closes the window.
///
/// A modal dialog or a menu that is open at that moment is closed first, as
/// with its Esc key or its window's close button: the question it asked is
/// answered "Cancel" and the step that opened it goes on with that answer.
/// Then the main window closes and the event loop ends, even when other
/// windows of the program are still open. A dialog that refuses to close
/// (a box without a cancel button) does not hold the exit: the main window
/// closes over it.
///
/// Made in main() after the main window and before the event loop runs:
///
///     startup::CloseOnSignal ending(window);
///     window.show();
///     return QApplication::exec();
class CloseOnSignal {
  public:
    explicit CloseOnSignal(QWidget& window);
    CloseOnSignal(const CloseOnSignal&) = delete;
    CloseOnSignal& operator=(const CloseOnSignal&) = delete;

  private:
    void step();

    QPointer<QWidget> window_;
    TerminationSignals signals_;
    int dialogsClosed_ = 0;
};

}  // namespace startup
