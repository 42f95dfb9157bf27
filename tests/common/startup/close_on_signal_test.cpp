// A termination signal closes the main window as the user would: an open
// question is answered as with Esc first, and a box that cannot be cancelled
// does not hold the exit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <string>
#include <vector>

#include "common/startup/qt/close_on_signal.h"
#include "tests/support/qtapp/offscreen_app.h"

namespace startup {
namespace {

class Window : public QWidget {
  public:
    explicit Window(std::vector<std::string>& events) : events_(events) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        events_.push_back("window closed");
        event->accept();
    }

  private:
    std::vector<std::string>& events_;
};

TEST(CloseOnSignalTest, TheWindowClosesAndTheLoopEnds) {
    support::offscreenApp();
    std::vector<std::string> events;
    Window window(events);
    QWidget other;  // a second window keeps the program alive after a plain close
    const CloseOnSignal ending(window);
    window.show();
    other.show();
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(events, std::vector<std::string>{"window closed"});
}

struct BoxCase {
    const char* name;
    bool cancellable;
    std::vector<std::string> events;
};

TEST(CloseOnSignalTest, AnOpenQuestionIsCancelledFirstAndOneThatCannotBeDoesNotHoldTheExit) {
    support::offscreenApp();
    for (const BoxCase& c : {
             BoxCase{"Yes, No, Cancel", true, {"answered Cancel", "window closed"}},
             BoxCase{"two buttons without a cancel", false, {"window closed", "answered none"}},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        Window window(events);
        const CloseOnSignal ending(window);
        window.show();
        QTimer::singleShot(0, [&] {
            QMessageBox box(&window);
            box.setText("Save the changes?");
            QAbstractButton* cancel = nullptr;
            if (c.cancellable) {
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                cancel = box.button(QMessageBox::Cancel);
            } else {
                box.addButton("First", QMessageBox::AcceptRole);
                box.addButton("Second", QMessageBox::AcceptRole);
            }
            // The signal comes while the box waits for its answer.
            QTimer::singleShot(0, [] { std::raise(SIGTERM); });
            box.exec();
            events.push_back(box.clickedButton() == nullptr  ? "answered none"
                             : box.clickedButton() == cancel ? "answered Cancel"
                                                             : "answered otherwise");
        });
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_EQ(events, c.events);
    }
}

}  // namespace
}  // namespace startup
