#pragma once

#include <array>
#include <optional>
#include <span>

#include "common/keyboard/key_state.h"

namespace keyboard {

/// One key in the settings' numbering with what stands for it on this
/// platform: up to two X11 key symbols (left and right of a modifier) and
/// the Qt key code of the events a window receives.
struct KeyName {
    keys::KeyCode code;
    std::array<unsigned long, 2> keysyms;  ///< 0 where there is no second one
    int qtKey;
};

/// The one table from the settings' key codes to the platform's keys:
/// letters, digits, the function keys, the modifiers, the keypad digits and
/// the common editing and cursor keys.
std::span<const KeyName> keyTable();

/// The entry of a code; nothing for a code no key of the table answers to.
std::optional<KeyName> keyName(keys::KeyCode code);
/// The code of a Qt key; nothing for a key not in the table.
std::optional<keys::KeyCode> codeOfQtKey(int qtKey);

}  // namespace keyboard
