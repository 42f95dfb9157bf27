// The window offscreen: its controls reach the controller, typed keys move
// the switches, and the view is drawn.

#include "tools/relaydrive/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/keyboard/held_keys.h"
#include "tests/support/qtapp/offscreen_app.h"
#include "tests/support/qtapp/widget_probe.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/sound/recording_sound.h"
#include "tests/support/temp_settings_dir.h"

namespace relaydrive {
namespace {

// Fixture that builds every part the window takes from scripted or recording doubles, held as
// members so they outlive the window that refers to them.
class WindowTest : public ::testing::Test {
  protected:
    // The offscreen application must exist before any widget is made, and the acquisition is made
    // live before any test calls open().
    WindowTest() : acquisition(16) {
        support::offscreenApp();
        acquisition.setLive(true);
    }
    // Drops the window in the destructor's body, before any of the parts it was handed are
    // destroyed.
    ~WindowTest() override { window.reset(); }

    // Builds and shows the window from the fixture's parts; tests write any settings they need
    // before calling it, as the first test does.
    void open() {
        window = std::make_unique<Window>(
            Window::Parts{acquisition, evaluator, dialogs, sound, launcher, keys, clock, '.',
                          [this](int key, bool down) { keyEvents.emplace_back(key, down); }},
            "Relaydrive");
        window->show();
    }

    template <typename T>
    T* find(const QString& name) {
        return support::child<T>(*window, name);
    }

    support::TempSettingsDir settings;
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::ScriptedDialogs dialogs;
    support::RecordingSound sound;
    support::RecordingLauncher launcher;
    support::HeldKeys keys;
    clk::SteadyClock clock;
    // Every key and down flag the window reports through its listener, in arrival order.
    std::vector<std::pair<int, bool>> keyEvents;
    std::unique_ptr<Window> window;
};

TEST_F(WindowTest, ShowsTheRowsAndStartsByItself) {
    // The settings are written before open(), so the window starts with the e-mail service
    // switched on.
    settings.write("tptarvo.ini", "[Tools]\nEmailService=TRUE\n");
    open();
    EXPECT_EQ(window->windowTitle(), "Relaydrive");
    EXPECT_EQ(find<QPushButton>("startStop")->text(), "Stop");
    EXPECT_EQ(find<QPushButton>("equation0")->text(), "D0");
    EXPECT_EQ(find<QPushButton>("equation3")->toolTip(),
              "Logical Equation for Digital Output 3 (PROG Mode)");
    EXPECT_EQ(find<QPushButton>("equation9")->toolTip(),
              "Logical Equation for Email Alarm (PROG Mode)");
    // Equation buttons stay disabled while running; the later edit works only after Stop.
    EXPECT_FALSE(find<QPushButton>("equation0")->isEnabled());  // running
    EXPECT_EQ(find<QSlider>("switch0")->value(), 2);
    EXPECT_EQ(find<QSlider>("switch8")->value(), 3);
    EXPECT_EQ(find<QCheckBox>("globalKey")->text(), "Global Key");
    EXPECT_FALSE(find<QLabel>("statusLine")->isVisible());
    EXPECT_FALSE(find<QLabel>("watchLine")->isVisible());
    EXPECT_TRUE(find<QLabel>("outputWord")->text().startsWith("Outputs written: "));

    // Stop, then edit an equation through its button.
    QTest::mouseClick(find<QPushButton>("startStop"), Qt::LeftButton);
    EXPECT_EQ(find<QPushButton>("startStop")->text(), "Start");
    // The answer is queued before the click, because the click opens the input dialog and takes
    // the queued text as its result.
    dialogs.answerInput("#1<2");
    QTest::mouseClick(find<QPushButton>("equation4"), Qt::LeftButton);
    EXPECT_EQ(window->controller().view().rows[4].equation, "#1<2");
}

TEST_F(WindowTest, SwitchesAndTypedKeys) {
    open();
    // Moving the slider by hand reaches the controller: position 1 shows as "Force Set" on row 2.
    find<QSlider>("switch2")->setValue(1);
    EXPECT_EQ(window->controller().view().rows[2].mode, "Force Set");

    // A key typed anywhere in the window moves a switch, and reaches the
    // window's key listener.
    QTest::keyClick(find<QPushButton>("startStop"), Qt::Key_O);
    // O and L drive row 8 to set and reset, and Q drives row 0, whichever widget has the focus.
    EXPECT_EQ(window->controller().view().rows[8].mode, "Force Set");
    QTest::keyClick(find<QPushButton>("startStop"), Qt::Key_L);
    EXPECT_EQ(window->controller().view().rows[8].mode, "Force Reset");
    QTest::keyClick(find<QPushButton>("startStop"), Qt::Key_Q);
    EXPECT_EQ(window->controller().view().rows[0].mode, "Force Set");
    // The key moves the controller first and the slider follows, so view and widget agree.
    EXPECT_EQ(find<QSlider>("switch0")->value(), 1);
    EXPECT_NE(std::find(keyEvents.begin(), keyEvents.end(), std::pair<int, bool>(Qt::Key_Q, true)),
              keyEvents.end());
}

}  // namespace
}  // namespace relaydrive

namespace relaydrive {
namespace {

// Every key moves its switch, whichever control has the focus: the events of
// successive keys may share an address, and a text box keeps them to itself.
TEST_F(WindowTest, EveryKeyTypedIntoEachKindOfControlMovesItsSwitch) {
    open();
    QTest::mouseClick(find<QPushButton>("startStop"), Qt::LeftButton);  // the box is enabled
    ASSERT_TRUE(find<QLineEdit>("dataWindow")->isEnabled());
    struct Key {
        Qt::Key key;
        int row;
        int position;
    };
    // Each key names the row it drives and the position it must leave; Q and 1 both drive row 0,
    // to opposite ends.
    const std::vector<Key> keys = {
        {Qt::Key_Q, 0, kSwitchTrue},  {Qt::Key_1, 0, kSwitchProg},  {Qt::Key_W, 1, kSwitchTrue},
        {Qt::Key_E, 2, kSwitchTrue},  {Qt::Key_D, 2, kSwitchFalse}, {Qt::Key_3, 2, kSwitchProg},
        {Qt::Key_L, 8, kSwitchFalse},
    };
    // A text box, buttons, a check box and the window itself take the focus in turn, and every key
    // is sent to each of them.
    const std::vector<QWidget*> controls = {
        find<QLineEdit>("dataWindow"),  find<QPushButton>("startStop"),
        find<QCheckBox>("globalKey"),   find<QToolButton>("quickReference"),
        find<QPushButton>("equation5"), window.get()};
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        control->setFocus();
        for (const Key& k : keys) {
            SCOPED_TRACE(static_cast<int>(k.key));
            // From the other end first, so that every key has to move it.
            window->controller().moveSwitch(k.row,
                                            k.position == kSwitchProg ? kSwitchTrue : kSwitchProg);
            // The click sends a press and a release to the focused control.
            QTest::keyClick(control, k.key);
            EXPECT_EQ(
                window->controller().view().rows[static_cast<std::size_t>(k.row)].switchPosition,
                k.position);
            // The slider is checked as well as the controller's view, so both must end at the
            // key's position.
            EXPECT_EQ(find<QSlider>("switch" + QString::number(k.row))->value(), k.position);
        }
    }
}

}  // namespace
}  // namespace relaydrive
