#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/toolcontrol/tool_control.h"

namespace toolctl {

/// The tool control as a keyboard wedge, the way lab counters feed a
/// spreadsheet: send() types the text into the window the user picked and
/// then presses the key of a keyboard scan code there (208, the Down arrow),
/// so the next value lands in the next row. Keys are made with
/// the X11 test extension on a connection of its own.
///
/// Off until a window is picked. target() is that window's name; it is empty
/// when nothing is picked, when the window has gone, or without an X11
/// display. Typing never reaches the wrong window: for each send the wedge
/// gives the target the focus once (unless it has it), checks that it took
/// it, types the text, checks the focus again, presses the key, and gives
/// the focus back; it never types into a window of this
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

    KeyboardWedge();
    explicit KeyboardWedge(Options options);
    ~KeyboardWedge() override;
    KeyboardWedge(const KeyboardWedge&) = delete;
    KeyboardWedge& operator=(const KeyboardWedge&) = delete;

    /// Whether a display with the test extension is there.
    bool connected() const;

    std::string target() override;
    /// Types `text` and then presses `key` into the target under one focus
    /// lease: the target's focus is checked before the text and again
    /// before the key, which is pressed only when the whole text went.
    Outcome send(std::string_view text, Key key) override;

    std::vector<Candidate> candidates() override;
    bool choose(std::uint64_t id) override;
    void clearTarget() override;
    std::uint64_t chosen() const override;

    /// Whether the window belongs to this suite.
    bool isSuiteWindow(std::uint64_t id);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace toolctl
