// The window offscreen: its controls reach the monitor and the view is drawn.

#include "tools/vigilii/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <vector>

#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/qtapp/offscreen_app.h"
#include "tests/support/qtapp/widget_probe.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/sound/recording_sound.h"
#include "tests/support/temp_settings_dir.h"

namespace vigilii {
namespace {

// The fixture builds a real Window offscreen from scripted parts: a 16-channel acquisition, an
// evaluator, queued dialog answers and a recording sound. Settings go to a temporary directory.
class WindowTest : public ::testing::Test {
  protected:
    // Channel 2's unit "bar" is the one the unit-label test expects. The acquisition is set live
    // before any test opens a window.
    WindowTest() : acquisition(16) {
        acquisition.setLive(true);
        // The application is set up here, before open builds the first widget.
        support::offscreenApp();
        acquisition.channel(2).unit = "bar";
    }
    // The window goes before the parts it was built from, because it holds the acquisition,
    // evaluator, dialogs and sound.
    ~WindowTest() override { window.reset(); }

    // Calling open again replaces the window: assigning to the unique_ptr destroys the earlier
    // one.
    void open(std::string station = "Vigilii") {
        window = std::make_unique<Window>(Window::Parts{acquisition, evaluator, dialogs, sound},
                                          std::move(station));
        window->show();
    }

    // Widgets are found by object name, so these tests depend on the names the window gives its
    // children.
    template <typename T>
    T* find(const QString& name) {
        return support::child<T>(*window, name);
    }

