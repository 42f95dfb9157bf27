#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace toolctl {

/// The outside tool control a tool hands its displayed value to. Only three
/// members are used, called in this order by a send: target() to see whether
/// sending is possible, sendText() with the text, then pressKey().
class ToolControl {
  public:
    virtual ~ToolControl() = default;

    /// Member 2: the name of what receives the values; empty while sending
    /// is not possible.
    virtual std::string target() = 0;
    /// Member 5: hands over one text.
    virtual void sendText(std::string_view text) = 0;
    /// Member 4: a key given by its keyboard scan code (208: the Down arrow)
    /// between two numbers that the receiver may use.
    virtual void pressKey(std::int16_t first, std::int32_t scanCode, std::int32_t last) = 0;
};

/// Keyboard scan code of the Down arrow, the key a send ends with.
inline constexpr std::int32_t kScanDown = 208;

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
