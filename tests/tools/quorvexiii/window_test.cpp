// The window offscreen: every control reaches the recorder and the view
// comes back into the widgets.

#include "tools/quorvexiii/window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "common/recording/display.h"
#include "common/recording/qt/channel_dialog.h"
#include "common/settings/profile.h"
#include "common/ui/qt_colour.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/memory_data_file_writer.h"
#include "tests/support/qtapp/offscreen_app.h"
#include "tests/support/qtapp/widget_probe.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"

namespace quorvexiii {
namespace {

using Kind = support::WriterCall::Kind;

// Builds a real Window on the offscreen application. It uses an 8-channel scripted acquisition at
// 1000 samples per second, the real evaluator, an in-memory file writer and scripted dialogs, with
// a data directory "DATA/" inside the temporary settings directory.
class WindowTest : public ::testing::Test {
  protected:
    WindowTest() : acquisition(8) {
        // The offscreen application must exist before any widget is built.
        support::offscreenApp();
        // The trailing slash lets the file box show the directory followed directly by
        // "DATA000000.LBX".
        dataDir = (settings.path() / "DATA").string() + "/";
        acquisition.setSampleRate(1000);
        window = std::make_unique<Window>(Window::Parts{acquisition, evaluator, writer, dialogs},
                                          "Quorvexiii", dataDir);
        window->show();
    }
    // The window was given references to the acquisition, evaluator, writer and dialogs, so it is
    // destroyed first, before the body ends.
    ~WindowTest() override { window.reset(); }

    template <typename T>
    T* find(const char* name) {
        return support::child<T>(*window, name);
    }
    void click(const char* name) { support::clickButton(*window, name); }
    void type(const char* name, const QString& text) { support::typeInto(*window, name, text); }
    // In Qt, setCurrentIndex alone does not emit activated, which is the signal for a user's
    // choice. So the signal is emitted by hand to act like one.
    void pick(int entry) {
        auto* box = find<QComboBox>("channelBox");
        box->setCurrentIndex(entry);
        Q_EMIT box->activated(entry);
    }
    QString text(const char* name) { return find<QLineEdit>(name)->text(); }
    QString label(const char* name) { return find<QLabel>(name)->text(); }
    QString tip(const char* name) { return find<QWidget>(name)->toolTip(); }
    // Delivers one block of 8 channels by 4 scans, with count on channel 0 and its negation on
    // channel 1 in every scan.
    void deliver(std::int16_t count) {
        acq::CountBlock block(8, 4);
        for (int s = 0; s < 4; ++s) {
            block.at(0, s) = count;
            block.at(1, s) = static_cast<std::int16_t>(-count);
        }
        acquisition.deliver(block);
    }

    /// Two calculated channels, acquired channel 1 included, then Start.
    void startRun() {
        // Of the 256 selection flags only acquired channel 1 is set. It becomes the first entry of
        // the running channel box.
        std::array<bool, 256> flags{};
        flags[1] = true;
        window->recorder().applyChannelSelection(flags);
        // Each pick() selects a calculated slot before its boxes are typed. Slot 0 gets "#0" with
        // a range of ±10 Volt, and slot 1 gets "#1*100" with ±1000 mV.
        pick(0);
        type("expressionBox", "#0");
        type("maxBox", "10");
        type("minBox", "-10");
        pick(1);
        type("expressionBox", "#1*100");
        type("maxBox", "1000");
        type("minBox", "-1000");
        type("unitBox", "mV");
        click("startButton");
        ASSERT_TRUE(window->recorder().running());
    }

