#pragma once

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/keyboard/key_state.h"

namespace keyboard {

/// The keys held down anywhere on an X11 display, read from the server's
/// keymap, so that hot keys act while another program has the focus.
class X11KeyState final : public keys::KeyState {
  public:
    /// Connects to `display` (empty: $DISPLAY); nothing when that fails.
    static std::unique_ptr<X11KeyState> open(const std::string& display = {});
    ~X11KeyState() override;
    X11KeyState(const X11KeyState&) = delete;
    X11KeyState& operator=(const X11KeyState&) = delete;

    /// One round trip to the server for the whole keymap.
    void update() override;
    bool isDown(keys::KeyCode key) const override;

  private:
    struct Connection;
    explicit X11KeyState(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
    std::array<char, 32> keymap_{};
};

/// The keys the tool's own window receives, where the display server does
/// not tell other programs' keys: the window passes its key presses and
/// releases (Qt key codes) and forgets them all when it loses the focus.
class WindowKeyState final : public keys::KeyState {
  public:
    void press(int qtKey) { held_.insert(qtKey); }
    void release(int qtKey) { held_.erase(qtKey); }
    void releaseAll() { held_.clear(); }
    bool isDown(keys::KeyCode key) const override;

  private:
    std::set<int> held_;
};

}  // namespace keyboard
