// The recorder's window offscreen: the dynamometer's controls reach the
// recorder and its view comes back into the widgets.

#include "tools/dynamometer/window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/memory_data_file_writer.h"
#include "tests/support/qtapp/offscreen_app.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/serial/fake_serial_link.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/dynamometer/config_dialog.h"

namespace dynamometer {
namespace {

// Builds the real Window offscreen on the same fakes as the recorder tests, with the manual clock
// advanced by the window's wait; widgets are looked up by object name.
class WindowTest : public ::testing::Test {
  protected:
    // The application must exist before the window member below is built.
    bool appReady = (support::offscreenApp(), true);

    // Looks up a child widget by object name and records a test failure naming it when none is
    // found.
    template <typename W>
    W* find(const char* name) {
        W* w = window->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    support::TempSettingsDir settingsDir;
    // Four channels, the row count of the CountBlock(4, 10) delivered below.
    acq::ScriptedAcquisition acquisition{4};
    support::MemoryDataFileWriter writer;
    support::ScriptedDialogs dialogs;
    clk::ManualClock clock;
    support::FakeSerialLink port{clock};
    // Built in its member initializer, so it comes after appReady and the fakes it refers to,
    // following declaration order.
    std::unique_ptr<Window> window = std::make_unique<Window>(
        Window::Parts{acquisition, writer, dialogs, port, clock,
                      [this](std::chrono::milliseconds d) { clock.advance(d); }},
        "Lumbex Dynamometer", "/home/user/DATA/");
};

TEST_F(WindowTest, StartHidesTheLinkControlsShowsTheStatusAndStopBringsThemBack) {
    window->show();
    EXPECT_EQ(window->windowTitle(), "Lumbex Dynamometer");
    auto* frame = find<QGroupBox>("channelFrame");
    EXPECT_EQ(frame->title(), "Dynamometer");
    auto* configDyno = find<QPushButton>("configDyno");
    auto* leftPositive = find<QCheckBox>("leftPositive");
    auto* portList = find<QComboBox>("portList");
    auto* status = find<QLabel>("status");
    EXPECT_TRUE(configDyno->isVisible());
    EXPECT_TRUE(leftPositive->isVisible() && leftPositive->isChecked());
    EXPECT_TRUE(portList->isVisible());
    EXPECT_EQ(portList->currentText(), "1");
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(find<QLineEdit>("labelBox")->text(), "Torque (Left + ...Right -)");

    // Unchecking flips the torque label at once and reaches the recorder's link.
    QTest::mouseClick(leftPositive, Qt::LeftButton);
    EXPECT_EQ(find<QLineEdit>("labelBox")->text(), "Torque (Left - ...Right +)");
    EXPECT_FALSE(window->recorder().link().leftPositive());

    // The start button runs the recorder, which then hides the link controls.
    QTest::mouseClick(find<QToolButton>("startButton"), Qt::LeftButton);
    ASSERT_TRUE(window->recorder().running());
    EXPECT_EQ(frame->title(), "Active Channel");
    EXPECT_FALSE(configDyno->isVisible());
    EXPECT_FALSE(leftPositive->isVisible());
    EXPECT_FALSE(portList->isVisible());
    EXPECT_TRUE(status->isVisible());

    // The reply arrives before the block; with left positive unchecked above, 12.5R reads as
    // +12.5.
    port.receive("S1500T12.5R\r\n");
    clock.advance(std::chrono::milliseconds(50));
    acquisition.deliver(acq::CountBlock(4, 10));
    EXPECT_EQ(find<QLabel>("readingLabel")->text(), "12.500 ozin");

    QTest::mouseClick(find<QToolButton>("stopButton"), Qt::LeftButton);
    EXPECT_TRUE(configDyno->isVisible());
    EXPECT_TRUE(leftPositive->isVisible());
    // The port list stays hidden after the first start, unlike the other link controls.
    EXPECT_FALSE(portList->isVisible());
    EXPECT_FALSE(status->isVisible());
}

TEST_F(WindowTest, PauseStaysWhereItWasClickedAndTheOpenFilesNameIsLocked) {
    window->show();
    QTest::mouseClick(find<QToolButton>("startButton"), Qt::LeftButton);
    ASSERT_TRUE(window->recorder().running());
    auto* fileBox = find<QLineEdit>("fileBox");
    // The file name can be edited until recording opens the file.
    EXPECT_FALSE(fileBox->isReadOnly());
    QTest::mouseClick(find<QToolButton>("recordButton"), Qt::LeftButton);
    ASSERT_EQ(window->recorder().recordState(), recording::RecordState::Recording);
    EXPECT_TRUE(fileBox->isReadOnly());

    auto* pause = find<QToolButton>("pauseButton");
    // The click point is kept in window coordinates, so the second click lands where the pointer
    // still is after the row is laid out again.
    const QPoint where = pause->mapTo(window.get(), pause->rect().center());
    const QPoint corner = pause->pos();
    QTest::mouseClick(pause, Qt::LeftButton);
    QApplication::processEvents();  // Record and Close hide, the row is laid out again
    ASSERT_EQ(window->recorder().recordState(), recording::RecordState::Paused);
    EXPECT_EQ(pause->text(), "Resume");
    EXPECT_EQ(pause->pos(), corner);  // wider with its caption, but where it was
    // The resume click goes to whatever widget is at that point, so the pause button must still be
    // there.
    ASSERT_EQ(window->childAt(where), pause);
    QTest::mouseClick(window->childAt(where), Qt::LeftButton);
    EXPECT_EQ(window->recorder().recordState(), recording::RecordState::Recording);
    EXPECT_EQ(pause->text(), "Pause");

    QTest::mouseClick(find<QToolButton>("closeButton"), Qt::LeftButton);
    // Closing the file unlocks its name again.
    EXPECT_FALSE(fileBox->isReadOnly());
}

TEST_F(WindowTest, ConfigDynoEditsTheLinkSettingsOnOkOnly) {
    window->show();
    // The hook edits the dialog before it runs. The zero-delay single shot clicks OK only once the
    // dialog's own event loop is running, so the click is not lost.
    window->setConfigHook([](ConfigDialog& dialog) {
        dialog.intervalBox()->setText("-20");
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.okButton()->click(); });
    });
    QTest::mouseClick(find<QPushButton>("configDyno"), Qt::LeftButton);
    EXPECT_EQ(window->recorder().linkSettings().interval, "-20");

