/*
 * Builds, on first use, the one table from settings key codes to X11 symbols and Qt key codes,
 * then searches it linearly in either direction. Letters, digits and function keys are generated
 * in ranges and the remaining keys are listed by hand. Both lookups return the first matching
 * entry, so where two entries share a symbol or Qt code, the order of the table decides.
 */
#include "platform/keyboard/key_table.h"

#include <X11/keysym.h>

#include <QtCore/qnamespace.h>
#include <algorithm>
#include <vector>

namespace keyboard {

namespace {

std::vector<KeyName> build() {
    std::vector<KeyName> table;
    // For example, i = 2 gives code 67 ('C'), the symbol XK_a + 2 (c) and Qt::Key_A + 2.
    for (int i = 0; i < 26; ++i) {
        // Letters are their upper-case character codes; X11 names the key by
        // its lower-case symbol.
        table.push_back({static_cast<keys::KeyCode>('A' + i),
                         {static_cast<unsigned long>(XK_a + i), 0},
                         Qt::Key_A + i});
    }
    for (int i = 0; i < 10; ++i) {
        table.push_back({static_cast<keys::KeyCode>('0' + i),
                         {static_cast<unsigned long>(XK_0 + i), 0},
                         Qt::Key_0 + i});
        // The keypad digits, 96 to 105 (the symbols with Num Lock on and off).
        static constexpr std::array<unsigned long, 10> kKeypadOff{
            XK_KP_Insert, XK_KP_End,   XK_KP_Down, XK_KP_Next, XK_KP_Left,
            XK_KP_Begin,  XK_KP_Right, XK_KP_Home, XK_KP_Up,   XK_KP_Prior};
        // Keypad digit i has code 96 + i and answers to either symbol. Code 104 matches XK_KP_8 or
        // XK_KP_Up. Its Qt code of -1 keeps a window's digit events on the main digits only.
        table.push_back(
            {static_cast<keys::KeyCode>(96 + i),
             {static_cast<unsigned long>(XK_KP_0 + i), kKeypadOff[static_cast<std::size_t>(i)]},
             -1});
    }
    // F1 to F12 become codes 112 to 123.
    for (int i = 0; i < 12; ++i) {
        table.push_back({static_cast<keys::KeyCode>(112 + i),
                         {static_cast<unsigned long>(XK_F1 + i), 0},
                         Qt::Key_F1 + i});
    }
    // Code 13 answers to Return or keypad Enter, and code 165 to right Alt or ISO_Level3_Shift.
    const std::vector<KeyName> others = {
        {8, {XK_BackSpace, 0}, Qt::Key_Backspace},
        {9, {XK_Tab, 0}, Qt::Key_Tab},
        {13, {XK_Return, XK_KP_Enter}, Qt::Key_Return},
        {keys::kShift, {XK_Shift_L, XK_Shift_R}, Qt::Key_Shift},
        {keys::kControl, {XK_Control_L, XK_Control_R}, Qt::Key_Control},
        {keys::kAlt, {XK_Alt_L, XK_Alt_R}, Qt::Key_Alt},
        {19, {XK_Pause, 0}, Qt::Key_Pause},
        {20, {XK_Caps_Lock, 0}, Qt::Key_CapsLock},
        {27, {XK_Escape, 0}, Qt::Key_Escape},
        {32, {XK_space, 0}, Qt::Key_Space},
        {33, {XK_Prior, 0}, Qt::Key_PageUp},
        {34, {XK_Next, 0}, Qt::Key_PageDown},
        {35, {XK_End, 0}, Qt::Key_End},
        {36, {XK_Home, 0}, Qt::Key_Home},
        {37, {XK_Left, 0}, Qt::Key_Left},
        {38, {XK_Up, 0}, Qt::Key_Up},
        {39, {XK_Right, 0}, Qt::Key_Right},
        {40, {XK_Down, 0}, Qt::Key_Down},
        {45, {XK_Insert, 0}, Qt::Key_Insert},
        {46, {XK_Delete, 0}, Qt::Key_Delete},
        // The left and right modifiers on their own.
        {160, {XK_Shift_L, 0}, -1},
        {161, {XK_Shift_R, 0}, -1},
        {162, {XK_Control_L, 0}, -1},
        {163, {XK_Control_R, 0}, -1},
        {164, {XK_Alt_L, 0}, -1},
        {165, {XK_Alt_R, XK_ISO_Level3_Shift}, Qt::Key_AltGr},
    };
    // The hand-written keys go after the generated ones. The generic modifier entries carry the Qt
    // modifier codes, so codeOfQtKey(Qt::Key_Shift) finds only kShift.
    table.insert(table.end(), others.begin(), others.end());
    return table;
}

}  // namespace

std::span<const KeyName> keyTable() {
    // A function-local static is built once, even with concurrent first calls, and lives until the
    // program ends, so the returned span stays valid.
    static const std::vector<KeyName> table = build();
    return table;
}

std::optional<KeyName> keyName(keys::KeyCode code) {
    const auto t = keyTable();
    // A linear scan over the table's 84 entries; the first entry with this code wins.
    const auto it =
        std::find_if(t.begin(), t.end(), [&](const KeyName& k) { return k.code == code; });
    if (it == t.end()) {
        return std::nullopt;
    }
    return *it;
}

// Maps a window's key event back to a settings code: Qt::Key_A + 2 gives 67.
std::optional<keys::KeyCode> codeOfQtKey(int qtKey) {
    const auto t = keyTable();
    const auto it =
        std::find_if(t.begin(), t.end(), [&](const KeyName& k) { return k.qtKey == qtKey; });
    if (it == t.end()) {
        return std::nullopt;
    }
    return it->code;
}

}  // namespace keyboard
