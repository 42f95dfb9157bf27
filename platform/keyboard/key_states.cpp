/*
 * Answers whether a key, in the settings' numbering, is held down, in two ways. X11KeyState
 * fetches the server's whole keymap in update() and isDown tests only that copy, so update() must
 * run before each round of queries. WindowKeyState checks the key's Qt code against the set its
 * window's press and release events keep.
 */
#include "platform/keyboard/key_states.h"

#include <X11/Xlib.h>

#include "platform/keyboard/key_table.h"

namespace keyboard {

// Closes the display when the state is destroyed; a failed XOpenDisplay leaves it null and nothing
// is closed.
struct X11KeyState::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

std::unique_ptr<X11KeyState> X11KeyState::open(const std::string& display) {
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (connection->display == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<X11KeyState>(new X11KeyState(std::move(connection)));
}

X11KeyState::X11KeyState(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11KeyState::~X11KeyState() = default;

void X11KeyState::update() {
    XQueryKeymap(connection_->display, keymap_.data());
}

bool X11KeyState::isDown(keys::KeyCode key) const {
    const auto name = keyName(key);
    if (!name) {
        return false;
    }
    for (const unsigned long sym : name->keysyms) {
        if (sym == 0) {
            continue;
        }
        const KeyCode code = XKeysymToKeycode(connection_->display, sym);
        // The keymap has one bit per keycode, 256 in 32 bytes: keycode 38 is bit 6 of byte 4. A
        // keycode of 0 means the display maps no key to that symbol.
        if (code != 0 && (keymap_[code / 8] & (1 << (code % 8))) != 0) {
            return true;
        }
    }
    return false;
}

bool WindowKeyState::isDown(keys::KeyCode key) const {
    const auto name = keyName(key);
    // A qtKey of -1 marks keys a window's events cannot tell apart, such as the keypad digits and
    // the separate left and right modifiers, so these are never down here.
    if (!name || name->qtKey < 0) {
        return false;
    }
    return held_.contains(name->qtKey);
}

}  // namespace keyboard
