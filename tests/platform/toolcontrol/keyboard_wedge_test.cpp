// The keyboard wedge on a virtual X server of the test's own: a small
// window standing for a spreadsheet receives the text and the Down key; a
// window standing for one of the suite's (it carries this process's id)
// never receives anything.

#include "platform/toolcontrol/keyboard_wedge.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/x11/text_window.h"
#include "tests/support/x11/virtual_server.h"

extern char** environ;

namespace toolctl {
namespace {

// This key is sent after each text. In the tests it shows up as "<Down>" in a window's typed
// record.
constexpr Key kDown{0, kScanDown, 0};

using support::TextWindow;
using support::VirtualServer;

// Each test gets its own virtual server and a separate display connection standing for the user.
// It also gets a wedge built with a suite directory that does not exist.
class KeyboardWedgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty server name means the virtual server did not start. Every test stops here
        // before touching the display.
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (scripts/setup installs it)";
        user = XOpenDisplay(server.name().c_str());
        ASSERT_NE(user, nullptr);
        // The wedge is given the server name and opens its own connection. connected() must report
        // that this worked.
        wedge = std::make_unique<KeyboardWedge>(
            KeyboardWedge::Options{server.name(), "/nonexistent-suite-directory"});
        ASSERT_TRUE(wedge->connected());
    }
    // The wedge is destroyed first. The user display is then closed only if SetUp got far enough
    // to open it.
    void TearDown() override {
        wedge.reset();
        if (user != nullptr) {
            XCloseDisplay(user);
        }
    }

    // Reports which window holds the input focus, as seen through the user's connection.
    Window focused() {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(user, &w, &revert);
        return w;
    }

    VirtualServer server;
    Display* user = nullptr;
    std::unique_ptr<KeyboardWedge> wedge;
};

TEST_F(KeyboardWedgeTest, TypesTheTextAndDownIntoThePickedWindowAndGivesTheFocusBack) {
    TextWindow sheet(user, "Sheet", false);
    // Passing true marks the window as one of the suite's; the later test shows isSuiteWindow
    // accepts it.
    TextWindow counter(user, "Counter", true);
    counter.focus();
    EXPECT_EQ(wedge->target(), "");  // off until a window is picked

    const auto candidates = wedge->candidates();
    // Only one candidate is listed, because the suite-marked Counter is left out.
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].name, "Sheet");
    ASSERT_TRUE(wedge->choose(candidates[0].id));
    EXPECT_EQ(wedge->target(), "Sheet");

    EXPECT_EQ(wedge->send("1,234", kDown), Outcome::Sent);
    EXPECT_EQ(wedge->send("3.5 lA", kDown), Outcome::Sent);
    // Each send types its text and then the Down key into Sheet, in that order.
    EXPECT_EQ(sheet.typed(), "1,234<Down>3.5 lA<Down>");
    EXPECT_EQ(counter.typed(), "");
    // Counter had the focus before the sends, and it must have it again after them.
    EXPECT_EQ(focused(), counter.id()) << "the focus comes back";
}

TEST_F(KeyboardWedgeTest, NothingIsTypedWhenTheTargetHasGone) {
    TextWindow counter(user, "Counter", true);
    counter.focus();
    {
        // Sheet is destroyed at the end of this block, after it was picked. The wedge then reports
        // no target at all.
        TextWindow sheet(user, "Sheet", false);
        ASSERT_TRUE(wedge->choose(sheet.id()));
    }
    EXPECT_EQ(wedge->target(), "");
    EXPECT_EQ(wedge->send("1,234", kDown), Outcome::NoTarget);
    EXPECT_EQ(counter.typed(), "");
    EXPECT_EQ(focused(), counter.id());

    // An unmapped target receives nothing either.
    TextWindow hidden(user, "Hidden", false);
    ASSERT_TRUE(wedge->choose(hidden.id()));
    XUnmapWindow(user, hidden.id());
    // XSync makes sure the unmap has reached the server before the send checks the window.
    XSync(user, False);
    EXPECT_EQ(wedge->send("7", kDown), Outcome::TargetGone);
    EXPECT_EQ(hidden.typed(), "");
    EXPECT_EQ(counter.typed(), "");
}

TEST_F(KeyboardWedgeTest, NeverTypesIntoAWindowOfTheSuite) {
    TextWindow counter(user, "Counter", true);
    TextWindow sheet(user, "Sheet", false);
    counter.focus();
    EXPECT_TRUE(wedge->isSuiteWindow(counter.id()));
    EXPECT_FALSE(wedge->choose(counter.id()));
    EXPECT_EQ(wedge->target(), "");
    EXPECT_EQ(wedge->send("1", kDown), Outcome::NoTarget);

    // The picked window turns out to be the suite's (its id now carries ours).
    ASSERT_TRUE(wedge->choose(sheet.id()));
    // Sheet is marked only after it was picked, so the suite check must run again at each send,
    // not only in choose.
    sheet.markAsSuite();
    sheet.focus();
    EXPECT_EQ(wedge->send("1,234", kDown), Outcome::SuiteWindow);
    EXPECT_EQ(sheet.typed(), "");
    EXPECT_EQ(counter.typed(), "");
}

TEST_F(KeyboardWedgeTest, SkipsTheSendWhileAModifierIsHeld) {
    TextWindow sheet(user, "Sheet", false);
    ASSERT_TRUE(wedge->choose(sheet.id()));
    const KeyCode control = XKeysymToKeycode(user, XK_Control_L);
    ASSERT_NE(control, 0);
    // A fake press of Left Control is made through XTest. XSync makes sure the server has the key
    // down before the send looks at the modifiers.
    XTestFakeKeyEvent(user, control, True, CurrentTime);
    XSync(user, False);
    EXPECT_EQ(wedge->send("1,234", kDown), Outcome::ModifierHeld);
    EXPECT_EQ(sheet.typed(), "");
    XTestFakeKeyEvent(user, control, False, CurrentTime);
    XSync(user, False);
    EXPECT_EQ(wedge->send("9", kDown), Outcome::Sent);
    EXPECT_EQ(sheet.typed(), "9<Down>");
}

TEST_F(KeyboardWedgeTest, ASendThatCannotGoWholeTypesNothing) {
    TextWindow sheet(user, "Sheet", false);
    ASSERT_TRUE(wedge->choose(sheet.id()));
    // Both the unknown scan code 999 and the control character \x01 are refused before anything is
    // typed. The whole send is checked first.
    EXPECT_EQ(wedge->send("12", Key{0, 999, 0}), Outcome::NoKey);
    EXPECT_EQ(wedge->send("1\x01", kDown), Outcome::NoKey);
    EXPECT_EQ(sheet.typed(), "") << "nothing of a send that cannot be whole";
}

TEST(KeyboardWedgeNoDisplayTest, WithoutADisplayNothingCanBeSent) {
    // No server is expected on display :4093, so the wedge stays unconnected and every operation
    // returns empty or fails.
    KeyboardWedge wedge(KeyboardWedge::Options{":4093", {}});
    EXPECT_FALSE(wedge.connected());
    EXPECT_EQ(wedge.target(), "");
    EXPECT_TRUE(wedge.candidates().empty());
    EXPECT_FALSE(wedge.choose(1));
    EXPECT_EQ(wedge.send("1", kDown), Outcome::NoDisplay);
}

}  // namespace
}  // namespace toolctl
