#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/toolcontrol/tool_control.h"

namespace toolctl {

/// The tool control as a keyboard wedge, the way lab counters feed a
/// spreadsheet: sendText() types the text into the window the user picked
/// and pressKey() presses the key of a keyboard scan code there (208, the
/// Down arrow), so the next value lands in the next row. Keys are made with
/// the X11 test extension on a connection of its own.
///
/// Off until a window is picked. target() is that window's name; it is empty
/// when nothing is picked, when the window has gone, or without an X11
/// display. Typing never reaches the wrong window: before each send the
/// wedge gives the target the focus (unless it has it), checks that it took
/// it, types, and gives the focus back; it never types into a window of this
/// suite (a window whose process runs a program of the suite's program
/// directory, or this process), and it skips a send while a modifier key is
/// held (the user's Shift or Control would change every key it types).
class KeyboardWedge final : public ToolControl, public TargetChooser {
  public:
    struct Options {
        /// The X11 display; empty for $DISPLAY.
        std::string display;
        /// The suite's program directory; empty for this program's directory.
        std::string suiteDirectory;
    };

    /// What became of the latest send.
    enum class Outcome {
        Sent,
        NoDisplay,     ///< no X11 display, or no test extension on it
        NoTarget,      ///< nothing picked
        TargetGone,    ///< the picked window no longer exists or is not shown
        SuiteWindow,   ///< the target belongs to this suite
        ModifierHeld,  ///< a modifier key is down
        NoFocus,       ///< the target did not take the focus
        NoKey,         ///< a scan code without a key, or a character that cannot be typed
    };

    KeyboardWedge();
    explicit KeyboardWedge(Options options);
    ~KeyboardWedge() override;
    KeyboardWedge(const KeyboardWedge&) = delete;
    KeyboardWedge& operator=(const KeyboardWedge&) = delete;

    /// Whether a display with the test extension is there.
    bool connected() const;

    std::string target() override;
    void sendText(std::string_view text) override;
    void pressKey(std::int16_t first, std::int32_t scanCode, std::int32_t last) override;

    std::vector<Candidate> candidates() override;
    bool choose(std::uint64_t id) override;
    void clearTarget() override;
    std::uint64_t chosen() const override;

    /// Whether the window belongs to this suite.
    bool isSuiteWindow(std::uint64_t id);
    Outcome lastOutcome() const { return outcome_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Outcome outcome_ = Outcome::NoTarget;
};

}  // namespace toolctl