    // Rejected this time, so the 99 typed into the box is discarded and -20 remains.
    window->setConfigHook([](ConfigDialog& dialog) {
        dialog.intervalBox()->setText("99");
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
    });
    QTest::mouseClick(find<QPushButton>("configDyno"), Qt::LeftButton);
    EXPECT_EQ(window->recorder().linkSettings().interval, "-20");
}

TEST_F(WindowTest, LaidOutAsTheFamilyWithItsMenuAndClipboardButton) {
    window->show();
    window->resize(900, 700);
    // qWait lets the resize and layout events run before any geometry is read.
    QTest::qWait(20);
    // The chart and the labels beside it, placed in twips on every resize.
    const QWidget* central = window->centralWidget();
    const double px = window->logicalDpiX() / 1440.0;  // pixels per twip
    const QRect chart = window->chart().geometry();
    // The chart's edges sit fixed twip distances from the central widget's right and bottom; the
    // 1.5 pixel tolerance allows for twip-to-pixel rounding.
    EXPECT_NEAR(chart.right() + 1, central->width() - 1515 * px, 1.5);
    EXPECT_NEAR(chart.bottom() + 1, central->height() - 2670 * px, 1.5);
    const QRect reading = find<QLabel>("readingLabel")->geometry();
    EXPECT_NEAR(reading.left(), central->width() - 1290 * px, 1.5);
    // The reading label is centred vertically on the chart.
    EXPECT_NEAR(reading.center().y(), chart.center().y(), 1.5);
    EXPECT_EQ(find<QLabel>("minLabel")->geometry().bottom(), chart.bottom());
    EXPECT_GE(central->minimumWidth(), static_cast<int>(3945 * px) - 1);

    // "Load Config" and "Save Config", enabled only while stopped.
    const auto actions = window->menuBar()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Load Config");
    EXPECT_EQ(actions[1]->text(), "Save Config");
    EXPECT_TRUE(actions[0]->isEnabled() && actions[1]->isEnabled());
    QTest::mouseClick(find<QToolButton>("startButton"), Qt::LeftButton);
    ASSERT_TRUE(window->recorder().running());
    // Both menu actions are disabled while a run is active.
    EXPECT_FALSE(actions[0]->isEnabled() || actions[1]->isEnabled());

    // Both clipboard buttons copy the chart.
    EXPECT_EQ(find<QPushButton>("clipboardTextButton")->text(), "Clipboard!");
    for (const char* copy : {"clipboardButton", "clipboardTextButton"}) {
        // The clipboard is cleared first, so an image left from the other button cannot pass the
        // check.
        QApplication::clipboard()->clear();
        QTest::mouseClick(find<QAbstractButton>(copy), Qt::LeftButton);
        EXPECT_FALSE(QApplication::clipboard()->image().isNull()) << copy;
    }
    QTest::mouseClick(find<QToolButton>("stopButton"), Qt::LeftButton);
    EXPECT_TRUE(actions[0]->isEnabled() && actions[1]->isEnabled());
}

}  // namespace
}  // namespace dynamometer
