// The one table from the settings' key codes to the platform's keys, and the
// window's own key state that uses it.

#include "platform/keyboard/key_table.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>
#include <set>

#include "platform/keyboard/key_states.h"

namespace keyboard {
namespace {

TEST(KeyTableTest, EveryDefaultKeyHasItsPlatformKeys) {
    // The settings' defaults: Q W E R T Y U I, A S D F G H J K, Ctrl and Alt.
    struct Case {
        keys::KeyCode code;
        unsigned long keysym;
        int qtKey;
    };
    const Case cases[] = {
        {81, XK_q, Qt::Key_Q},
        {73, XK_i, Qt::Key_I},
        {65, XK_a, Qt::Key_A},
        {75, XK_k, Qt::Key_K},
        {48, XK_0, Qt::Key_0},
        {57, XK_9, Qt::Key_9},
        {17, XK_Control_L, Qt::Key_Control},
        {18, XK_Alt_L, Qt::Key_Alt},
        {16, XK_Shift_L, Qt::Key_Shift},
        {112, XK_F1, Qt::Key_F1},
        {123, XK_F12, Qt::Key_F12},
        {32, XK_space, Qt::Key_Space},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto name = keyName(c.code);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(name->keysyms[0], c.keysym);
        EXPECT_EQ(name->qtKey, c.qtKey);
        EXPECT_EQ(codeOfQtKey(c.qtKey), c.code);
    }
    EXPECT_EQ(keyName(17)->keysyms[1], static_cast<unsigned long>(XK_Control_R));
    EXPECT_FALSE(keyName(0).has_value());
    EXPECT_FALSE(keyName(255).has_value());
}

TEST(KeyTableTest, CodesAreUnique) {
    std::set<keys::KeyCode> codes;
    for (const KeyName& k : keyTable()) {
        EXPECT_TRUE(codes.insert(k.code).second) << k.code;
    }
    EXPECT_GE(codes.size(), 26u + 10u + 12u + 3u);
}

TEST(KeyTableTest, WindowKeyStateFollowsPressAndRelease) {
    WindowKeyState state;
    state.press(Qt::Key_Control);
    state.press(Qt::Key_Alt);
    state.press(Qt::Key_Q);
    EXPECT_TRUE(state.isDown(17));
    EXPECT_TRUE(state.isDown(18));
    EXPECT_TRUE(state.isDown(81));
    EXPECT_FALSE(state.isDown(65));
    EXPECT_FALSE(state.isDown(164));  // no Qt key for the left Alt alone
    state.release(Qt::Key_Q);
    EXPECT_FALSE(state.isDown(81));
    state.releaseAll();
    EXPECT_FALSE(state.isDown(17));
}

}  // namespace
}  // namespace keyboard
