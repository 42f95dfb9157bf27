/*
 * Checks how Profile reads INI-style files. It covers section and key matching, trimming and quote
 * rules on a hand-edited file with either line end, and telling a missing key from an empty one.
 * It also covers cutting values and fallbacks to a buffer size, and coping with binary, huge,
 * directory and FIFO files. The last test checks the order in which settingsDirectory consults the
 * environment.
 */
#include "common/settings/profile.h"
#include "tests/support/temp_settings_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <string>

namespace {

using namespace std::string_literals;

// A file as a person might leave it after editing it by hand.
std::string handEdited(std::string_view eol) {
    std::string lines[] = {
        "Orphan=before any section",
        "; a comment line",
        "",
        "  [ Station 1 ]  ",
        "Window Top =  1200  ",
        "MathExpression0=\"#0 + #1\"",
        "Quoted='single'",
        "Mismatched=\"left only",
        "Inner=a \"b\" c",
        "Dup=first",
        "dup=second",
        "no equals sign here",
        ";Commented=yes",
        "\tTabbed\t=\tvalue\t",
        "Empty=",
        "Blanks=   ",
        "Equals=a=b",
        "[Station 1]",
        "Later=from the second occurrence",
        "[Other]",
        "Window Top=5",
    };
    std::string text;
    for (const std::string& l : lines) {
        text += l;
        text += eol;
    }
    // The last key has no line end, to show that a final unterminated line is still read.
    text += "Last=no final line end";
    return text;
}

struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;  // the fallback is "<fallback>"
};

// Section and key names are trimmed and match without regard to case. The value after the first
// "=" is trimmed of blanks and tabs, and one pair of matching quotes around the whole value is
// removed. The first of duplicate keys wins and only the first occurrence of a section is
// searched. Keys before any section cannot be reached, not even with an empty section name.
const ReadCase kReadCases[] = {
    {"Station 1", "Window Top", "1200"},
    {"STATION 1", "window top", "1200"},  // names match without regard to case
    {"Station 1", "MathExpression0", "#0 + #1"},
    {"Station 1", "Quoted", "single"},
    {"Station 1", "Mismatched", "\"left only"},
    {"Station 1", "Inner", "a \"b\" c"},
    {"Station 1", "Dup", "first"},
    {"Station 1", "Tabbed", "value"},
    {"Station 1", "Empty", ""},  // present but empty is not missing
    {"Station 1", "Blanks", ""},
    {"Station 1", "Equals", "a=b"},
    {"Station 1", "Later", "<fallback>"},  // second occurrence of the section
    {"Station 1", "Orphan", "<fallback>"},
    {"", "Orphan", "<fallback>"},
    {"Station 1", "Commented", "<fallback>"},
    {"Station 1", ";Commented", "<fallback>"},
    {"Station 1", "no equals sign here", "<fallback>"},
    {"Station 1", "Missing", "<fallback>"},
    {"Station 2", "Window Top", "<fallback>"},
    {"Other", "Window Top", "5"},
    {"Other", "Last", "no final line end"},
};

TEST(ProfileRead, HandEditedFileFollowsTheReadRulesWithEitherLineEnd) {
    for (const char* eol : {"\r\n", "\n"}) {
        support::TempSettingsDir dir;
        dir.write("Hand.ini", handEdited(eol));
        settings::Profile profile("Hand.ini");
        for (const ReadCase& c : kReadCases) {
            // The label names the line end, so a failure shows which variant broke.
            EXPECT_EQ(profile.get(c.section, c.key, "<fallback>"), c.expected)
                << "[" << c.section << "] " << c.key << (eol[0] == '\r' ? " (CRLF)" : " (LF)");
        }
    }
}

// find gives an empty string for a key that is present but empty, and nullopt for a missing key or
// a missing file.
TEST(ProfileRead, FindTellsMissingFromEmpty) {
    support::TempSettingsDir dir;
    dir.write("a.ini", "[S]\nEmpty=\n");
    settings::Profile profile("a.ini");
    EXPECT_EQ(profile.find("S", "Empty"), std::optional<std::string>(""));
    EXPECT_EQ(profile.find("S", "Other"), std::nullopt);
    EXPECT_EQ(settings::Profile("none.ini").find("S", "Empty"), std::nullopt);
}

