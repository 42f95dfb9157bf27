// The trigger recorder's window offscreen: the controls reach the recorder,
// the 100 ms timer runs only during a run, and the view comes back into the
// widgets (the indicator, the message beside "Recorded:", the file name).

#include "tools/latchbox/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "common/settings/profile.h"
#include "common/ui/qt_colour.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/memory_data_file_writer.h"
#include "tests/support/qtapp/offscreen_app.h"
#include "tests/support/qtapp/widget_probe.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"

namespace latchbox {
namespace {

using Kind = support::WriterCall::Kind;

// Builds one shown Window per test over a scripted two-channel acquisition at 1000 scans per
// second, the real evaluator, a memory writer and scripted dialogs, with settings kept in a
// temporary folder. Tests reach the window only through child widgets found by object name: they
// type into line edits, click buttons, then read the recorder, the writer's recorded calls and the
// widgets back. Data arrives only when deliver hands a block to the acquisition, and the 100 ms
// timer never fires on its own; tick emits its timeout by hand. Because of this, each step's
// effect can be checked as soon as the call returns.
class WindowTest : public ::testing::Test {
  protected:
    // offscreenApp comes first because a QApplication must exist before any widget is built;
    // dataDir ends in a slash because the file box is expected to show dataDir directly followed
    // by the name, as in dataDir + "TRIG000000.LBX".
    WindowTest() : acquisition(2) {
        support::offscreenApp();
        dataDir = (settings.path() / "DATA").string() + "/";
        acquisition.setSampleRate(1000);
        window = std::make_unique<Window>(Window::Parts{acquisition, evaluator, writer, dialogs},
                                          "Latchbox", dataDir);
        window->show();
    }
    // Resetting here destroys the window before any member, so it never outlives the acquisition,
    // evaluator, writer or dialogs it was given in Window::Parts.
    ~WindowTest() override { window.reset(); }

    template <typename T>
    T* find(const char* name) {
        return support::child<T>(*window, name);
    }
    void click(const char* name) { support::clickButton(*window, name); }
    void type(const char* name, const QString& text) { support::typeInto(*window, name, text); }
    QString text(const char* name) { return find<QLineEdit>(name)->text(); }
    bool enabled(const char* name) { return find<QWidget>(name)->isEnabled(); }
    // The state is read from the indicator frame's palette colour for the Window role, and tests
    // compare it with kWaitingColour, kArmedColour and kStoringColour.
    QColor indicator() { return find<QFrame>("indicator")->palette().color(QPalette::Window); }
    QTimer* timer() { return window->findChild<QTimer*>("timer"); }
    /// One tick of the 100 ms timer, without waiting for it.
    void tick() {
        ASSERT_TRUE(timer()->isActive());
        // Emitting timeout through a direct connection runs the window's slot before tick returns,
        // so no event loop and no 100 ms wait are needed.
        ASSERT_TRUE(QMetaObject::invokeMethod(timer(), "timeout", Qt::DirectConnection));
    }
    /// A block whose channel 0 reads `zero` at every scan.
    void deliver(std::initializer_list<std::int16_t> zero) {
        // The block has two channels, matching the acquisition, and one scan per value given;
        // channel 1 reads 7 at every scan. For example, deliver({0, 20}) gives channel 0 the
        // values 0, 20 and channel 1 the values 7, 7.
        acq::CountBlock block(2, static_cast<int>(zero.size()));
        int s = 0;
        for (std::int16_t count : zero) {
            block.at(0, s) = count;
            block.at(1, s++) = 7;
        }
        acquisition.deliver(block);
    }

