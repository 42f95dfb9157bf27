#pragma once

#include <cstdint>

namespace keys {

/// Key codes as the settings files hold them (the numbering the suite's
/// settings have always used): letters and digits are their upper-case
/// character codes ("Q" is 81, "1" is 49); a few others are named here.
using KeyCode = std::int16_t;

inline constexpr KeyCode kShift = 16;
inline constexpr KeyCode kControl = 17;
inline constexpr KeyCode kAlt = 18;

/// Which keys are held down now. Production asks the display server, so
/// keys count while another program has the focus; where that is not
/// possible it counts the keys that the tool's own window receives. A code
/// that no key of the platform answers to is never down.
class KeyState {
  public:
    virtual ~KeyState() = default;
    /// Takes a fresh reading of the whole keyboard; isDown() answers from
    /// the last reading. Called once before a set of questions.
    virtual void update() {}
    virtual bool isDown(KeyCode key) const = 0;
};

}  // namespace keys
