// The meter's window offscreen: the two window states, the configuration
// dialog and what the label shows.

#include "tools/dialface/window.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "tests/support/qtapp/offscreen_app.h"
#include "tests/tools/dialface/meter_fixture.h"

namespace dialface {
namespace {

// Window::Parts, unlike Ports, takes no timer from the fixture; the window builds its own Meter
// from these fakes.
class WindowTest : public MeterTest {
  protected:
    void open(const std::string& line = "-d1") {
        // A QApplication on the offscreen platform must exist before any widget is built.
        support::offscreenApp();
        const startup::Station station = startup::identify(
            startup::parseCommandLine(line), text::kDefaultStation, text::kSettingsFile);
        window = std::make_unique<Window>(
            Window::Parts{acquisition, evaluator, dialogs, launcher, clock}, station.name,
            station.tokens, kProgram);
        window->showMeter();
    }
    ~WindowTest() override { window.reset(); }

    Meter& meter() { return window->meter(); }
    QLabel* label() { return window->findChild<QLabel*>("valueLabel"); }

    /// Runs `edit` on the configuration dialog once it is shown, then
    /// presses `button` ("okButton" or "cancelButton").
    void configureWith(std::function<void(QWidget&)> edit, const char* button) {
        // configure() runs the dialog modally and returns only once it closes. The edits are
        // therefore queued on a zero timer, so they run inside the dialog's event loop once it is
        // the active modal widget.
        QTimer::singleShot(0, [edit, button] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), "Dialface Configuration");
            edit(*dialog);
            // Clicking OK or Cancel closes the dialog and lets configure() return.
            QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        });
        window->configure();
    }

    std::unique_ptr<Window> window;
};

// Transparency 51 of 255 is opacity 0.2. It applies only while frameless; the framed window stays
// fully opaque.
TEST_F(WindowTest, DoubleClickTogglesFramedAndFrameless) {
    file("Dialface1", "Transparency=51\n");
    scan({3.25});
    open();
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    EXPECT_EQ(window->windowTitle(), "Dialface Channel 0");

    // A double click on the label switches to frameless, keeps always-on-top and hides the
    // configuration button.
    QTest::mouseDClick(label(), Qt::LeftButton);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_NEAR(window->windowOpacity(), 0.2, 0.01);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->findChild<QToolButton*>("configButton")->isVisible());

    QTest::mouseDClick(label(), Qt::LeftButton);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);
    // Closing after the second toggle writes BorderStyle=5 for the framed state.
    window->close();
    EXPECT_NE(fileText().find("BorderStyle=5\n"), std::string::npos);
}

TEST_F(WindowTest, ClosingWritesWhereTheWindowIsEvenWhenNeverMoved) {
    // "X" in the file: the platform places the meter; closing must write
    // the real place all the same, so the next start finds it there.
    const auto written = [this](const std::string& key) {
        const std::string text = fileText();
        const auto at = text.find(key + "=");
        return at == std::string::npos
                   ? std::string("(missing)")
                   : text.substr(at + key.size() + 1, text.find('\n', at) - at - key.size() - 1);
    };
    for (const bool serverCloses : {false, true}) {
        SCOPED_TRACE(serverCloses ? "server closed" : "window closed");
        file("Dialface1", "Window Top=X\nWindow Left=X\n");
        open();
        // Twips per pixel are 1440 per inch over the logical DPI, so at 96 DPI a pixel is 15 twips
        // and y = 20 is written as 300.
        const double tpp = 1440.0 / window->logicalDpiX();
        const std::string top = std::to_string(std::lround(window->y() * tpp));
        const std::string left = std::to_string(std::lround(window->x() * tpp));
        // Both endings must write the position; qWait gives the server-closed path time to close
        // the window.
        if (serverCloses) {
            acquisition.fireServerClosed();
            QTest::qWait(20);
        } else {
            window->close();
        }
        EXPECT_EQ(written("Window Top"), top);
        EXPECT_EQ(written("Window Left"), left);
        // The window is dropped, so the next pass opens a fresh one on a file rewritten with X.
        window.reset();
    }
}

// The button shows while the pointer is 0 to 51 pixels right of the frame's left edge; 52 and -1
// hide it.
TEST_F(WindowTest, ConfigurationButtonNearTheLeftEdge) {
    open();
    auto* button = window->findChild<QToolButton*>("configButton");
    const int left = window->frameGeometry().x();
    const std::pair<int, bool> cases[] = {
        {left, true}, {left + 51, true}, {left + 52, false}, {left - 1, false}, {left + 25, true}};
    for (const auto& [x, shown] : cases) {
        window->followPointer(x);
        EXPECT_EQ(button->isVisible(), shown) << x - left;
    }
    // Frameless: hidden, and the pointer changes nothing.
    QTest::mouseDClick(label(), Qt::LeftButton);
    window->followPointer(left + 10);
    EXPECT_FALSE(button->isVisible());
}

// BorderStyle 0 opens frameless, and Always On Top -2 leaves the stays-on-top flag off.
TEST_F(WindowTest, FramelessFromTheFileAndNotOnTop) {
    file("Dialface1", "BorderStyle=0\nTransparency=300\nAlways On Top=-2\n");
    open();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_DOUBLE_EQ(window->windowOpacity(), 1.0);  // 300 held at 255
}

// This goes through the real dialog, where the channel box is disabled. OK applies the same clamps
// as endConfiguration: transparency 0 becomes 1, and data window 5000 becomes 4096 with the
// too-large message.
TEST_F(WindowTest, ConfigurationDialogOkAndCancel) {
    scan({3.25});
    open();
    configureWith(
        [](QWidget& dialog) {
            EXPECT_EQ(dialog.findChild<QLineEdit*>("windowSizeBox")->text(), "3");
            EXPECT_FALSE(dialog.findChild<QLineEdit*>("channelBox")->isEnabled());
            EXPECT_TRUE(dialog.findChild<QRadioButton*>("method0")->isChecked());
            dialog.findChild<QLineEdit*>("transparencyBox")->setText("0");
            dialog.findChild<QLineEdit*>("windowSizeBox")->setText("5000");
            dialog.findChild<QRadioButton*>("method6")->setChecked(true);
            dialog.findChild<QLineEdit*>("mathBox")->setText("#0*2");
        },
        "okButton");
    EXPECT_EQ(meter().settings().transparency, 1);
    EXPECT_EQ(meter().dataWindow(), 4096);
    EXPECT_EQ(meter().method(), Method::Math);
    EXPECT_TRUE(meter().running());
    // After OK the window is on top again.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(messageTexts(), std::vector<std::string>{std::string(text::kWindowTooLarge)});

    // Cancel leaves the accepted #0*2 in place.
    configureWith([](QWidget& dialog) { dialog.findChild<QLineEdit*>("mathBox")->setText("#9"); },
                  "cancelButton");
    EXPECT_EQ(meter().settings().math, "#0*2");

    // A failing expression: "Error!" in the label.
    configureWith([](QWidget& dialog) { dialog.findChild<QLineEdit*>("mathBox")->setText("#9"); },
                  "okButton");
    // #9 names no channel among 0 to 7, so OK stops the meter and the label shows Error!.
    EXPECT_FALSE(meter().running());
    EXPECT_EQ(label()->text(), "Error!");
}

// The server-closed event hides the window and writes its section; qWait lets that close run.
TEST_F(WindowTest, ServerClosedEndsTheMeter) {
    open();
    acquisition.fireServerClosed();
    QTest::qWait(20);
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(fileText().find("[Dialface1]"), std::string::npos);
}

}  // namespace
}  // namespace dialface
