#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace toolctl {

/// What became of a send.
enum class Outcome : std::uint8_t {
    Sent,
    NoDisplay,     ///< no display to send through
    NoTarget,      ///< nothing picked
    TargetGone,    ///< the picked window no longer exists or is not shown
    SuiteWindow,   ///< the target belongs to this suite
    ModifierHeld,  ///< a modifier key is down: it would change every key typed
    NoFocus,       ///< the target did not take the focus
    NoKey,         ///< a key code without a key, or a character that cannot be typed
    Interrupted,   ///< the target lost the focus partway: part of the text may have
                   ///< arrived, the key was not pressed
};

/// Why a send failed, as a line the user reads; empty for Outcome::Sent.
std::string_view outcomeText(Outcome outcome);

/// A key given by its keyboard scan code between two numbers that the
/// receiver may use.
struct Key {
    std::int16_t first = 0;
    std::int32_t scanCode = 0;
    std::int32_t last = 0;
};

/// Keyboard scan code of the Down arrow, the key a send ends with.
inline constexpr std::int32_t kScanDown = 208;

/// The outside tool control a tool hands its displayed value to: target()
/// tells whether sending is possible, send() hands over one text and then
/// presses one key, as one delivery: both reach the same receiver, the key
/// only after the whole text, so that two values never run together.
class ToolControl {
  public:
    virtual ~ToolControl() = default;

    /// Member 2: the name of what receives the values; empty while sending
    /// is not possible.
    virtual std::string target() = 0;
    /// Member 5 with `text`, then member 4 with `key`. Nothing is pressed
    /// unless the whole text went; the outcome says what happened.
    virtual Outcome send(std::string_view text, Key key) = 0;
};

/// Choosing the receiver, for the control's stand-ins that let the user pick
/// one of the open windows.
class TargetChooser {
  public:
    struct Candidate {
        std::uint64_t id = 0;
        std::string name;
    };
    virtual ~TargetChooser() = default;
    /// The windows that may receive values now (never a window of this suite).
    virtual std::vector<Candidate> candidates() = 0;
    /// Makes `id` the receiver; false when it may not be one (gone, or a
    /// window of this suite).
    virtual bool choose(std::uint64_t id) = 0;
    /// Sending off.
    virtual void clearTarget() = 0;
    /// The id of the receiver, 0 for none.
    virtual std::uint64_t chosen() const = 0;
};

}  // namespace toolctl
