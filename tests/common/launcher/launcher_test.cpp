/*
 * Tests how an external editor is chosen and started without a shell. splitAtSpaces and splitWords
 * turn command lines into argument vectors. openForEditing prefers xdg-open, then VISUAL, then
 * EDITOR, and starts them through a recording launcher whose installed programs and refusals each
 * test sets. The fixture's environment lambda reads the variables map at each lookup, so changes
 * made between calls take effect.
 */
#include "common/launcher/launcher.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/recording_launcher.h"

namespace {

using Strings = std::vector<std::string>;

// Each single space ends an element, so doubled or trailing spaces give empty elements. Quotes and
// shell characters stay inside elements, and a tab is not a separator.
TEST(SplitAtSpaces, EverySpaceEndsAnElement) {
    struct Case {
        const char* line;
        Strings parts;
    };
    const Case cases[] = {
        {"", {}},
        {"prog", {"prog"}},
        {"prog a b", {"prog", "a", "b"}},
        {"prog  a", {"prog", "", "a"}},
        {"prog a ", {"prog", "a", ""}},
        {"prog 'a b' $(rm) ;|&", {"prog", "'a", "b'", "$(rm)", ";|&"}},
        {"prog\ta", {"prog\ta"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launch::splitAtSpaces(c.line), c.parts) << '"' << c.line << '"';
    }
}

TEST(SplitWords, RunsOfBlanksAndTabsSeparate) {
    EXPECT_EQ(launch::splitWords(""), Strings{});
    EXPECT_EQ(launch::splitWords("   "), Strings{});
    EXPECT_EQ(launch::splitWords("vim"), Strings{"vim"});
    // Leading, trailing and mixed runs of spaces and tabs produce no empty words.
    EXPECT_EQ(launch::splitWords("  code\t --wait  "), (Strings{"code", "--wait"}));
    // Quotes and variables are plain characters: there is no shell.
    EXPECT_EQ(launch::splitWords("ed \"$HOME\""), (Strings{"ed", "\"$HOME\""}));
}

class OpenForEditing : public ::testing::Test {
  protected:
    // Returns a lookup that captures this, so it must not outlive the fixture. A name absent from
    // the map reads as unset, which differs from a set but blank value.
    launch::Environment environment() {
        return [this](std::string_view name) -> std::optional<std::string> {
            auto it = variables.find(std::string(name));
            if (it == variables.end()) {
                return std::nullopt;
            }
            return it->second;
        };
    }

    support::RecordingLauncher launcher;
    std::map<std::string, std::string> variables;
    // Spaces, a quote, $(...), backticks, a semicolon and a newline: any shell or word splitting
    // of the path would change the last argument the tests compare.
    const std::string path = "/opt/suite/dir with space/it's $(x) `y`;\n.txt";
};

TEST_F(OpenForEditing, XdgOpenWinsAndThePathIsOneArgument) {
    launcher.install("xdg-open");
    launcher.install("vim");
    variables["VISUAL"] = "vim";
    ASSERT_TRUE(launch::openForEditing(launcher, environment(), path));
    ASSERT_EQ(launcher.started().size(), 1u);
    EXPECT_EQ(launcher.started()[0], (Strings{"xdg-open", path}));
}

TEST_F(OpenForEditing, VisualThenEditorSplitIntoWords) {
    launcher.install("emacsclient");
    launcher.install("nano");
    variables["VISUAL"] = "  emacsclient  -c ";
    variables["EDITOR"] = "nano";
    ASSERT_TRUE(launch::openForEditing(launcher, environment(), path));
    variables["VISUAL"] = "   ";  // blank: not a command, EDITOR is next
    ASSERT_TRUE(launch::openForEditing(launcher, environment(), path));
    ASSERT_EQ(launcher.started().size(), 2u);
    EXPECT_EQ(launcher.started()[0], (Strings{"emacsclient", "-c", path}));
    EXPECT_EQ(launcher.started()[1], (Strings{"nano", path}));
}

// A reason is given both when nothing can be tried and when the chosen command cannot be started.
// With xdg-open installed but refused, the call still fails and started() stays empty, while
// attempts() shows starts were tried.
TEST_F(OpenForEditing, NothingToOpenWithOrAFailedStartIsAReason) {
    auto none = launch::openForEditing(launcher, environment(), path);
    EXPECT_FALSE(none);
    EXPECT_NE(none.reason.find("VISUAL"), std::string::npos);

    variables["EDITOR"] = "missing-editor";
    auto missing = launch::openForEditing(launcher, environment(), path);
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.reason.find("missing-editor"), std::string::npos);

    launcher.install("xdg-open");
    launcher.refuse("xdg-open");
    EXPECT_FALSE(launch::openForEditing(launcher, environment(), path));
    EXPECT_TRUE(launcher.started().empty());
    EXPECT_EQ(launcher.attempts(), 2);
}

}  // namespace