    support::TempSettingsDir settings;
    std::string dataDir;
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::MemoryDataFileWriter writer;
    support::ScriptedDialogs dialogs;
    std::unique_ptr<Window> window;
};

// Right after construction the window is stopped, with the default slot shown and the run-only
// controls disabled or hidden.
TEST_F(WindowTest, LoadsStoppedWithItsTextsAndTooltips) {
    EXPECT_EQ(window->windowTitle(), "Quorvexiii");
    EXPECT_EQ(find<QGroupBox>("configFrame")->title(), "Config Channels");
    auto* channels = find<QComboBox>("channelBox");
    ASSERT_EQ(channels->count(), 16);
    EXPECT_EQ(channels->currentText(), "Cal 1");
    EXPECT_EQ(channels->itemText(15), "Cal 16");
    EXPECT_EQ(text("expressionBox"), "#0");
    EXPECT_EQ(text("maxBox"), "10");
    EXPECT_EQ(text("minBox"), "-10");
    EXPECT_EQ(text("unitBox"), "Volt");
    EXPECT_EQ(text("annotationBox"), "CalChn1");
    EXPECT_EQ(text("fileBox"), QString::fromStdString(dataDir + "DATA000000.LBX"));
    EXPECT_EQ(label("fileLabel"), "Lumbex File:");
    EXPECT_TRUE(find<QWidget>("commentBox")->isHidden());
    EXPECT_TRUE(find<QWidget>("displayFrame")->isHidden());
    EXPECT_TRUE(find<QWidget>("startButton")->isEnabled());
    for (const char* off : {"stopButton", "recordButton", "closeButton", "pauseButton",
                            "spreadButton", "maxLabel", "readingLabel", "minLabel"}) {
        EXPECT_FALSE(find<QWidget>(off)->isEnabled()) << off;
    }
    // The menu has exactly these two actions, and both are usable while stopped.
    const auto actions = window->menuBar()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Load Config");
    EXPECT_EQ(actions[1]->text(), "Save Config");
    EXPECT_TRUE(actions[0]->isEnabled() && actions[1]->isEnabled());

    const std::vector<std::pair<const char*, const char*>> tips{
        {"maxBox", "The maximum value for the calculated channel"},
        {"minBox", "The minimum value for the calculated channel"},
        {"expressionBox", "Use 0-based Lumbex channel index in the equation"},
        {"unitBox", "The engineering unit for the calculated channel"},
        {"commentBox", "Comment will be added when resuming"},
        {"recordButton", "Record"},
        {"closeButton", "Save and Close"},
        {"pauseButton", "Pause recording"},
        {"scroll", "Switch between scroll/sweep mode"},
        {"markActive", "Double the trace width of the active channel"},
        {"stepBox", "Charting steps. 1 = default, to plot every data point"},
        {"clipboardButton", "Copy to clipboard for pasting purpose"},
        {"spreadButton", "Space waveforms evenly"},
        {"fullScaleButton", "Restore to default range"},
        {"readingLabel", "Reading from the selected channel"},
        {"selectButton", "Add or Remove Lumbex Channels to/from the Chart and .LBX file"},
    };
    for (const auto& [name, wanted] : tips) {
        EXPECT_EQ(tip(name), wanted) << name;
    }
    EXPECT_EQ(find<QPushButton>("fullScaleButton")->text(), "FS");
    EXPECT_EQ(find<QPushButton>("clipboardTextButton")->text(), "Clipboard!");
    EXPECT_EQ(find<QCheckBox>("chartIt")->text(), "Chart It");
    EXPECT_EQ(find<QCheckBox>("eraseBar")->text(), "Erase Bar");
    EXPECT_EQ(find<QCheckBox>("markActive")->text(), "Mark Active Channel");
    // Each pictured tool button must carry an icon.
    for (const char* pictured :
         {"startButton", "stopButton", "recordButton", "closeButton", "pauseButton",
          "clipboardButton", "spreadButton", "selectButton"}) {
        EXPECT_FALSE(find<QToolButton>(pictured)->icon().isNull()) << pictured;
    }
}

// Walks one whole run: start, a reading, record, pause with a comment, resume, close the file,
// then stop.
TEST_F(WindowTest, StartRecordPauseResumeCloseAndStop) {
    startRun();
    EXPECT_EQ(find<QGroupBox>("configFrame")->title(), "Active Channel");
    EXPECT_FALSE(find<QWidget>("displayFrame")->isHidden());
    EXPECT_FALSE(find<QWidget>("startButton")->isEnabled());
    EXPECT_FALSE(find<QWidget>("expressionBox")->isEnabled());
    EXPECT_FALSE(window->menuBar()->actions()[0]->isEnabled());
    auto* channels = find<QComboBox>("channelBox");
    // While running, the box lists the included acquired channel first and then the two calculated
    // channels, "Cal 1" and "Cal 2". The active entry is now "Cal 1" at index 1, which is why the
    // swatch uses trace 1.
    ASSERT_EQ(channels->count(), 3);
    EXPECT_EQ(channels->itemText(0), "Lbx #   1");
    EXPECT_EQ(channels->currentText(), "Cal 1");
    // Range labels show four decimals followed by the slot's unit.
    EXPECT_EQ(label("maxLabel"), "10.0000 Volt");
    EXPECT_EQ(label("minLabel"), "-10.0000 Volt");
    // The swatch shows the active trace's colour during the run only.
    const auto swatch = [&] { return find<QWidget>("swatch")->palette().color(QPalette::Window); };
    EXPECT_EQ(swatch(), ui::toQColor(window->chart().traceColour(1)));

    deliver(5);  // "#0" reads 5
    EXPECT_EQ(label("readingLabel"), "5.0000 Volt");

    // Recording opens the file, and the next delivered block is written as a single block.
    click("recordButton");
    EXPECT_EQ(writer.kinds().back(), Kind::Open);
    EXPECT_FALSE(find<QWidget>("annotationBox")->isEnabled());
    deliver(5);
    EXPECT_EQ(writer.blocks().size(), 1u);

    // While paused, the file label and box give way to the comment box, and Record and Close are
    // hidden.
    click("pauseButton");
    EXPECT_EQ(label("fileLabel"), "Comment:");
    EXPECT_FALSE(find<QWidget>("commentBox")->isHidden());
    EXPECT_TRUE(find<QWidget>("fileBox")->isHidden());
    EXPECT_TRUE(find<QWidget>("recordButton")->isHidden());
    EXPECT_TRUE(find<QWidget>("closeButton")->isHidden());
    EXPECT_EQ(tip("pauseButton"), "Resume recording and insert the comment as a remark");
    type("commentBox", "Valve opened");
    // Resuming writes the comment first and then a gap mark, so the comment is the second-to-last
    // writer call. The comment box is then cleared.
    click("pauseButton");
    ASSERT_GE(writer.calls().size(), 2u);
    EXPECT_EQ(writer.calls()[writer.calls().size() - 2].text, "Valve opened");
    EXPECT_EQ(writer.kinds().back(), Kind::GapMark);
    EXPECT_EQ(text("commentBox"), "");
    EXPECT_FALSE(find<QWidget>("fileBox")->isHidden());

    // After the file is closed, the box offers the next numbered name, DATA000001, with a
    // lower-case "lbx" extension.
    click("closeButton");
    EXPECT_EQ(writer.kinds().back(), Kind::Close);
    EXPECT_EQ(text("fileBox"), QString::fromStdString(dataDir + "DATA000001.lbx"));

    // Stop puts back the 16 configuration entries, and the swatch returns to the window's own
    // background colour.
    click("stopButton");
    EXPECT_FALSE(window->recorder().running());
    EXPECT_EQ(find<QGroupBox>("configFrame")->title(), "Config Channels");
    EXPECT_TRUE(find<QWidget>("displayFrame")->isHidden());
    EXPECT_EQ(channels->count(), 16);
    EXPECT_EQ(swatch(), window->palette().color(QPalette::Window));
}

// The typed path reaches the writer's open. When the open fails, the box shows the error text, and
// Record stays enabled while Close does not.
TEST_F(WindowTest, TheFileBoxTakesANameAndShowsAWriterError) {
    startRun();
    type("fileBox", "/nowhere/RUN.LBX");
    writer.failNextOpen();
    click("recordButton");
    EXPECT_EQ(writer.calls()[1].text, "/nowhere/RUN.LBX");
    EXPECT_EQ(text("fileBox"), "Lumbex File Access Error!");
    EXPECT_TRUE(find<QWidget>("recordButton")->isEnabled());
    EXPECT_FALSE(find<QWidget>("closeButton")->isEnabled());
}

TEST_F(WindowTest, DisplayControlsReachTheRecorderAndTheChart) {
    startRun();
    scopewidget::ScopeWidget& chart = window->chart();
    const View& v = window->recorder().view();

    // The first click switches to sweep mode and shows the erase bar. The second click back to
    // scroll mode hides it again.
    click("scroll");
    EXPECT_FALSE(chart.model().scrollMode());
    EXPECT_FALSE(find<QWidget>("eraseBar")->isHidden());
    click("eraseBar");
    EXPECT_FALSE(v.eraseBar);
    click("scroll");
    EXPECT_TRUE(find<QWidget>("eraseBar")->isHidden());
    click("markActive");
    EXPECT_FALSE(v.markActiveChannel);
    // The typed step goes straight to the chart.
    type("stepBox", "4");
    EXPECT_EQ(chart.step(), 4);

    // The active channel and its entries.
    pick(2);
    EXPECT_EQ(window->recorder().activeChannel(), 2);
    EXPECT_EQ(text("expressionBox"), "#1*100");
    EXPECT_EQ(label("maxLabel"), "1000.00 mV");
    // Unchecking Chart It on entry 2 clears bit 2 of a mask that had every bit set, which leaves
    // ~4.
    click("chartIt");
    EXPECT_EQ(chart.channelMask(), ~4);
    EXPECT_FALSE(find<QCheckBox>("chartIt")->isChecked());
    // The acquired entry's expression box names its physical channel, and that entry is still
    // charted.
    pick(0);
    EXPECT_EQ(text("expressionBox"), "Lumbex Physical Channel:1");
    EXPECT_TRUE(find<QCheckBox>("chartIt")->isChecked());

    // The mouse wheel on the chart narrows the active range; the labels follow.
    QWheelEvent wheel(QPointF(100, 50.5), QPointF(100, 50.5), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &wheel);
    EXPECT_NE(chart.traceTop(0), 32768);
    // Acquired channel 1 reads value = count: a count range, no places.
    EXPECT_EQ(label("maxLabel").toStdString(), patternText(chart.traceTop(0), 0) + "V");

    // Spread spaces the three traces one full count range (65536) apart. Trace 0 keeps top 32768
    // and gets bottom 32768 - 3*65536 = -163840.
    click("spreadButton");
    EXPECT_EQ(chart.traceTop(0), 32768);
    EXPECT_EQ(chart.traceBottom(0), 32768 - 3 * 65536);
    click("fullScaleButton");
    EXPECT_EQ(chart.traceBottom(0), -32768);

    // A click on a range label switches to time and value per division.
    QTest::mouseClick(find<QLabel>("maxLabel"), Qt::LeftButton);
    EXPECT_EQ(label("maxLabel"), "ms/DIV: 20");
    EXPECT_TRUE(label("minLabel").startsWith("V/DIV: "));
    QTest::mouseClick(find<QLabel>("minLabel"), Qt::LeftButton);
    EXPECT_FALSE(v.perDivision);

    // The clipboard is cleared before each button, so each check sees only the image that button
    // copied.
    for (const char* copy : {"clipboardButton", "clipboardTextButton"}) {
        QApplication::clipboard()->clear();
        click(copy);
        EXPECT_FALSE(QApplication::clipboard()->image().isNull()) << copy;
    }
}

TEST_F(WindowTest, TheChannelDialogMovesEntriesAndSetsTheFlagsOnOk) {
    // The hook receives the dialog before it runs. The zero-delay timer lets the checks and clicks
    // run from the event loop while the dialog is open, not before it is shown.
    window->setDialogHook([&](ChannelDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&dialog] {
            EXPECT_EQ(dialog.windowTitle(), "Select Lumbex Channels");
            QListWidget* left = dialog.availableList();
            ASSERT_EQ(left->count(), 8);
            EXPECT_EQ(left->item(3)->text(), "003 = Lbx Chn 3");
            EXPECT_EQ(left->toolTip(), "Available Lumbex Channels");
            EXPECT_EQ(dialog.includedList()->toolTip(),
                      "Lumbex Channels to be included to the chart and .LBX file");
            EXPECT_EQ(dialog.addButton()->toolTip(), "Add selected Lumbex channels ");
            EXPECT_EQ(dialog.removeButton()->toolTip(), "Remove selected Lumbex Channels");
            // The Select flag adds row 3 to row 1 rather than replacing it, so two channels are
            // added together.
            left->setCurrentRow(1, QItemSelectionModel::Select);
            left->setCurrentRow(3, QItemSelectionModel::Select);
            QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
            ASSERT_EQ(dialog.includedList()->count(), 2);
            EXPECT_EQ(dialog.includedList()->item(0)->text(), "003 = Lbx Chn 3");
            QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        });
    });
    click("selectButton");
    // OK hands both moved channels to the recorder, channel 0 stays out, and no message is shown.
    EXPECT_TRUE(window->recorder().included()[1]);
    EXPECT_TRUE(window->recorder().included()[3]);
    EXPECT_FALSE(window->recorder().included()[0]);
    EXPECT_TRUE(dialogs.messages().empty());
}

