// The window offscreen: the controls reach the plotter, the view comes back
// into the widgets, and the polling timer runs only during a run.

#include "tools/bitscope/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "common/settings/profile.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/qtapp/offscreen_app.h"
#include "tests/support/qtapp/widget_probe.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"

namespace bitscope {
namespace {

class WindowTest : public ::testing::Test {
  protected:
    // Builds the fixture on a four-channel scripted acquisition and changes channel 2 before the
    // window exists, so the window sees that channel as it is constructed.
    WindowTest() : acquisition(4) {
        // Qt requires an application object before any widget can be created, so this call must
        // come before the window is made.
        support::offscreenApp();
        acquisition.channel(2).physical = -1;
        window = std::make_unique<Window>(Window::Parts{acquisition, dialogs}, "Bits A",
                                          std::vector<std::string>{});
        window->show();
    }
    template <typename T>
    T* find(const QString& name) {
        return support::child<T>(*window, name);
    }
    void click(const QString& name) { support::clickButton(*window, name); }

    // Declared first, so it is built before the window and destroyed after it; the window can
    // still write its settings while the fixture is being torn down.
    support::TempSettingsDir settings;
    acq::ScriptedAcquisition acquisition;
    support::ScriptedDialogs dialogs;
    // Held by pointer so that the window is created in the constructor body, after the application
    // exists.
    std::unique_ptr<Window> window;
};

TEST_F(WindowTest, ModeListBitsAndRun) {
    EXPECT_EQ(window->windowTitle(), "Bits A");
    EXPECT_FALSE(find<QToolButton>("stopButton")->isEnabled());
    // Option 3 is hidden in the default mode and appears only once mode 2 is chosen below.
    EXPECT_FALSE(find<QRadioButton>("option3")->isVisible());
    EXPECT_EQ(find<QCheckBox>("hiRes")->toolTip(),
              "Check this if running Lumbex/HiRes, or bit 0 and 1 may be in the inversed state");
    // The window is held at its minimum size; the chart has its points.
    EXPECT_GE(window->width() * 15, Layout::kMinWidth - 15);
    EXPECT_GT(window->plotter().points(), 400);

    auto* list = find<QComboBox>("modeList");
    list->setCurrentIndex(2);
    // In Qt, setCurrentIndex does not emit activated, which is a user-interaction signal, so the
    // test emits it by hand to reach the window's handler.
    Q_EMIT list->activated(2);
    EXPECT_EQ(window->plotter().mode(), 2);
    EXPECT_TRUE(find<QRadioButton>("option3")->isVisible());
    click("option3");
    // The mask has one bit set for each trigger bit: option 3 gives 1 << 3 = 8.
    EXPECT_EQ(window->plotter().triggerMask(), 8);
    click("bitBox3");  // disabling bit 3 moves the trigger to bit 4
    EXPECT_FALSE(find<QLabel>("bitLabel3")->isVisible());
    EXPECT_TRUE(find<QRadioButton>("option4")->isChecked());
    // Clicking a bit's label selects that bit's trigger option, just as clicking the radio button
    // does.
    QTest::mouseClick(find<QLabel>("bitLabel6"), Qt::LeftButton);
    EXPECT_TRUE(find<QRadioButton>("option6")->isChecked());

    click("startButton");
    ASSERT_TRUE(window->plotter().running());
    EXPECT_TRUE(window->plotter().view().timerOn);
    EXPECT_EQ(window->chart().model().bitPlot(), true);
    acq::CountBlock block(4, 3);
    // The status label is updated only by the polling timer, so the check below polls for up to
    // 5000 ms instead of reading the label at once.
    acquisition.deliver(block);
    // The 10 ms timer reads the block.
    QTRY_COMPARE_WITH_TIMEOUT(find<QLabel>("statusLabel")->text(), QString("Filling PreTrigger"),
                              5000);
    click("stopButton");
    // Stopping detaches from the acquisition and disables the bit boxes again until the next run.
    EXPECT_FALSE(acquisition.attached());
    EXPECT_FALSE(find<QCheckBox>("bitBox0")->isEnabled());
}

TEST_F(WindowTest, ClosingWritesTheSettings) {
    // Closing writes to bitscope.ini in the temporary settings directory; with nothing changed,
    // the mode and the mask are stored as 0.
    window->close();
    settings::Profile profile("bitscope.ini");
    EXPECT_EQ(profile.get("Bits A", "ChartMode", "?"), "0");
    EXPECT_EQ(profile.get("Bits A", "TrigMask", "?"), "0");
    EXPECT_NE(profile.get("Bits A", "Window Width", "?"), "?");
}

}  // namespace
}  // namespace bitscope
