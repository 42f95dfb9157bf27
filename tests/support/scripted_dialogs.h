#pragma once

#include "common/ui/dialogs.h"

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace support {

/// A message box as it was shown.
struct ShownMessage {
    std::string text;
    std::string title;
    ui::Icon icon = ui::Icon::None;
    bool operator==(const ShownMessage&) const = default;
};

/// An input box as it was shown.
struct AskedInput {
    std::string title;
    std::string prompt;
    std::string defaultText;
    bool operator==(const AskedInput&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ShownMessage& m);
std::ostream& operator<<(std::ostream& os, const AskedInput& a);

/// The dialog port for tests: input boxes and colour pickers take their
/// answers from queues filled beforehand, and every dialog shown is recorded.
/// A dialog shown with no answer queued fails the running test and is
/// answered as cancelled.
class ScriptedDialogs : public ui::Dialogs {
  public:
    /// The next input box is answered with `text` (an empty text comes back
    /// as nothing entered, as from the real input box).
    void answerInput(std::string text) { inputs_.push_back(std::move(text)); }
    /// The next input box is cancelled.
    void cancelInput() { inputs_.push_back(std::nullopt); }
    /// The next colour picker returns `colour`.
    void answerColour(ui::Colour colour) { colours_.push_back(colour); }
    /// The next colour picker is cancelled.
    void cancelColour() { colours_.push_back(std::nullopt); }

    const std::vector<ShownMessage>& messages() const { return messages_; }
    const std::vector<AskedInput>& inputsAsked() const { return asked_; }
    /// The initial colour of each colour picker shown.
    const std::vector<ui::Colour>& coloursAsked() const { return colourRequests_; }
    /// Answers queued but not yet taken.
    std::size_t pendingAnswers() const { return inputs_.size() + colours_.size(); }
    void clearMessages() { messages_.clear(); }

    void message(std::string_view text, std::string_view title, ui::Icon icon) override;
    std::optional<std::string> input(std::string_view title, std::string_view prompt,
                                     std::string_view defaultText) override;
    std::optional<ui::Colour> chooseColour(ui::Colour initial) override;

  private:
    std::deque<std::optional<std::string>> inputs_;
    std::deque<std::optional<ui::Colour>> colours_;
    std::vector<ShownMessage> messages_;
    std::vector<AskedInput> asked_;
    std::vector<ui::Colour> colourRequests_;
};

}  // namespace support
