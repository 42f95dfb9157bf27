#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/startup/decimal_mark.h"
#include "tests/support/scripted_dialogs.h"
#include "tools/recorders/recorder_app.h"

namespace recording {
namespace {

// With a decimal comma the recorders that check end after the message: the
// trigger recorder's has no title, the others' "Compatibility Error"; the
// single-channel recorder makes no check. A point passes every one silently.
TEST(RecorderStartUp, TheDecimalMarkMessageAndItsTitlePerRecorder) {
    struct Case {
        DecimalMark mark;
        bool passes;
        std::vector<std::string> titles;
    };
    for (const Case& c :
         {Case{DecimalMark::Check, false, {"Compatibility Error"}},
          Case{DecimalMark::CheckUntitled, false, {""}}, Case{DecimalMark::NoCheck, true, {}}}) {
        support::ScriptedDialogs dialogs;
        EXPECT_EQ(checkDecimalMark(c.mark, dialogs, "3,333"), c.passes);
        std::vector<std::string> titles;
        for (const auto& m : dialogs.messages()) {
            EXPECT_EQ(m.text, startup::kDecimalMarkMessage);
            EXPECT_EQ(m.icon, ui::Icon::Information);
            titles.push_back(m.title);
        }
        EXPECT_EQ(titles, c.titles);

        support::ScriptedDialogs quiet;
        EXPECT_TRUE(checkDecimalMark(c.mark, quiet, "3.333"));
        EXPECT_TRUE(quiet.messages().empty());
    }
}

}  // namespace
}  // namespace recording
