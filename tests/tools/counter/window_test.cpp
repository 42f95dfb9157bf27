// The counter's window offscreen: its controls, menus and keys reach the
// counter and the view comes back into the widgets.

#include "tools/counter/window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "common/settings/profile.h"
#include "tests/support/qtapp/offscreen_app.h"
#include "tests/support/qtapp/widget_probe.h"
#include "tests/tools/counter/counter_fixture.h"

namespace counter {
namespace {

// Each test calls open itself, so dialog answers and settings files can be queued before the
// window is built and loads its settings.
class CounterWindowTest : public testing_support::CounterFixture {
  protected:
    void open(std::string station = "Counter") {
        // The offscreen application has to exist before any widget is constructed.
        support::offscreenApp();
        window = std::make_unique<Window>(
            Window::Parts{{acquisition, evaluator, dialogs, logFiles, clock, dateText, toolControl},
                          nullptr},
            std::move(station));
        window->show();
    }
    ~CounterWindowTest() override { window.reset(); }

    template <typename T>
    T* find(const char* name) {
        // Children are found by object name, so renaming a widget in the window breaks these
        // lookups.
        return support::child<T>(*window, name);
    }
    QString label() { return find<QLabel>("countLabel")->text(); }

    std::unique_ptr<Window> window;
};

// The debounce box starts at "1" and is replaced with "0" by selecting all and typing over it;
// while running, the condition frame and the debouncing action are disabled.
TEST_F(CounterWindowTest, GoCountsAndStops) {
    open();
    auto* go = find<QPushButton>("goButton");
    auto* debounce = find<QLineEdit>("debounceBox");
    EXPECT_EQ(debounce->text(), "1");
    debounce->selectAll();
    QTest::keyClicks(debounce, "0");
    QTest::mouseClick(go, Qt::LeftButton);
    EXPECT_EQ(go->text(), "Stop");
    EXPECT_FALSE(find<QGroupBox>("conditionFrame")->isEnabled());
    EXPECT_FALSE(find<QAction>("debouncing")->isEnabled());
    acquisition.deliver(edges(1234));
    // The count is shown grouped with commas, and the label keeps its last value after Stop.
    EXPECT_EQ(label(), "1,234");
    QTest::mouseClick(go, Qt::LeftButton);
    EXPECT_EQ(go->text(), "Go");
    EXPECT_TRUE(find<QGroupBox>("conditionFrame")->isEnabled());
    EXPECT_EQ(label(), "1,234");
}

// The radio buttons and the Event menu's checked marks follow each other in both directions.
TEST_F(CounterWindowTest, ConditionOptionsAndMenuMarksFollowEachOther) {
    open();
    QTest::mouseClick(find<QRadioButton>("falling"), Qt::LeftButton);
    EXPECT_EQ(window->counter().view().condition, Condition::Falling);
    EXPECT_TRUE(find<QAction>("eventFalling")->isChecked());
    find<QAction>("eventChanging")->trigger();
    EXPECT_TRUE(find<QRadioButton>("changing")->isChecked());
    EXPECT_FALSE(find<QAction>("eventFalling")->isChecked());
}

TEST_F(CounterWindowTest, KeysSendWhileRunningAndTheIndicatorShows) {
    // The "5" answers the prompt opened by the reportInterval action.
    dialogs.answerInput("5");
    open();
    find<QAction>("reportInterval")->trigger();
    toolControl.setTarget("Sheet");
    QTest::mouseClick(find<QPushButton>("goButton"), Qt::LeftButton);
    window->counter().tick();  // seconds left: the interval
    // W pressed inside the debounce box still reaches the counter, which sends the count as text
    // and then one key.
    QTest::keyClick(find<QLineEdit>("debounceBox"), Qt::Key_W);
    EXPECT_EQ(toolControl.calls(), (std::vector<std::string>{"text 0", "key 0,208,0"}));
    EXPECT_EQ(find<QLineEdit>("debounceBox")->text(), "1") << "the key is not typed into the box";
    auto* indicator = find<QLabel>("sendIndicator");
    EXPECT_FALSE(indicator->isVisible());
    // P toggles the send indicator, and Stop hides it again.
    QTest::keyClick(window.get(), Qt::Key_P);
    EXPECT_TRUE(indicator->isVisible());
    QTest::mouseClick(find<QPushButton>("goButton"), Qt::LeftButton);
    EXPECT_FALSE(indicator->isVisible());
}

TEST_F(CounterWindowTest, DoubleClicksShowAndHideMenus) {
    // The settings file is written before open so the window loads Hide Setup as set.
    settings.write("counter.ini", "[Counter]\r\nHide Setup=True\r\n");
    open();
    QAction* setup = nullptr;
    for (QAction* a : window->menuBar()->actions()) {
        if (a->text() == "&Setup") {
            setup = a;
        }
    }
    ASSERT_NE(setup, nullptr);
    EXPECT_FALSE(setup->isVisible());
    EXPECT_TRUE(find<QAction>("hideSetup")->isChecked());
    // A double click on the background shows the hidden Setup menu, while double clicks on the
    // count label hide and show the whole menu bar.
    QTest::mouseDClick(find<QWidget>("background"), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(setup->isVisible());
    QTest::mouseDClick(find<QLabel>("countLabel"), Qt::LeftButton);
    EXPECT_FALSE(window->menuBar()->isVisible());
    QTest::mouseDClick(find<QLabel>("countLabel"), Qt::LeftButton);
    EXPECT_TRUE(window->menuBar()->isVisible());
}

TEST_F(CounterWindowTest, LogMenuCaptionAndCloseWritesTheSettings) {
    // The answers are queued in the order the prompts come: the log file name for Open, then the
    // debouncing prompt.
    dialogs.answerInput("run.csv");
    dialogs.answerInput("4");
    open("Line 3");
    auto* logNow = find<QAction>("logNow");
    EXPECT_EQ(logNow->text(), "Open");
    logNow->trigger();
    EXPECT_EQ(logNow->text(), "Close");
    find<QAction>("debouncing")->trigger();
    EXPECT_EQ(find<QLineEdit>("debounceBox")->text(), "3");
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    find<QAction>("alwaysOnTop")->trigger();
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    // Smaller than the minimum is set back to it (2000 x 1200 twips).
    window->resize(10, 10);
    // The minimum is 2000 twips at 1440 twips an inch; at 96 dpi that is 2000 * 96 / 1440 = 133
    // pixels, and the - 1 allows for rounding.
    EXPECT_GE(window->width(), 2000 * window->logicalDpiX() / 1440 - 1);
    // Closing writes the log header to the file and saves the settings under the station's
    // section.
    window->close();
    EXPECT_EQ(logOf("run.csv"),
              "Lumbex ID: Line 3\r\nCount, Delta, Start, End, Log Interval =1\r\n");
    const settings::Profile profile("counter.ini");
    EXPECT_EQ(profile.get("Line 3", "Debouncing", ""), "3");
    EXPECT_EQ(profile.get("Line 3", "Always On Top", ""), "-2");
    EXPECT_GE(std::stoi(profile.get("Line 3", "Window Width", "0")), 1990);
}

}  // namespace
}  // namespace counter
