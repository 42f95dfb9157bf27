// The window offscreen: each row reads as a sentence, the controls reach the
// monitor, and what the monitor decides is drawn.

#include "tools/vigil/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <stdexcept>

#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/qtapp/offscreen_app.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"

namespace vigil {
namespace {

// Fixture for the window on a scripted 16-channel acquisition and scripted dialogs, with settings
// kept in the test's own settings directory. Each test builds the window through show(), after
// writing any settings file it wants the window to read.
class VigilWindowTest : public ::testing::Test {
  protected:
    // The offscreen application is set up before any widget exists; live keeps the scripted scans
    // from reading as stale.
    VigilWindowTest() : acquisition(16) {
        support::offscreenApp();
        acquisition.setLive(true);
    }

    // Destroys any earlier window before building the next, so a test can reopen under a station
    // name and see what the previous close() saved.
    Window& show(std::string station = "Vigil") {
        window.reset();
        window = std::make_unique<Window>(Window::Parts{acquisition, dialogs}, std::move(station));
        window->show();
        return *window;
    }

    // Throws instead of returning null, so a missing or renamed widget fails the test with its
    // name rather than crashing on a dereference.
    template <typename T>
    T& widget(const QString& name) {
        T* w = window->findChild<T*>(name);
        if (w == nullptr) {
            throw std::runtime_error("no widget " + name.toStdString());
        }
        return *w;
    }
    // geometry() is relative to the parent widget, so this is a position within it, not on screen.
    int left(const QString& name) { return widget<QWidget>(name).geometry().left(); }