    // The temporary directory where Vigil.ini is written and read.
    support::TempSettingsDir settings;
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::ScriptedDialogs dialogs;
    support::RecordingSound sound;
    std::unique_ptr<Window> window;
};

// Defaults with no settings file: math-expression mode is on, so expression boxes show and channel
// boxes stay hidden.
TEST_F(WindowTest, ShowsTheRulesAsSentences) {
    open();
    EXPECT_EQ(window->windowTitle(), "Vigilii");
    EXPECT_TRUE(find<QCheckBox>("mathExpression")->isChecked());
    EXPECT_EQ(find<QLineEdit>("expression0")->text(), "#0>3.3");
    EXPECT_EQ(find<QLabel>("label0")->text(), "D0 when");
    EXPECT_EQ(find<QLabel>("label8")->text(), " if");
    EXPECT_EQ(find<QPushButton>("alarm")->text(), "Alarm");
    EXPECT_TRUE(find<QLineEdit>("expression3")->isVisible());
    EXPECT_FALSE(find<QLineEdit>("channel3")->isVisible());
    // Rows 0 and 8 show different mode tooltips.
    EXPECT_EQ(find<QComboBox>("mode0")->toolTip(), "Set =TRUE, Reset=FALSE");
    EXPECT_EQ(find<QComboBox>("mode8")->toolTip(), "Set =Turn on, Reset=Turn off");
    EXPECT_EQ(find<QLineEdit>("dataWindow")->text(), "100");
    EXPECT_EQ(find<QLineEdit>("dataWindow")->toolTip(),
              "Number of data points for #rms, #ave, #min, #max and #acrms");
    EXPECT_EQ(find<QToolButton>("quickReference")->toolTip(), "Quick reference of math operators");
    EXPECT_EQ(find<QPushButton>("startStop")->text(), "Start");
    EXPECT_FALSE(find<QLabel>("messageLine")->isVisible());
    // Width 480 to 9240 twips, height at most 5505 twips (15 twips a pixel);
    // the rows need more than the least width.
    EXPECT_GE(window->minimumWidth(), 32);
    // At 15 twips a pixel, 9240 / 15 = 616 and 5505 / 15 = 367. The least width, 480 / 15 = 32, is
    // only a lower bound.
    EXPECT_EQ(window->maximumWidth(), 616);
    EXPECT_EQ(window->maximumHeight(), 367);
}

// Unchecking the math-expression box switches every row to the channel and condition form and
// hides the math-only controls.
TEST_F(WindowTest, RuleKindAndConditionSwitchTheLayout) {
    open();
    QTest::mouseClick(find<QCheckBox>("mathExpression"), Qt::LeftButton);
    EXPECT_FALSE(window->monitor().view().mathExpression);
    // In channel form the row label gains " chn".
    EXPECT_EQ(find<QLabel>("label2")->text(), "D2 when chn");
    EXPECT_FALSE(find<QLineEdit>("expression2")->isVisible());
    EXPECT_TRUE(find<QLineEdit>("channel2")->isVisible());
    EXPECT_FALSE(find<QLineEdit>("second2")->isVisible());
    EXPECT_FALSE(find<QToolButton>("quickReference")->isVisible());
    EXPECT_FALSE(find<QLineEdit>("dataWindow")->isVisible());

    // setCurrentText picks the matching item of the non-editable list. Between is the condition
    // that shows the second value box.
    find<QComboBox>("condition2")->setCurrentText("Between");
    EXPECT_EQ(window->monitor().view().rows[2].rule.condition, "Between");
    EXPECT_TRUE(find<QLineEdit>("second2")->isVisible());

    // Typing a channel refreshes the unit labels.
    auto* channel = find<QLineEdit>("channel2");
    // Selecting all and then typing replaces the text. Channel 2 has the unit "bar"; "ANY" gives
    // an empty unit label.
    channel->selectAll();
    QTest::keyClicks(channel, "2");
    EXPECT_EQ(find<QLabel>("unit2")->text(), "bar");
    channel->selectAll();
    QTest::keyClicks(channel, "ANY");
    EXPECT_EQ(find<QLabel>("unit2")->text(), "");
}

// Start runs the check cycle on the window's timer: rows are locked while it runs and unlocked by
// Stop.
TEST_F(WindowTest, StartRunsTheCycleAndStopEndsIt) {
    open();
    // The newest scan holds 5 at index 0,0, the #0 that row 0's default expression #0>3.3 tests.
    acq::ValueBlock scan(16, 1);
    scan.at(0, 0) = 5;
    acquisition.setHistory(scan);
    QTest::mouseClick(find<QPushButton>("startStop"), Qt::LeftButton);
    // If Start is refused, the first dialog message is printed to show why.
    ASSERT_TRUE(window->monitor().running())
        << (dialogs.messages().empty() ? std::string() : dialogs.messages()[0].text);
    EXPECT_EQ(find<QPushButton>("startStop")->text(), "Stop");
    // While running, the expressions are locked but the modes stay editable.
    EXPECT_FALSE(find<QLineEdit>("expression0")->isEnabled());
    EXPECT_TRUE(find<QComboBox>("mode0")->isEnabled());
    EXPECT_FALSE(find<QCheckBox>("mathExpression")->isEnabled());
    // The cycle runs on the window's timer; wait for its first write.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !acquisition.writes().empty(); }, 20000));
    // Bit 0 of the first word written is row 0's output: 5 > 3.3, so it is set, and the indicator
    // is red.
    EXPECT_EQ(acquisition.writes().front() & 1, 1);  // #0>3.3 with #0 = 5
    EXPECT_NE(find<QLabel>("indicator0")->styleSheet().indexOf("#ff0000"), -1);
    QTest::mouseClick(find<QPushButton>("startStop"), Qt::LeftButton);
    EXPECT_FALSE(window->monitor().running());
    EXPECT_EQ(find<QPushButton>("startStop")->text(), "Start");
    EXPECT_TRUE(find<QLineEdit>("expression0")->isEnabled());
}

// Both answers are queued before the click: the file first, then the interval.
TEST_F(WindowTest, AlarmButtonAndQuickReferenceOpenTheirDialogs) {
    open();
    dialogs.answerInput("/tmp/bell.wav");
    dialogs.answerInput("4");
    QTest::mouseClick(find<QPushButton>("alarm"), Qt::LeftButton);
    EXPECT_EQ(window->monitor().soundAlarm().file(), "/tmp/bell.wav");
    EXPECT_EQ(window->monitor().soundAlarm().interval(), 4);
    QTest::mouseClick(find<QToolButton>("quickReference"), Qt::LeftButton);
    // One message comes before the quick reference, so the quick reference's message is the
    // second.
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[1].title, "Math Functions");
}

// Model number 511 is set before open, so the window starts with the message line shown and rows 0
// and 1 hidden.
TEST_F(WindowTest, M10ShowsTheMessageLineAndHidesRowsZeroAndOne) {
    acquisition.setModelNumber(511);
    open();
    EXPECT_TRUE(find<QLabel>("messageLine")->isVisible());
    EXPECT_FALSE(find<QLineEdit>("expression0")->isVisible());
    EXPECT_FALSE(find<QComboBox>("mode1")->isVisible());
    EXPECT_FALSE(find<QLabel>("indicator1")->isVisible());
    EXPECT_TRUE(find<QLineEdit>("expression2")->isVisible());
}

TEST_F(WindowTest, ClosingAndServerClosedBothWriteTheSettings) {
    open("Line_2");
    EXPECT_EQ(window->windowTitle(), "Line_2");
    // setText leaves the cursor at the end, so the typed key appends: "#3>7" plus "5" gives
    // "#3>75".
    find<QLineEdit>("expression5")->setText("#3>7");
    QTest::keyClick(find<QLineEdit>("expression5"), Qt::Key_5);
    // A server-closed event alone makes the window hide and write the settings.
    acquisition.fireServerClosed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 20000));
    const auto kept = settings.read("Vigil.ini");
    ASSERT_TRUE(kept.has_value());
    EXPECT_NE(kept->find("MathExpression5=#3>75\n"), std::string::npos) << *kept;

    open("Line_2");
    window->close();
    const auto file = settings.read("Vigil.ini");
    ASSERT_TRUE(file.has_value());
    // Closing the second window writes the file again, starting with the station's own section.
    EXPECT_EQ(file->rfind("[Line_2]\n", 0), 0u);
}

