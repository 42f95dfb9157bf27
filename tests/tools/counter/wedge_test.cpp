// The counter sending through the real keyboard wedge into a window of a
// private X server (Xvfb): what the window receives is each new count once,
// each followed by one Down.

#include <gtest/gtest.h>

#include "platform/toolcontrol/keyboard_wedge.h"
#include "tests/support/x11/virtual_server.h"
#include "tests/tools/counter/counter_fixture.h"

// Xlib's macros (None, Status) after every header of the suite.
#include "tests/support/x11/text_window.h"

namespace counter {
namespace {

class CounterThroughTheWedge : public testing_support::CounterFixture {};

TEST_F(CounterThroughTheWedge, TheSheetReceivesEachNewCountOnce) {
    support::VirtualServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (scripts/setup installs it)";
    Display* user = XOpenDisplay(server.name().c_str());
    ASSERT_NE(user, nullptr);
    {
        support::TextWindow sheet(user, "Sheet", false);
        toolctl::KeyboardWedge wedge({server.name(), "/nonexistent-suite-directory"});
        ASSERT_TRUE(wedge.choose(sheet.id()));
        counter = std::make_unique<Counter>(
            Ports{acquisition, evaluator, dialogs, logFiles, clock, dateText, wedge}, "Counter");
        counter->load();
        dialogs.answerInput("2");
        counter->reportIntervalMenu();
        counter->setDebounceText("0");
        ASSERT_TRUE(counter->go());
        const auto report = [&] {
            second();
            second();
        };
        second();
        counter->key('P');
        ASSERT_TRUE(counter->view().sendIndicator);
        // 4, 4, 4, 5, 5 at five reports, as in a run without a log.
        acquisition.deliver(edges(4));
        report();
        report();
        report();
        acquisition.deliver(edges(1));
        report();
        report();
        // "W" between reports, then the count it sent is not typed again.
        acquisition.deliver(edges(1));
        counter->key('w');
        report();
        acquisition.deliver(edges(2));
        report();
        EXPECT_EQ(sheet.typed(), "4<Down>5<Down>6<Down>8<Down>");
        EXPECT_FALSE(counter->view().sendFailed);

        // The sheet is hidden: the send fails, says so, and the count is kept.
        XUnmapWindow(user, sheet.id());
        XSync(user, False);
        acquisition.deliver(edges(1));
        report();
        EXPECT_TRUE(counter->view().sendFailed);
        EXPECT_EQ(counter->view().sendStatus, toolctl::outcomeText(toolctl::Outcome::TargetGone));
        XMapWindow(user, sheet.id());
        XSync(user, False);
        report();
        EXPECT_EQ(sheet.typed(), "4<Down>5<Down>6<Down>8<Down>9<Down>");
        EXPECT_FALSE(counter->view().sendFailed);
        counter.reset();
    }
    XCloseDisplay(user);
}

}  // namespace
}  // namespace counter