// Closing the window while recording closes the data file. The settings then hold the name of the
// file that was open, with no directory, and the slots' expressions.
TEST_F(WindowTest, ClosingWhileRecordingClosesTheFileAndWritesTheSettings) {
    startRun();
    click("recordButton");
    window->close();
    EXPECT_FALSE(writer.isOpen());
    const settings::Profile profile("QuorvexIII.ini");
    EXPECT_EQ(profile.get("Quorvexiii", "LogFile", ""), "DATA000001.lbx");
    EXPECT_EQ(profile.get("Quorvexiii", "MathExpression1", ""), "#1*100");
}

TEST_F(WindowTest, TheServerGoingAwayClosesTheWindow) {
    startRun();
    // The closing is handled on the event loop, so the wait lets it happen before the window is
    // checked.
    acquisition.fireServerClosed();
    QTest::qWait(50);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->recorder().running());
}

TEST_F(WindowTest, ResizingPlacesTheChartAndTheLabelsInTwips) {
    window->resize(900, 700);
    // The wait lets the layout take the new size before the geometry is read.
    QTest::qWait(20);
    const QWidget* central = window->centralWidget();
    // 1440 twips make an inch, so at 96 dpi one twip is about 0.067 pixels. The chart's right edge
    // then sits 1515 twips, about 101 pixels, in from the central widget's right.
    const double px = window->logicalDpiX() / 1440.0;  // pixels per twip
    const QRect chart = window->chart().geometry();
    // The 1.5-pixel tolerance allows for rounding twips to whole pixels.
    EXPECT_NEAR(chart.right() + 1, central->width() - 1515 * px, 1.5);
    EXPECT_NEAR(chart.bottom() + 1, central->height() - 2670 * px, 1.5);
    const QRect reading = find<QLabel>("readingLabel")->geometry();
    const QRect min = find<QLabel>("minLabel")->geometry();
    EXPECT_NEAR(reading.left(), central->width() - 1290 * px, 1.5);
    EXPECT_EQ(find<QLabel>("maxLabel")->geometry().left(), reading.left());
    // The reading label is centred on the chart vertically, and the min label's bottom lines up
    // with the chart's bottom.
    EXPECT_NEAR(reading.center().y(), chart.center().y(), 1.5);
    EXPECT_EQ(min.bottom(), chart.bottom());
    // The central widget's minimum size is at least 3945 by 4445 twips, with one pixel allowed for
    // truncation.
    EXPECT_GE(central->minimumWidth(), static_cast<int>(3945 * px) - 1);
    EXPECT_GE(central->minimumHeight(), static_cast<int>(4445 * px) - 1);
}

}  // namespace
}  // namespace quorvexiii