// S3=odd is a mode the list does not contain; it must show and stay as read.
TEST_F(WindowTest, ModesAndConditionsAreChosenFromTheirListsNeverTyped) {
    settings.write("Vigil.ini", "[Vigilii]\nS3=odd\n");
    open();
    QComboBox* mode = find<QComboBox>("mode0");
    EXPECT_FALSE(mode->isEditable());
    EXPECT_FALSE(find<QComboBox>("condition0")->isEditable());
    // A stored mode the list does not offer is shown and kept as read.
    EXPECT_EQ(find<QComboBox>("mode3")->currentText(), "odd");
    EXPECT_EQ(window->monitor().view().rows[3].mode, "odd");
    // Typing picks entries of the list: no half-typed text reaches the rule.
    std::vector<std::string> seen;
    // Every text the combo passes through while keys are typed is recorded, to show that typing
    // only jumps between list entries.
    QObject::connect(mode, &QComboBox::currentTextChanged,
                     [&](const QString& t) { seen.push_back(t.toStdString()); });
    mode->setFocus();
    QTest::keyClicks(mode, "Force Reset");
    for (const std::string& t : seen) {
        EXPECT_TRUE(t == "Set" || t == "Reset" || t == "Force Set" || t == "Force Reset") << t;
    }
    // The monitor's row 0 mode follows whatever entry the typing ended on.
    EXPECT_EQ(window->monitor().view().rows[0].mode, mode->currentText().toStdString());
}

// The output word shows the last word written; the watch line appears when the acquisition stops
// under a run.
TEST_F(WindowTest, TheWatchLineAndTheOutputWordShowWhatTheMonitorKnows) {
    open();
    EXPECT_EQ(find<QLabel>("outputWord")->text(), "Outputs written: none yet");
    EXPECT_FALSE(find<QLabel>("watchLine")->isVisible());
    // Only row 2 is Force Set and the rest are Force Reset, so the word written is 1 << 2 =
    // 0x0004.
    for (int i = 0; i < 9; ++i) {
        window->monitor().setMode(i, i == 2 ? "Force Set" : "Force Reset");
    }
    QTest::mouseClick(find<QPushButton>("startStop"), Qt::LeftButton);
    ASSERT_TRUE(window->monitor().running());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return find<QLabel>("outputWord")->text() == "Outputs written: 0x0004"; }, 20000));
    // A stopped acquisition shows the watch line and turns the button back to Start; running again
    // hides it and shows Stop.
    acquisition.fireStopped();
    EXPECT_TRUE(find<QLabel>("watchLine")->isVisible());
    EXPECT_EQ(find<QLabel>("watchLine")->text(), "Not watching: the acquisition stopped.");
    EXPECT_EQ(find<QPushButton>("startStop")->text(), "Start");
    acquisition.fireRunning();
    EXPECT_FALSE(find<QLabel>("watchLine")->isVisible());
    EXPECT_EQ(find<QPushButton>("startStop")->text(), "Stop");
}

}  // namespace
}  // namespace vigilii
