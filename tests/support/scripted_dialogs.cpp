/*
 * Records every dialog the code under test opens and answers input boxes and colour pickers from
 * queues the test fills beforehand. message only appends to messages_. input and chooseColour
 * first record what was asked and then pop the front answer. An empty queue reports a gtest
 * failure and answers as cancelled.
 */
#include "tests/support/scripted_dialogs.h"

#include <gtest/gtest.h>

namespace support {
namespace {

// Falls through to "none" after the switch, so any value outside the listed icons still prints
// something.
const char* iconName(ui::Icon icon) {
    switch (icon) {
        case ui::Icon::Information:
            return "information";
        case ui::Icon::Warning:
            return "warning";
        case ui::Icon::Error:
            return "error";
        case ui::Icon::None:
            break;
    }
    return "none";
}

}  // namespace

// gtest uses these operators to print the values when an expectation comparing them fails.
std::ostream& operator<<(std::ostream& os, const ShownMessage& m) {
    return os << "message{\"" << m.text << "\", title \"" << m.title << "\", " << iconName(m.icon)
              << "}";
}

std::ostream& operator<<(std::ostream& os, const AskedInput& a) {
    return os << "input{title \"" << a.title << "\", prompt \"" << a.prompt << "\", default \""
              << a.defaultText << "\"}";
}

void ScriptedDialogs::message(std::string_view text, std::string_view title, ui::Icon icon) {
    messages_.push_back({std::string(text), std::string(title), icon});
}

std::optional<std::string> ScriptedDialogs::input(std::string_view title, std::string_view prompt,
                                                  std::string_view defaultText) {
    // Recorded before the queue is checked, so a box shown with no answer queued still appears in
    // inputsAsked().
    asked_.push_back({std::string(title), std::string(prompt), std::string(defaultText)});
    if (inputs_.empty()) {
        ADD_FAILURE() << "input box shown with no answer queued: " << asked_.back();
        return std::nullopt;
    }
    std::optional<std::string> answer = std::move(inputs_.front());
    inputs_.pop_front();
    // An answered empty text becomes nullopt, so answerInput("") and cancelInput() look the same
    // to the caller.
    if (answer && answer->empty()) {
        return std::nullopt;
    }
    return answer;
}

std::optional<ui::Colour> ScriptedDialogs::chooseColour(ui::Colour initial) {
    // Recorded before the queue is checked, so a picker with no answer queued still appears in
    // coloursAsked().
    colourRequests_.push_back(initial);
    if (colours_.empty()) {
        ADD_FAILURE() << "colour picker shown with no answer queued";
        return std::nullopt;
    }
    std::optional<ui::Colour> answer = colours_.front();
    colours_.pop_front();
    return answer;
}

}  // namespace support