    support::TempSettingsDir settings;
    std::string dataDir;
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::MemoryDataFileWriter writer;
    support::ScriptedDialogs dialogs;
    std::unique_ptr<Window> window;
};

TEST_F(WindowTest, LoadsStoppedWithItsTexts) {
    EXPECT_EQ(window->windowTitle(), "Latchbox");
    EXPECT_EQ(find<QGroupBox>("triggerFrame")->title(), "Trigger Condition");
    EXPECT_EQ(text("triggerBox"), "#0>1");
    EXPECT_EQ(text("untilBox"), "#0<-1");
    EXPECT_EQ(find<QWidget>("triggerBox")->toolTip(),
              "Use 0-based Lumbex channel index in the equation");
    EXPECT_EQ(text("fileBox"), QString::fromStdString(dataDir + "TRIG000000.LBX"));
    EXPECT_TRUE(enabled("startButton"));
    EXPECT_FALSE(enabled("stopButton"));
    EXPECT_FALSE(enabled("recordButton"));
    EXPECT_FALSE(enabled("closeButton"));
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 100);
}

TEST_F(WindowTest, RunRecordsTheTriggeredStretchAndTheTimerPaintsAndStops) {
    type("triggerBox", "#0>10");
    type("untilBox", "#0<0");
    click("startButton");
    ASSERT_TRUE(window->recorder().running());
    EXPECT_FALSE(enabled("triggerBox"));
    EXPECT_FALSE(enabled("untilBox"));
    EXPECT_TRUE(timer()->isActive());
    tick();
    EXPECT_EQ(indicator(), ui::toQColor(kWaitingColour));

    click("recordButton");
    EXPECT_EQ(writer.kinds().back(), Kind::Open);
    EXPECT_TRUE(enabled("closeButton"));
    // Armed at the first scan (false), triggered at 20, stored until -1.
    deliver({0, 20, 30, -1, 5});
    tick();
    // The until ended the stretch; the trigger, false there, is armed again.
    EXPECT_EQ(indicator(), ui::toQColor(kArmedColour));
    ASSERT_EQ(writer.blocks().size(), 2u);
    EXPECT_EQ(writer.blocks()[0].scans(), 1);  // the marked trigger scan
    EXPECT_EQ(writer.blocks()[0].at(0, 0), markedTrigger(20));
    EXPECT_EQ(writer.blocks()[1].scans(), 1);  // 30, before the until
    deliver({0, 20, 30});
    tick();
    EXPECT_EQ(indicator(), ui::toQColor(kStoringColour));
    EXPECT_EQ(find<QLabel>("recordedMessage")->text(), "2 triggers in TRIG000000.LBX");

    // Stop closes first: the name moves on, the boxes are the stored conditions.
    type("triggerBox", "ignored while running");
    click("stopButton");
    EXPECT_FALSE(window->recorder().running());
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(writer.kinds().back(), Kind::Close);
    // After Stop the name moves on to the next number, and the test expects it with a lowercase
    // extension.
    EXPECT_EQ(text("fileBox"), QString::fromStdString(dataDir + "TRIG000001.lbx"));
    EXPECT_EQ(text("triggerBox"), "#0>10");
    EXPECT_TRUE(enabled("triggerBox"));
    EXPECT_TRUE(enabled("startButton"));
}

TEST_F(WindowTest, AWriterErrorShowsBesideRecordedAndTheNameStays) {
    click("startButton");
    type("fileBox", "/no/such/folder/T.LBX");
    // Only the next open fails, so Record stays usable at once, keeping the name the user typed.
    writer.failNextOpen();
    click("recordButton");
    EXPECT_EQ(find<QLabel>("recordedMessage")->text(), "Lumbex File Access Error!");
    EXPECT_EQ(text("fileBox"), "/no/such/folder/T.LBX");
    EXPECT_TRUE(enabled("recordButton"));  // at once, with the same name
    EXPECT_FALSE(enabled("closeButton"));
}

TEST_F(WindowTest, ServerGoneClosesTheWindowAndClosingWritesTheSettings) {
    type("triggerBox", "#1>5");
    click("startButton");
    acquisition.fireServerClosed();
    // Pending events are processed so that the close set off by fireServerClosed has finished
    // before visibility and the saved settings are checked.
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->recorder().running());
    // The trigger typed before Start is the one expected under the MathExpression key after the
    // window has closed.
    EXPECT_EQ(settings::Profile("Latchbox.ini").get("Latchbox", "MathExpression", ""), "#1>5");
}

}  // namespace
}  // namespace latchbox