TEST(ProfileRead, ValuesAndFallbacksAreCutToTheBuffer) {
    support::TempSettingsDir dir;
    const std::string longValue(300, 'x');
    dir.write("cut.ini", "[S]\nLong=" + longValue + "\nQuoted=\"abcdef\"\n");
    settings::Profile profile("cut.ini");

    struct {
        std::size_t buffer;
        std::size_t length;
    } const sizes[] = {{255, 254}, {60, 59}, {20, 19}, {1, 0}, {0, 0}, {1000, 300}};
    for (const auto& s : sizes) {
        EXPECT_EQ(profile.get("S", "Long", "", s.buffer), std::string(s.length, 'x'))
            << "buffer " << s.buffer;
        // The fallback is cut the same way as a found value.
        EXPECT_EQ(profile.get("S", "Missing", longValue, s.buffer), std::string(s.length, 'x'))
            << "fallback, buffer " << s.buffer;
    }
    // Quotes go first, then the cut.
    EXPECT_EQ(profile.get("S", "Quoted", "", 4), "abc");
    EXPECT_EQ(profile.get("S", "Missing", "", 255), "");
}

// Bytes that are not text, a NUL among them, do not stop line reading: A before them and B after
// are both found, and reading never rewrites the file.
TEST(ProfileRead, BadFilesGiveWhatCanBeReadAndStayUntouched) {
    support::TempSettingsDir dir;
    std::string binary = "[S]\nA=1\n\0\xff\xfe garbage \x01\x02\n"s;
    binary += "B=2";
    dir.write("binary.ini", binary);
    settings::Profile profileBinary("binary.ini");
    EXPECT_EQ(profileBinary.get("S", "A", "d"), "1");
    EXPECT_EQ(profileBinary.get("S", "B", "d"), "2");
    EXPECT_EQ(profileBinary.get("S", "C", "d"), "d");
    EXPECT_EQ(dir.read("binary.ini"), binary);

    // 3 << 20 makes a 3 MiB value. With the default buffer the result is 254 characters, as with a
    // buffer of 255, and the key after it is still found.
    const std::string huge = "[S]\nHuge=" + std::string(3 << 20, 'h') + "\nAfter=ok";
    dir.write("huge.ini", huge);
    settings::Profile profileHuge("huge.ini");
    EXPECT_EQ(profileHuge.get("S", "Huge", "d"), std::string(254, 'h'));
    EXPECT_EQ(profileHuge.get("S", "After", "d"), "ok");

    // A directory or a FIFO where the file should be: defaults, and no hang.
    std::filesystem::create_directory(dir.path() / "dir.ini");
    EXPECT_EQ(settings::Profile("dir.ini").get("S", "A", "d"), "d");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.ini").c_str(), 0600), 0);
    EXPECT_EQ(settings::Profile("fifo.ini").get("S", "A", "d"), "d");
}

// Saves the three variables first and restores them after the cases. EXPECT rather than ASSERT
// inside the loop keeps a failing case from skipping the restore.
TEST(SettingsDirectory, FollowsTheEnvironmentInOrder) {
    struct Env {
        const char* name;
        std::optional<std::string> saved;
    } vars[] = {{"LUMBEX_CONFIG_DIR", {}}, {"XDG_CONFIG_HOME", {}}, {"HOME", {}}};
    for (Env& v : vars) {
        if (const char* s = std::getenv(v.name)) {
            v.saved = s;
        }
    }
    auto set = [](const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    // A non-empty LUMBEX_CONFIG_DIR is used as is. Otherwise an absolute XDG_CONFIG_HOME plus
    // lumbex is used, and failing that HOME plus .config/lumbex; empty or relative values count as
    // unset.
    struct Case {
        const char* config;
        const char* xdg;
        const char* home;
        const char* expected;
    } const cases[] = {
        {"/cfg", "/xdg", "/home/u", "/cfg"},
        {"", "/xdg", "/home/u", "/xdg/lumbex"},
        {nullptr, "/xdg", "/home/u", "/xdg/lumbex"},
        {nullptr, "relative", "/home/u", "/home/u/.config/lumbex"},
        {nullptr, "", "/home/u", "/home/u/.config/lumbex"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/lumbex"},
    };
    for (const Case& c : cases) {
        set("LUMBEX_CONFIG_DIR", c.config);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(settings::settingsDirectory(), std::filesystem::path(c.expected));
        // Profile resolves a bare file name inside that directory.
        EXPECT_EQ(settings::Profile("x.ini").path(), std::filesystem::path(c.expected) / "x.ini");
    }
    for (const Env& v : vars) {
        set(v.name, v.saved ? v.saved->c_str() : nullptr);
    }
}

}  // namespace
