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

#include "tests/support/x11/virtual_server.h"

extern char** environ;

namespace toolctl {
namespace {

using Outcome = KeyboardWedge::Outcome;

using support::VirtualServer;

/// A small top-level window that keeps what is typed into it.
class TextWindow {
  public:
    TextWindow(Display* d, const char* title, bool suite) : display_(d) {
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 160, 40, 1, 0, 0xFFFFFF);
        XStoreName(d, window_, title);
        if (suite) {
            markAsSuite();
        }
        XSelectInput(d, window_, KeyPressMask);
        XMapWindow(d, window_);
        XSync(d, False);
    }
    ~TextWindow() { destroy(); }
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;

    /// Gives it this process's id, as the suite's windows carry theirs.
    void markAsSuite() {
        const long pid = static_cast<long>(getpid());
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XSync(display_, False);
    }
    void destroy() {
        if (window_ != 0) {
            XDestroyWindow(display_, window_);
            XSync(display_, False);
            window_ = 0;
        }
    }
    void focus() {
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    Window id() const { return window_; }

    /// What was typed so far. The wedge has finished its requests when a
    /// send returns, so after one round trip every key event it made is here.
    std::string typed() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type != KeyPress) {
                continue;
            }
            char buffer[16] = {};
            KeySym symbol = NoSymbol;
            const int n = XLookupString(&e.xkey, buffer, sizeof buffer, &symbol, nullptr);
            if (symbol == XK_Down) {
                typed_ += "<Down>";
            } else {
                typed_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return typed_;
    }

  private:
    Display* display_;
    Window window_ = 0;
    std::string typed_;
};

class KeyboardWedgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (scripts/setup installs it)";
        user = XOpenDisplay(server.name().c_str());
        ASSERT_NE(user, nullptr);
        wedge = std::make_unique<KeyboardWedge>(
            KeyboardWedge::Options{server.name(), "/nonexistent-suite-directory"});
        ASSERT_TRUE(wedge->connected());
    }
    void TearDown() override {
        wedge.reset();
        if (user != nullptr) {
            XCloseDisplay(user);
        }
    }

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
    TextWindow counter(user, "Counter", true);
    counter.focus();
    EXPECT_EQ(wedge->target(), "");  // off until a window is picked

    const auto candidates = wedge->candidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].name, "Sheet");
    ASSERT_TRUE(wedge->choose(candidates[0].id));
    EXPECT_EQ(wedge->target(), "Sheet");

    wedge->sendText("1,234");
    EXPECT_EQ(wedge->lastOutcome(), Outcome::Sent);
    wedge->pressKey(0, kScanDown, 0);
    EXPECT_EQ(wedge->lastOutcome(), Outcome::Sent);
    wedge->sendText("3.5 lA");
    EXPECT_EQ(sheet.typed(), "1,234<Down>3.5 lA");
    EXPECT_EQ(counter.typed(), "");
    EXPECT_EQ(focused(), counter.id()) << "the focus comes back";
}

TEST_F(KeyboardWedgeTest, NothingIsTypedWhenTheTargetHasGone) {
    TextWindow counter(user, "Counter", true);
    counter.focus();
    {
        TextWindow sheet(user, "Sheet", false);
        ASSERT_TRUE(wedge->choose(sheet.id()));
    }
    EXPECT_EQ(wedge->target(), "");
    wedge->sendText("1,234");
    EXPECT_NE(wedge->lastOutcome(), Outcome::Sent);
    wedge->pressKey(0, kScanDown, 0);
    EXPECT_NE(wedge->lastOutcome(), Outcome::Sent);
    EXPECT_EQ(counter.typed(), "");
    EXPECT_EQ(focused(), counter.id());

    // An unmapped target receives nothing either.
    TextWindow hidden(user, "Hidden", false);
    ASSERT_TRUE(wedge->choose(hidden.id()));
    XUnmapWindow(user, hidden.id());
    XSync(user, False);
    wedge->sendText("7");
    EXPECT_EQ(wedge->lastOutcome(), Outcome::TargetGone);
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
    wedge->sendText("1");
    EXPECT_EQ(wedge->lastOutcome(), Outcome::NoTarget);

    // The picked window turns out to be the suite's (its id now carries ours).
    ASSERT_TRUE(wedge->choose(sheet.id()));
    sheet.markAsSuite();
    sheet.focus();
    wedge->sendText("1,234");
    EXPECT_EQ(wedge->lastOutcome(), Outcome::SuiteWindow);
    wedge->pressKey(0, kScanDown, 0);
    EXPECT_EQ(wedge->lastOutcome(), Outcome::SuiteWindow);
    EXPECT_EQ(sheet.typed(), "");
    EXPECT_EQ(counter.typed(), "");
}

TEST_F(KeyboardWedgeTest, SkipsTheSendWhileAModifierIsHeld) {
    TextWindow sheet(user, "Sheet", false);
    ASSERT_TRUE(wedge->choose(sheet.id()));
    const KeyCode control = XKeysymToKeycode(user, XK_Control_L);
    ASSERT_NE(control, 0);
    XTestFakeKeyEvent(user, control, True, CurrentTime);
    XSync(user, False);
    wedge->sendText("1,234");
    EXPECT_EQ(wedge->lastOutcome(), Outcome::ModifierHeld);
    wedge->pressKey(0, kScanDown, 0);
    EXPECT_EQ(wedge->lastOutcome(), Outcome::ModifierHeld);
    EXPECT_EQ(sheet.typed(), "");
    XTestFakeKeyEvent(user, control, False, CurrentTime);
    XSync(user, False);
    wedge->sendText("9");
    EXPECT_EQ(sheet.typed(), "9");
}

TEST_F(KeyboardWedgeTest, UnknownScanCodesPressNothing) {
    TextWindow sheet(user, "Sheet", false);
    ASSERT_TRUE(wedge->choose(sheet.id()));
    wedge->pressKey(0, 999, 0);
    EXPECT_EQ(wedge->lastOutcome(), Outcome::NoKey);
    EXPECT_EQ(sheet.typed(), "");
}

TEST(KeyboardWedgeNoDisplayTest, WithoutADisplayNothingCanBeSent) {
    KeyboardWedge wedge(KeyboardWedge::Options{":4093", {}});
    EXPECT_FALSE(wedge.connected());
    EXPECT_EQ(wedge.target(), "");
    EXPECT_TRUE(wedge.candidates().empty());
    EXPECT_FALSE(wedge.choose(1));
    wedge.sendText("1");
    EXPECT_EQ(wedge.lastOutcome(), Outcome::NoDisplay);
}

}  // namespace
}  // namespace toolctl
