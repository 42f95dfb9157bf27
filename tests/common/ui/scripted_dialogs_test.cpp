/*
 * Tests the scripted dialogs used by other tests. Answers queued ahead are taken in order by
 * `input` and `chooseColour`, and every call is recorded with its arguments. Messages are recorded
 * with their title and icon. A dialog call with nothing queued raises a nonfatal test failure
 * instead of blocking. Also checks how colours pack, with red in the low byte and the top bit
 * marking a system colour.
 */
#include "tests/support/scripted_dialogs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(ScriptedDialogs, AnswersInOrderAndEmptyAnswersComeBackAsNothingEntered) {
    support::ScriptedDialogs dialogs;
    dialogs.answerInput("12");
    dialogs.answerInput("");
    dialogs.cancelInput();
    dialogs.answerColour(ui::rgb(1, 2, 3));
    dialogs.cancelColour();
    // Five answers are queued: three for inputs and two for colours.
    EXPECT_EQ(dialogs.pendingAnswers(), 5u);

    EXPECT_EQ(dialogs.input("Report Interval", "Please specify", "5"), "12");
    // A queued empty answer comes back as nothing entered, just like a cancel.
    EXPECT_EQ(dialogs.input("T", "P", "d"), std::nullopt);
    EXPECT_EQ(dialogs.input("T2", "P2", ""), std::nullopt);
    EXPECT_EQ(dialogs.chooseColour(255), 0x030201u);
    EXPECT_EQ(dialogs.chooseColour(49152), std::nullopt);
    EXPECT_EQ(dialogs.pendingAnswers(), 0u);

    // Every input call is recorded as title, prompt and preset, including the calls that got no
    // answer.
    EXPECT_EQ(dialogs.inputsAsked(),
              (std::vector<support::AskedInput>{
                  {"Report Interval", "Please specify", "5"}, {"T", "P", "d"}, {"T2", "P2", ""}}));
    // For colours, the starting colour passed to each call is what gets recorded.
    EXPECT_EQ(dialogs.coloursAsked(), (std::vector<ui::Colour>{255, 49152}));
}

TEST(ScriptedDialogs, RecordsEveryMessageWithTitleAndIcon) {
    support::ScriptedDialogs dialogs;
    dialogs.message("Failed to evaluate", "Quorvexiii", ui::Icon::Error);
    dialogs.message("note", "", ui::Icon::None);
    EXPECT_EQ(dialogs.messages(), (std::vector<support::ShownMessage>{
                                      {"Failed to evaluate", "Quorvexiii", ui::Icon::Error},
                                      {"note", "", ui::Icon::None}}));
}

TEST(ScriptedDialogs, ADialogWithNoAnswerQueuedFailsTheTest) {
    support::ScriptedDialogs dialogs;
    // `EXPECT_NONFATAL_FAILURE` passes only if the call reports a failure whose message contains
    // "no answer queued".
    EXPECT_NONFATAL_FAILURE(dialogs.input("Alarm Configuration", "prompt", ""), "no answer queued");
    EXPECT_NONFATAL_FAILURE(dialogs.chooseColour(0), "no answer queued");
}

TEST(Colour, ChannelsOfTheStoredForm) {
    EXPECT_EQ(ui::rgb(255, 0, 0), 255u);
    // Green sits in the second byte: 192 << 8 is 49152. Blue sits in the third: 255 << 16 is
    // 0xFF0000.
    EXPECT_EQ(ui::rgb(0, 192, 0), 49152u);
    EXPECT_EQ(ui::rgb(0, 0, 255), 0xFF0000u);
    const ui::Colour c = ui::rgb(10, 20, 30);
    EXPECT_EQ(ui::redOf(c), 10);
    EXPECT_EQ(ui::greenOf(c), 20);
    EXPECT_EQ(ui::blueOf(c), 30);
    // The top bit marks a system colour; white, 0xFFFFFF, lacks it.
    EXPECT_TRUE(ui::isSystemColour(0x8000000Fu));
    EXPECT_FALSE(ui::isSystemColour(0xFFFFFFu));
}

}  // namespace
