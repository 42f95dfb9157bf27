/*
 * Checks that a settings::Batch applied with one Profile::put yields, byte for byte, what the same
 * sequence of single puts yields. The starting files cover CRLF, comments, duplicate sections,
 * missing line ends, missing sections and no file at all. It also checks that a batch holding any
 * invalid write changes nothing and leaves no extra file. Finally, a batch with nothing to change
 * must leave the file itself in place.
 */
#include "common/settings/profile.h"
#include "tests/support/temp_settings_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// One write. ifChanged makes it conditional: it is applied only when the key's current value
// differs from value.
struct Write {
    const char* section;
    const char* key;
    const char* value;
    bool ifChanged = false;
};

// One sequence for every fixture: updates in place, new keys, a new section
// written to twice, names in another letter case, the same key twice (the
// second time quoted), a key only the duplicate section holds, conditional
// writes that must see the earlier ones, and an empty value.
const std::vector<Write> kWrites = {
    {"A", "K", "2"},           {"A", "New", "n"},          {"b", "X", " 7"},
    {"Missing One", "M", "1"}, {"A", "Later", "l"},        {"missing one", "M2", "2"},
    {"A", "k", "\"3\""},       {"A", "OnlyInSecond", "s"}, {"A", "Q", "x", true},
    {"A", "K", "3", true},     {"B", "X", "8", true},      {"A", "Empty", ""},
};

struct Fixture {
    const char* name;
    const char* before;    // nullptr: no file yet
    const char* expected;  // nullptr: only compared with the single puts
};

// In the first fixture the conditional writes of Q and K are skipped, because 'x' and "3" read
// back as x and 3 once quotes are stripped, while B's X no longer equals 8 and is rewritten. K
// keeps its indentation and "K =" with only the value replaced. New keys go after the section's
// last key, before the blank line, and the new section is appended at the end.
const Fixture kFixtures[] = {
    {"CRLF, comments, keys before any section",
     "; settings of the station\r\n"
     "Orphan=1\r\n"
     "[A]\r\n"
     "  K =  1  \r\n"
     "Q = 'x'\r\n"
     "\r\n"
     "; about B\r\n"
     "[B]\r\n"
     "X=5\r\n",
     "; settings of the station\r\n"
     "Orphan=1\r\n"
     "[A]\r\n"
     "  K =\"3\"\r\n"
     "Q = 'x'\r\n"
     "New=n\r\n"
     "Later=l\r\n"
     "OnlyInSecond=s\r\n"
     "Empty=\r\n"
     "\r\n"
     "; about B\r\n"
     "[B]\r\n"
     "X=8\r\n"
     "[Missing One]\r\n"
     "M=1\r\n"
     "M2=2\r\n"},
    {"duplicate sections", "[A]\nK=1\n[B]\nX=1\n[a]\nK=9\nOnlyInSecond=2\n[b]\nX=0\n", nullptr},
    {"no final line end", "[B]\nX=5\n[A]\nQ=\"x\"\nK=1", nullptr},
    {"header as the last line, no line end", "[B]\r\n[A]", nullptr},
    {"keys before any section only", "K=orphan\nX=2\nQ=x\n", nullptr},
    {"comments and junk lines", "; head\n[A]\n; note\njunk\n\n[B]\n; tail", nullptr},
    {"every section missing", "[Other]\nK=1\n", nullptr},
    {"empty file", "", nullptr},
    {"no file", nullptr, nullptr},
};

