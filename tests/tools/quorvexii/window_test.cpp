// The window offscreen: the controls reach the recorder and the view comes
// back into the widgets.

#include "tools/quorvexii/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/settings/profile.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/memory_data_file_writer.h"
#include "tests/support/qtapp/offscreen_app.h"
#include "tests/support/qtapp/widget_probe.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"

namespace quorvexii {
namespace {

// Fixture that builds one shown Window over a four-channel scripted acquisition, an evaluator, an
// in-memory data file writer and scripted dialogs, with settings kept in a temporary directory.
// Members are built in declaration order before the constructor body runs, so the settings
// directory already exists when the data path is derived from it.
class QuorvexiiWindow : public ::testing::Test {
  protected:
    QuorvexiiWindow() : acquisition(4) {
        // The offscreen application has to exist before any widget is made, and the sample rate is
        // set before the window reads the acquisition.
        support::offscreenApp();
        acquisition.setSampleRate(500);
        // The data directory is the settings directory's root/DATA, ending in a slash.
        window = std::make_unique<Window>(Window::Parts{acquisition, evaluator, writer, dialogs},
                                          "Quorvexii",
                                          (settings.path() / "root" / "DATA").string() + "/");
        window->show();
    }

    template <typename T>
    T* widget(const char* name) {
        // Widgets are found by object name, so the tests rely on the names the window gives its
        // controls.
        return support::child<T>(*window, name);
    }
    QString textOf(const char* name) { return widget<QLabel>(name)->text(); }
    void press(const char* name) { support::clickButton(*window, name); }
    void type(const char* name, const QString& text) { support::typeInto(*window, name, text); }

    support::TempSettingsDir settings;
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::MemoryDataFileWriter writer;
    support::ScriptedDialogs dialogs;
    // Declared last, so it is destroyed first, ahead of the parts handed to it.
    std::unique_ptr<Window> window;
};

TEST_F(QuorvexiiWindow, ARunWithRecordingPauseAndClose) {
    EXPECT_EQ(window->windowTitle(), "Quorvexii");
    EXPECT_EQ(widget<QLineEdit>("expressionBox")->text(), "#0");
    EXPECT_EQ(widget<QLineEdit>("unitBox")->text(), "Volt");
    EXPECT_EQ(widget<QCheckBox>("calculatedOnly")->text(), "Plot Calculated Channel Only");
    EXPECT_FALSE(widget<QPushButton>("stopButton")->isEnabled());

    type("expressionBox", "#1*2");
    type("maxBox", "100");
    type("minBox", "0");
    type("unitBox", "bar");
    press("startButton");
    // On failure, the count of scripted dialog messages hints at why the start was refused.
    ASSERT_TRUE(window->recorder().running()) << dialogs.messages().size();
    EXPECT_FALSE(widget<QLineEdit>("expressionBox")->isEnabled());
    // Range labels show two places followed directly by the unit.
    EXPECT_EQ(textOf("maxLabel"), "100.00bar");
    EXPECT_EQ(textOf("minLabel"), "0.00bar");

    // Channel 1's two scans read 10 and then 12. The reading shows 24, twice the newer count, so
    // the label follows the last scan of the block.
    acq::CountBlock block(4, 2);
    block.at(1, 0) = 10;
    block.at(1, 1) = 12;
    acquisition.deliver(block);
    EXPECT_EQ(textOf("readingLabel"), "24");

    // The box: only the calculated trace (trace 4).
    QTest::mouseClick(widget<QCheckBox>("calculatedOnly"), Qt::LeftButton);
    // With four acquired channels the calculated trace is trace 4, so the mask is bit 4 alone: 16.
    EXPECT_EQ(window->chart().channelMask(), 16);

    // A click on a label restores the calculated trace's full range.
    window->chart().setTraceTop(4, 0);
    // The new range reaches the labels only after the recorder hears of it and the window
    // refreshes. With the top at count 0, the middle of 0 ... 100, the max label reads 50.
    window->recorder().onChartRangeChanged();
    window->refresh();
    EXPECT_EQ(textOf("maxLabel"), "50.00bar");
    QTest::mouseClick(widget<QLabel>("minLabel"), Qt::LeftButton);
    EXPECT_EQ(textOf("maxLabel"), "100.00bar");

    EXPECT_FALSE(widget<QLineEdit>("fileBox")->isReadOnly());
    press("recordButton");
    EXPECT_EQ(window->recorder().recordState(), recording::RecordState::Recording);
    // The open file's name cannot be edited.
    EXPECT_TRUE(widget<QLineEdit>("fileBox")->isReadOnly());
    // Pause hides Record and Close; the second click, where Pause was,
    // still hits Pause.
    QPushButton* pause = widget<QPushButton>("pauseButton");
    // The click point is taken in window coordinates before Pause is pressed, so the later click
    // lands where a user's second click would.
    const QPoint where = pause->mapTo(window.get(), pause->rect().center());
    const QPoint corner = pause->pos();
    press("pauseButton");
    // Hiding Record and Close is laid out only once events are processed, and the position check
    // needs that done first.
    QApplication::processEvents();  // the row is laid out again
    EXPECT_EQ(pause->pos(), corner);
    EXPECT_EQ(widget<QPushButton>("pauseButton")->text(), "Resume");
    EXPECT_TRUE(widget<QLineEdit>("commentBox")->isVisible());
    EXPECT_EQ(widget<QLineEdit>("commentBox")->text(), "Plesae Add Comment Here");
    EXPECT_EQ(textOf("fileLabel"), "Comment:");
    ASSERT_EQ(window->childAt(where), pause);
    QTest::mouseClick(window->childAt(where), Qt::LeftButton);
    EXPECT_EQ(window->recorder().recordState(), recording::RecordState::Recording);
    EXPECT_EQ(widget<QPushButton>("pauseButton")->text(), "Pause");
    press("closeButton");
    // Close ends the file: the writer's last call is Close, and the file name can be edited again.
    EXPECT_EQ(writer.kinds().back(), support::WriterCall::Kind::Close);
    EXPECT_FALSE(widget<QLineEdit>("fileBox")->isReadOnly());
    press("stopButton");
    EXPECT_TRUE(widget<QLineEdit>("expressionBox")->isEnabled());

    window->close();
    // Closing the window stores the expression and the limits as text in QuorvexII.ini under the
    // Quorvexii section.
    EXPECT_EQ(settings::Profile("QuorvexII.ini").get("Quorvexii", "MathExpression", ""), "#1*2");
    EXPECT_EQ(settings::Profile("QuorvexII.ini").get("Quorvexii", "Min", ""), "0");
}

}  // namespace
}  // namespace quorvexii
