// The hot keys' key state on a virtual X server of the test's own: keys
// pressed through the test extension, with no window of ours having the
// focus, are seen down in the server's keymap.

#include <gtest/gtest.h>

// After gtest: Xlib defines None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/keyboard/key_states.h"
#include "tests/support/x11/virtual_server.h"

namespace keyboard {
namespace {

class Presser {
  public:
    explicit Presser(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
    ~Presser() {
        if (d_ != nullptr) {
            XCloseDisplay(d_);
        }
    }
    Presser(const Presser&) = delete;
    Presser& operator=(const Presser&) = delete;
    bool ok() const { return d_ != nullptr; }
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, sym), down ? True : False, 0);
        XSync(d_, False);
    }

  private:
    Display* d_;
};

TEST(X11KeyStateTest, SeesKeysHeldAnywhereOnTheDisplay) {
    support::VirtualServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (scripts/setup installs it)";
    auto state = X11KeyState::open(server.name());
    ASSERT_NE(state, nullptr);
    Presser presser(server.name());
    ASSERT_TRUE(presser.ok());

    state->update();
    for (const keys::KeyCode code : {17, 18, 81, 65}) {
        EXPECT_FALSE(state->isDown(code)) << code;
    }
    presser.key(XK_Control_R, true);  // either Ctrl counts as Ctrl
    presser.key(XK_Alt_L, true);
    presser.key(XK_q, true);
    state->update();
    EXPECT_TRUE(state->isDown(keys::kControl));
    EXPECT_TRUE(state->isDown(keys::kAlt));
    EXPECT_TRUE(state->isDown(81));    // "Q"
    EXPECT_FALSE(state->isDown(65));   // "A"
    EXPECT_FALSE(state->isDown(162));  // the left Ctrl alone is not down
    EXPECT_TRUE(state->isDown(163));
    EXPECT_FALSE(state->isDown(9999));  // no key answers to it
    presser.key(XK_q, false);
    presser.key(XK_Alt_L, false);
    presser.key(XK_Control_R, false);
    state->update();
    EXPECT_FALSE(state->isDown(keys::kControl));
    EXPECT_FALSE(state->isDown(81));

    // No display: no key state.
    EXPECT_EQ(X11KeyState::open(":9999"), nullptr);
}

}  // namespace
}  // namespace keyboard