    support::TempSettingsDir settings;
    acq::ScriptedAcquisition acquisition;
    support::ScriptedDialogs dialogs;
    std::unique_ptr<Window> window;
};

// Channel 3 gets unit "bar" and row 2 watches it with Between, so row 2 shows its second value and
// that unit. Row 4's "Force Set" is not in the two-item mode list, yet the box shows it as read
// from the file.
TEST_F(VigilWindowTest, RowsReadAsSentencesWithoutTooltips) {
    acquisition.channel(3).unit = "bar";
    settings.write("Vigil.ini", "[Pump_Room]\nChannel2=3\nCondition2=Between\nS4=Force Set\n");
    show("Pump_Room");
    EXPECT_EQ(window->windowTitle(), "Pump_Room");
    EXPECT_EQ(widget<QLabel>("label0").text(), "D0 when Channel  ");
    EXPECT_EQ(widget<QLabel>("label5").text(), "D5 when Channel ");
    QComboBox& mode = widget<QComboBox>("mode1");
    ASSERT_EQ(mode.count(), 2);
    EXPECT_EQ(mode.itemText(0), "Set");
    EXPECT_EQ(mode.itemText(1), "Reset");
    EXPECT_EQ(widget<QComboBox>("mode4").currentText(), "Force Set");  // kept as read
    EXPECT_EQ(widget<QComboBox>("condition1").count(), 4);
    EXPECT_EQ(widget<QPushButton>("startStop").text(), "Start");
    // Hidden here, unlike with the model number set in the M11 test.
    EXPECT_FALSE(widget<QLabel>("messageLine").isVisible());

    // Left to right: indicator, mode, label, channel, "is", condition, first;
    // the unit in the place of "and", or right of the second value.
    const std::vector<int> order = {left("indicator1"), left("mode1"),      left("label1"),
                                    left("channel1"),   left("condition1"), left("first1")};
    // is_sorted uses <, so equal left edges also pass: the order is non-decreasing.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // Row 1 sets no condition in the file, so its second box is hidden and its unit sits after the
    // first value, left of where row 2's second value begins.
    EXPECT_FALSE(widget<QLineEdit>("second1").isVisible());
    EXPECT_GT(left("unit1"), left("first1"));
    EXPECT_LT(left("unit1"), left("second2"));
    EXPECT_TRUE(widget<QLineEdit>("second2").isVisible());
    EXPECT_GT(left("unit2"), left("second2"));
    EXPECT_EQ(widget<QLabel>("unit2").text(), "bar");

    // findChildren searches at any depth, so no widget anywhere may carry a tooltip; the object
    // name identifies the offender.
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        EXPECT_TRUE(w->toolTip().isEmpty()) << w->objectName().toStdString();
    }
    EXPECT_LE(window->maximumHeight(), 5085 / 15);
}

TEST_F(VigilWindowTest, EditsStartAndCloseGoThroughTheMonitor) {
    show();
    acq::ValueBlock scan(16, 1);
    scan.at(0, 0) = 4.0;
    acquisition.setHistory(scan);
    // Edits reach the monitor at once, without Start, as the checks on the monitor's view below
    // show.
    QTest::keyClicks(&widget<QLineEdit>("first3"), "2");  // "0" becomes "02"
    widget<QComboBox>("mode3").setCurrentText("Reset");
    widget<QComboBox>("condition5").setCurrentText("Outside");
    EXPECT_EQ(window->monitor().view().rows[3].rule.first, "02");
    EXPECT_EQ(window->monitor().view().rows[3].mode, "Reset");
    EXPECT_TRUE(widget<QLineEdit>("second5").isVisible());

    QTest::mouseClick(&widget<QPushButton>("startStop"), Qt::LeftButton);
    EXPECT_EQ(widget<QPushButton>("startStop").text(), "Stop");
    EXPECT_EQ(widget<QLineEdit>("channel3").text(), "0");  // "Skip" normalised
    // The cycle timer is not driven here, so one tick is run by hand; refresh() then draws what it
    // decided before the widgets are read.
    window->monitor().tick();
    window->refresh();
    // Channel 0 reads 4: every row holds; row 3 is in mode "Reset".
    for (int i = 0; i < kRowCount; ++i) {
        // Channel 0 reads 4, above each first value including row 3's 02, so every row holds; D3
        // is off only because its mode is Reset.
        EXPECT_EQ(window->monitor().outputs().isOn(i), i != 3) << i;
    }
    EXPECT_EQ(widget<QLabel>("unit3").text(), "V");
    EXPECT_TRUE(widget<QLineEdit>("channel3").isEnabled());  // editable while running
    // Closing saves the rows; the file uses LF line ends, as the searched keys show.
    window->close();
    const std::string file = settings.read("Vigil.ini").value();
    EXPECT_NE(file.find("FirstV3=02\n"), std::string::npos);
    EXPECT_NE(file.find("S3=Reset\n"), std::string::npos);
    EXPECT_NE(file.find("Condition5=Outside\n"), std::string::npos);
}

// A condition that shows the second value makes the row wider than the
// window opened: the window grows, nothing is squeezed over its neighbour.
TEST_F(VigilWindowTest, ASecondValueShownWidensTheWindowInsteadOfOverlapping) {
    show();
    widget<QComboBox>("condition1").setCurrentText("Between");
    // Lets the layout react to the new condition before any geometry is read.
    QApplication::processEvents();
    ASSERT_TRUE(widget<QLineEdit>("second1").isVisible());
    const auto right = [&](const QString& name) {
        return widget<QWidget>(name).geometry().right();
    };
    // A widget counts as squeezed if it is narrower than its minimum width or its minimum size
    // hint.
    const auto fullyShown = [&](const QString& name) {
        const QWidget& w = widget<QWidget>(name);
        return w.width() >= std::max(w.minimumWidth(), w.minimumSizeHint().width());
    };
    for (const char* name : {"label1", "mode1", "condition1", "first1", "second1"}) {
        EXPECT_TRUE(fullyShown(QString::fromLatin1(name))) << name;
    }
    EXPECT_LT(right("mode1"), left("label1"));
    EXPECT_LT(right("label1"), left("channel1"));
    EXPECT_LT(right("condition1"), left("first1"));
    EXPECT_LT(right("first1"), left("second1"));
    // QRect::right() is left + width - 1, so <= width keeps unit1 inside the central widget.
    EXPECT_LE(right("unit1"), window->centralWidget()->width());
}

TEST_F(VigilWindowTest, M11HidesRowsZeroAndOneUnderTheMessageLine) {
    acquisition.setModelNumber(511);
    // With this model number the message line takes the place of rows 0 and 1 and must sit above
    // row 2.
    show();
    EXPECT_FALSE(widget<QLabel>("label0").isVisible());
    EXPECT_FALSE(widget<QLineEdit>("channel1").isVisible());
    EXPECT_FALSE(widget<QComboBox>("mode1").isVisible());
    EXPECT_FALSE(widget<QLabel>("indicator0").isVisible());
    EXPECT_TRUE(widget<QLabel>("label2").isVisible());
    EXPECT_TRUE(widget<QLabel>("messageLine").isVisible());
    EXPECT_TRUE(widget<QLabel>("messageLine").text().startsWith("D0 and D1 are configured"));
    EXPECT_LT(widget<QLabel>("messageLine").geometry().top(),
              widget<QLabel>("label2").geometry().top());
}

TEST_F(VigilWindowTest, ADeviceWithoutOutputsQuitsWithoutWriting) {
    acquisition.setModelNumber(410);
    // With this model number showing the window raises exactly one message and sets it quitting;
    // closing afterwards creates no settings file.
    show();
    EXPECT_TRUE(window->quitting());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    window->close();
    EXPECT_FALSE(settings.read("Vigil.ini").has_value());
}

}  // namespace
}  // namespace vigil
