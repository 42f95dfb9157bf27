// The window offscreen: boxes and buttons reach the checker, the dialog
// shows the file's lines, the lock holds the size, closing writes settings.

#include "tools/bandwatch/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "common/expr/number_text.h"
#include "common/settings/profile.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/qtapp/offscreen_app.h"
#include "tests/support/qtapp/widget_probe.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"

namespace bandwatch {
namespace {

// Stands in for the file source: read hands back the stored bytes whatever path and size are
// asked, exists is true only while bytes are set, and createNew always fails. Resetting bytes
// makes the next read fail.
class Files final : public FileSource {
  public:
    std::optional<std::string> read(const std::string&, std::size_t) override { return bytes; }
    bool exists(const std::string&) override { return bytes.has_value(); }
    bool createNew(const std::string&, std::string_view) override { return false; }
    std::optional<std::string> bytes;
};

class WindowTest : public ::testing::Test {
  protected:
    // Builds a two-channel acquisition at 1000 scans per second and an aux-line file with a header
    // row and one line. The window gets the title "Band A" and the directory "/opt/suite", under
    // which the dialog names auxline.txt.
    WindowTest() : acquisition(2) {
        support::offscreenApp();
        acquisition.setSampleRate(1000);
        // The one data line is why the chart model holds one aux line once a run starts, and why
        // the dialog lists its colour field 255 as 0000FF.
        files.bytes = "BGR Color,xBegin,yBegin,xEnd,yEnd\r\n255,0,5,0.5,5\r\n";
        window = std::make_unique<Window>(
            Window::Parts{acquisition, evaluator, dialogs, launcher, files, {}}, "Band A",
            "/opt/suite");
        window->show();
    }
    template <typename T>
    T* find(const char* name) {
        return support::child<T>(*window, name);
    }
    void click(const char* name) { support::clickButton(*window, name); }

    // Members are built in declaration order and destroyed in reverse. The settings directory
    // therefore exists before the window and outlives it, and the window, declared last, is
    // destroyed while the parts it holds still exist.
    support::TempSettingsDir settings;
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::ScriptedDialogs dialogs;
    support::RecordingLauncher launcher;
    Files files;
    std::unique_ptr<Window> window;
};

// The typed expression doubles the value set in the block, so 2.5 shows as "5" in the reading
// label.
TEST_F(WindowTest, RunDrawsTheWaveformAndTheLines) {
    EXPECT_EQ(window->windowTitle(), "Band A");
    EXPECT_EQ(find<QLineEdit>("expressionBox")->toolTip(),
              "Math expression for the calculated waveform");
    EXPECT_EQ(find<QLabel>("maxTimeLabel")->text(), "max time");
    auto* expression = find<QLineEdit>("expressionBox");
    // Selecting all first makes keyClicks replace the box's current text instead of appending to
    // it.
    expression->selectAll();
    QTest::keyClicks(expression, "#1*2");
    click("startButton");
    ASSERT_TRUE(window->checker().running());
    // A run locks the expression box and the aux button, so neither can change while the checker
    // runs.
    EXPECT_FALSE(find<QLineEdit>("expressionBox")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("auxButton")->isEnabled());
    EXPECT_EQ(window->chart().model().auxLines().size(), 1u);
    acq::ValueBlock block(2, 2);
    block.at(1, 1) = 2.5;
    acquisition.deliver(block);
    EXPECT_EQ(find<QLabel>("readingLabel")->text(), "5");
    click("stopButton");
    EXPECT_FALSE(acquisition.attached());
}

TEST_F(WindowTest, TheTimeSpanFollowsAResizeDuringARun) {
    click("startButton");
    ASSERT_TRUE(window->checker().running());
    // The span is the points across divided by the 1000 scans per second, in general number text,
    // plus " sec". It is recomputed after the resize, because the resize changes the points
    // across.
    const auto span = [&] {
        return expr::generalText(window->chart().pointsAcross() / 1000.0) + " sec";
    };
    EXPECT_EQ(find<QLabel>("maxTimeLabel")->text().toStdString(), span());
    const int before = window->chart().pointsAcross();
    window->resize(window->width() + 150, window->height());
    // Processing events lets the resize reach the chart before the points across are read.
    QApplication::processEvents();
    ASSERT_NE(window->chart().pointsAcross(), before);
    EXPECT_EQ(find<QLabel>("maxTimeLabel")->text().toStdString(), span());
    click("stopButton");
    // Once stopped, a resize puts the plain "max time" caption back in place of a span.
    window->resize(window->width() - 100, window->height());
    QApplication::processEvents();
    EXPECT_EQ(find<QLabel>("maxTimeLabel")->text(), "max time");
}

TEST_F(WindowTest, AuxLinesDialogReadsAndEdits) {
    // Installing xdg-open lets the edit button's launch be recorded, not run.
    launcher.install("xdg-open");
    bool seen = false;
    // The hook runs while the dialog is open. It clears the file bytes so that Read fails and the
    // list shows the error row. Edit then launches the opener, and the zero-delay timer accepts
    // the dialog once control returns to the event loop, so click("auxButton") can return.
    window->setDialogHook([&](AuxLinesDialog& dialog) {
        seen = true;
        ASSERT_EQ(dialog.list().topLevelItemCount(), 1);
        EXPECT_EQ(dialog.list().topLevelItem(0)->text(0), "0000FF");
        EXPECT_EQ(dialog.list().headerItem()->text(0), "BGR Color");
        EXPECT_EQ(dialog.label().text(), "Config File: /opt/suite/auxline.txt");
        files.bytes.reset();
        QTest::mouseClick(dialog.findChild<QPushButton*>("readButton"), Qt::LeftButton);
        EXPECT_EQ(dialog.list().topLevelItem(0)->text(0), "Error in config file");
        QTest::mouseClick(dialog.findChild<QPushButton*>("editButton"), Qt::LeftButton);
        QTimer::singleShot(0, &dialog, &QDialog::accept);
    });
    click("auxButton");
    EXPECT_TRUE(seen);
    ASSERT_EQ(launcher.started().size(), 1u);
    EXPECT_EQ(launcher.started()[0],
              (std::vector<std::string>{"xdg-open", "/opt/suite/auxline.txt"}));
}

// Closing writes the window's settings under the "Band A" section of AuxSweep.ini. The "?" default
// tells a missing key from a written one: the untouched expression is "#0" and the chart maximum
// is 32767.
TEST_F(WindowTest, ClosingWritesTheSettings) {
    window->close();
    settings::Profile profile("AuxSweep.ini");
    EXPECT_EQ(profile.get("Band A", "MathExpression", "?"), "#0");
    EXPECT_EQ(profile.get("Band A", "ChartMax", "?"), "32767");
    EXPECT_NE(profile.get("Band A", "Window Width", "?"), "X");
}

}  // namespace
}  // namespace bandwatch