TEST(ProfileBatch, GivesTheSameBytesAsTheSameSingleWrites) {
    for (const Fixture& f : kFixtures) {
        support::TempSettingsDir dir;
        if (f.before) {
            dir.write("single.ini", f.before);
            dir.write("batch.ini", f.before);
        }
        settings::Profile single("single.ini");
        for (const Write& w : kWrites) {
            // Mirrors putIfChanged by reading first. find returns nullopt for a missing key, which
            // never equals value, so missing keys are always written.
            if (!w.ifChanged || single.find(w.section, w.key, 1 << 16) != w.value) {
                ASSERT_TRUE(single.put(w.section, w.key, w.value)) << f.name;
            }
        }
        settings::Batch batch;
        for (const Write& w : kWrites) {
            if (w.ifChanged) {
                batch.putIfChanged(w.section, w.key, w.value);
            } else {
                batch.put(w.section, w.key, w.value);
            }
        }
        // The whole batch goes in with a single put on its own Profile.
        ASSERT_TRUE(settings::Profile("batch.ini").put(batch)) << f.name;

        const std::optional<std::string> written = dir.read("batch.ini");
        EXPECT_EQ(written, dir.read("single.ini")) << f.name;
        if (f.expected) {
            EXPECT_EQ(written, std::optional<std::string>(f.expected)) << f.name;
        }
        // Rereading shows the final values whatever the starting file. A's K is 3 after quote
        // stripping, B's X is 8, and the appended section holds M2 even though it was written as
        // "missing one".
        settings::Profile reread("batch.ini");
        EXPECT_EQ(reread.get("A", "K", "<missing>"), "3") << f.name;
        EXPECT_EQ(reread.get("B", "X", "<missing>"), "8") << f.name;
        EXPECT_EQ(reread.get("Missing One", "M2", "<missing>"), "2") << f.name;
    }
}

// Names of the entries directly in dir, used to spot any file a refused batch might have left
// behind.
std::set<std::string> filesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Each bad write would break the file format: a line break in a value, a carriage return or "]" in
// a section, "=" in a key, or a key that is empty or reads as a comment.
TEST(ProfileBatch, OneRefusedWriteRefusesTheWholeBatch) {
    const Write bad[] = {
        {"A", "K", "two\nlines"}, {"A]", "K", "v"}, {"A", "K=1", "v"},
        {"A", "", "v"},           {"A", ";K", "v"}, {"A\r", "K", "v"},
    };
    support::TempSettingsDir dir;
    const std::string before = "[A]\r\nK=1\r\n";
    dir.write("r.ini", before);
    for (const Write& b : bad) {
        settings::Batch batch;
        batch.put("A", "K", "2");
        batch.put("New", "N", "1");
        batch.put(b.section, b.key, b.value);
        // Valid writes queued before the bad one must not reach the file, and no file is created
        // for a missing one.
        EXPECT_FALSE(settings::Profile("r.ini").put(batch)) << b.key << "=" << b.value;
        EXPECT_EQ(dir.read("r.ini"), before) << b.key << "=" << b.value;
        EXPECT_FALSE(settings::Profile("none.ini").put(batch)) << b.key << "=" << b.value;
    }
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"r.ini"});
}

// A batch whose writes all match the current values, once quotes are stripped and name case is
// ignored, succeeds without rewriting.
TEST(ProfileBatch, NothingToChangeLeavesTheFileInPlace) {
    support::TempSettingsDir dir;
    dir.write("u.ini", "[A]\nK = \"1\"\nJ=  2\n");
    struct stat before {};
    ASSERT_EQ(::stat((dir.path() / "u.ini").c_str(), &before), 0);

    settings::Batch unchanged;
    unchanged.putIfChanged("A", "K", "1");
    unchanged.putIfChanged("a", "j", "2");
    unchanged.put("A", "J", "  2");  // the same bytes after the "="
    EXPECT_TRUE(settings::Profile("u.ini").put(unchanged));
    EXPECT_TRUE(settings::Profile("u.ini").put(settings::Batch()));
    // An empty batch on a missing file succeeds without creating it.
    EXPECT_TRUE(settings::Profile("absent.ini").put(settings::Batch()));

    struct stat after {};
    ASSERT_EQ(::stat((dir.path() / "u.ini").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced
    EXPECT_EQ(dir.read("u.ini"), std::optional<std::string>("[A]\nK = \"1\"\nJ=  2\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent.ini"));
}

}  // namespace
