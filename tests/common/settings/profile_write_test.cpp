/*
 * Checks how settings::Profile::put rewrites an INI-style file. Each table case starts from given
 * bytes (or no file), writes one entry, compares the whole file byte for byte, and reads the value
 * back through a fresh Profile. Further tests cover creating the settings directory, keeping file
 * permissions, refusing entries that would not read back, failing on paths that cannot be written,
 * and keeping every key when writers run in separate processes (the settings_put_many helper
 * started with posix_spawn) or in threads. Each test owns a support::TempSettingsDir, and the
 * plain file names passed to Profile are found there.
 */
#include "common/settings/profile.h"
#include "tests/support/temp_settings_dir.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Passed unchanged to posix_spawn so each spawned writer inherits this process's environment.
extern char** environ;

namespace {

// One table row: name labels failures, before is the starting file content or nullptr for no file,
// and after is the exact expected bytes once the entry is written.
struct WriteCase {
    const char* name;
    const char* before;  // nullptr: no file yet
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// CRLF line ends, a leading comment, a key before any section, blanks around key and value in A, a
// blank line and a comment before B; the first four cases share it.
const char kStation[] =
    "; settings of the station\r\n"
    "Orphan=1\r\n"
    "[A]\r\n"
    "  Window Top =  1200  \r\n"
    "Other=x\r\n"
    "\r\n"
    "; about B\r\n"
    "[B]\r\n"
    "Window Top=5\r\n";

// The table shows these rules. Section and key match case-insensitively and ignore blanks around
// the key ("a"/"window top" finds "  Window Top " in [A]). An existing line keeps everything up to
// the '=' and gets the new value and its old line end. A new key goes right after the section's
// last key line, ahead of blank, comment and junk lines, with the file's line end. A missing
// section is appended. A file lacking a final line end only gains one when a line is added.
const WriteCase kWriteCases[] = {
    {"existing key keeps its line up to the =", kStation, "a", "window top", "1500",
     "; settings of the station\r\n"
     "Orphan=1\r\n"
     "[A]\r\n"
     "  Window Top =1500\r\n"
     "Other=x\r\n"
     "\r\n"
     "; about B\r\n"
     "[B]\r\n"
     "Window Top=5\r\n"},
    {"new key after the section's last entry, CRLF kept", kStation, "A", "New", "v",
     "; settings of the station\r\n"
     "Orphan=1\r\n"
     "[A]\r\n"
     "  Window Top =  1200  \r\n"
     "Other=x\r\n"
     "New=v\r\n"
     "\r\n"
     "; about B\r\n"
     "[B]\r\n"
     "Window Top=5\r\n"},
    {"new key in the last section, value written as given", kStation, "B", "New", " 7",
     "; settings of the station\r\n"
     "Orphan=1\r\n"
     "[A]\r\n"
     "  Window Top =  1200  \r\n"
     "Other=x\r\n"
     "\r\n"
     "; about B\r\n"
     "[B]\r\n"
     "Window Top=5\r\n"
     "New= 7\r\n"},
    {"missing section appended", kStation, "Line 3 Power", "K", "v",
     "; settings of the station\r\n"
     "Orphan=1\r\n"
     "[A]\r\n"
     "  Window Top =  1200  \r\n"
     "Other=x\r\n"
     "\r\n"
     "; about B\r\n"
     "[B]\r\n"
     "Window Top=5\r\n"
     "[Line 3 Power]\r\n"
     "K=v\r\n"},
    {"no final line end, new key", "[A]\nK=1", "A", "J", "2", "[A]\nK=1\nJ=2\n"},
    {"no final line end, existing key", "[A]\nK=1", "A", "K", "3", "[A]\nK=3"},
    {"no final line end, new section", "[A]\nK=1", "B", "X", "y", "[A]\nK=1\n[B]\nX=y\n"},
    {"header as the last line", "[A]", "A", "K", "v", "[A]\nK=v\n"},
    {"duplicate section: the first one is written", "[A]\nK=1\n[B]\n[a]\nK=9\n", "A", "K", "2",
     "[A]\nK=2\n[B]\n[a]\nK=9\n"},
    {"duplicate section: new key into the first", "[A]\nK=1\n[B]\n[a]\nK=9\n", "A", "N", "n",
     "[A]\nK=1\nN=n\n[B]\n[a]\nK=9\n"},
    {"duplicate key: the first one is written", "[A]\nK=1\nK=2\n", "A", "K", "3",
     "[A]\nK=3\nK=2\n"},
    {"a key before any section is not the section's", "K=orphan\n[A]\nX=1\n", "A", "K", "v",
     "K=orphan\n[A]\nX=1\nK=v\n"},
    {"comments and junk lines stay where they are", "[A]\n; note\njunk\n[B]\n", "A", "K", "v",
     "[A]\nK=v\n; note\njunk\n[B]\n"},
    {"empty file", "", "S", "K", "v", "[S]\nK=v\n"},
    {"no file", nullptr, "S", "K", "v", "[S]\nK=v\n"},
};

TEST(ProfileWrite, ChangesOnlyTheOneEntryByteForByte) {
    for (const WriteCase& c : kWriteCases) {
        // A fresh directory per case keeps one case's file from reaching the next.
        support::TempSettingsDir dir;
        if (c.before) {
            dir.write("t.ini", c.before);
        }
        settings::Profile profile("t.ini");
        EXPECT_TRUE(profile.put(c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(dir.read("t.ini"), std::optional<std::string>(c.after)) << c.name;
        // A value stored as " 7" reads back as "7", so the expectation drops leading blanks too;
        // for an all-blank value find_first_not_of gives npos and erase empties it.
        std::string expected = c.value;
        expected.erase(0, expected.find_first_not_of(' '));
        EXPECT_EQ(settings::Profile("t.ini").get(c.section, c.key, "<missing>"), expected)
            << c.name;
    }
}

// With LUMBEX_CONFIG_DIR two levels below the temporary directory, put must create both levels.
// After five writes only the file and its ".lock" companion may remain, so no file used during a
// write is left behind.
TEST(ProfileWrite, CreatesTheSettingsDirectoryAndLeavesNoTemporaryFiles) {
    support::TempSettingsDir dir;
    const std::filesystem::path nested = dir.path() / "nested" / "deeper";
    ::setenv("LUMBEX_CONFIG_DIR", nested.c_str(), 1);
    settings::Profile profile("Vigil.ini");
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(profile.put("S", "K" + std::to_string(i), "v"));
    }
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(nested)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"Vigil.ini", "Vigil.ini.lock"}));
    EXPECT_EQ(profile.get("S", "K4", ""), "v");
}

// Rewriting a file keeps its 0640 mode rather than replacing it; a file created under umask 022
// comes out 0644. Masking with 07777 drops the file-type bits from st_mode.
TEST(ProfileWrite, KeepsTheFilesPermissions) {
    support::TempSettingsDir dir;
    dir.write("p.ini", "[S]\nK=1\n");
    ASSERT_EQ(::chmod((dir.path() / "p.ini").c_str(), 0640), 0);
    ASSERT_TRUE(settings::Profile("p.ini").put("S", "K", "2"));
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "p.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    mode_t old = ::umask(022);
    ASSERT_TRUE(settings::Profile("new.ini").put("S", "K", "1"));
    ::umask(old);
    ASSERT_EQ(::stat((dir.path() / "new.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Each entry carries a line break or CR, an '=' in the key, an empty or all-blank key, a ']' or
// line break in the section, or a key starting with ';' or '['. put must return false and leave
// the file byte-identical, and reusing one Profile checks that a refusal leaves nothing behind for
// the next call.
TEST(ProfileWrite, RefusesWhatWouldNotReadBackAndLeavesTheFile) {
    struct Bad {
        const char* section;
        const char* key;
        const char* value;
    } const cases[] = {
        {"A", "K", "two\nlines"}, {"A", "K", "cr\r"}, {"A", "K=1", "v"}, {"A", "", "v"},
        {"A", "  ", "v"},         {"A]", "K", "v"},   {"A\n", "K", "v"}, {"A", ";K", "v"},
        {"A", "[K", "v"},         {"A", "K\r", "v"},
    };
    support::TempSettingsDir dir;
    const std::string before = "[A]\r\nK=1\r\n";
    dir.write("r.ini", before);
    settings::Profile profile("r.ini");
    for (const Bad& b : cases) {
        EXPECT_FALSE(profile.put(b.section, b.key, b.value))
            << "[" << b.section << "] " << b.key << "=" << b.value;
        EXPECT_EQ(dir.read("r.ini"), before);
    }
}

// A directory with the file's name makes the write fail and stays a directory; a settings
// directory below a regular file cannot be created, and that file keeps its content.
TEST(ProfileWrite, ReportsFailureWhenTheFileCannotBeWritten) {
    support::TempSettingsDir dir;
    std::filesystem::create_directory(dir.path() / "dir.ini");
    EXPECT_FALSE(settings::Profile("dir.ini").put("S", "K", "v"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "dir.ini"));

    dir.write("plain", "not a directory");
    ::setenv("LUMBEX_CONFIG_DIR", (dir.path() / "plain" / "sub").c_str(), 1);
    EXPECT_FALSE(settings::Profile("x.ini").put("S", "K", "v"));
    EXPECT_EQ(dir.read("plain"), std::optional<std::string>("not a directory"));
}

// argv[0] serves as both the program path (posix_spawn does no PATH search) and the first
// argument. The char pointers point into args, which outlives the call. Returns -1 when the child
// cannot be started.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
}

// Retries waitpid after EINTR. Returns -1 on any other error or when the child did not exit
// normally, and otherwise its exit code.
int exitStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads Key0 to Key<count-1> of each section through a new Profile and expects "<section>-<i>",
// the pattern both settings_put_many and the thread test write. Misses are counted so that a
// failure reports how many of all keys were lost.
void expectAllKeys(const std::vector<std::string>& sections, int count) {
    settings::Profile profile("Vigil.ini");
    int missing = 0;
    for (const std::string& s : sections) {
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            if (profile.get(s, "Key" + n, "<missing>") != s + "-" + n) {
                ++missing;
            }
        }
    }
    EXPECT_EQ(missing, 0) << "of " << sections.size() * count << " keys";
}

// Three processes write 300 keys each into their own section of one file;
// `extra` is appended to each writer's arguments (a batch size).
void threeWritersKeepAll900Keys(const std::vector<std::string>& extra) {
    support::TempSettingsDir dir;
    const std::vector<std::string> sections = {"relaydrive", "vigilii", "vigil"};
    std::vector<pid_t> children;
    for (const std::string& s : sections) {
        std::vector<std::string> args = {LUMBEX_SETTINGS_PUT_MANY, "Vigil.ini", s, "300"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_t pid = spawn(args);
        ASSERT_GT(pid, 0) << "cannot start " << LUMBEX_SETTINGS_PUT_MANY;
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        EXPECT_EQ(exitStatus(pid), 0);
    }
    expectAllKeys(sections, 300);
    std::string text = dir.read("Vigil.ini").value_or("");
    // 900 key lines plus three section headers, each ended by a newline, give 903; a lost,
    // duplicated or merged line changes the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 903);
}

TEST(ProfileWrite, ThreeProcessesSharingOneFileKeepAll900Keys) {
    threeWritersKeepAll900Keys({});
}

TEST(ProfileWrite, ThreeProcessesWritingBatchesKeepAll900Keys) {
    threeWritersKeepAll900Keys({"7"});
}

// One child rewrites the file 100 times while this process keeps reading a key written beforehand;
// any read other than "stable" means a reader saw a partial or missing file.
TEST(ProfileWrite, ReadersNeverSeeAHalfWrittenFile) {
    support::TempSettingsDir dir;
    settings::Profile profile("Vigil.ini");
    ASSERT_TRUE(profile.put("Fixed", "Key", "stable"));
    pid_t writer = spawn({LUMBEX_SETTINGS_PUT_MANY, "Vigil.ini", "busy", "100"});
    ASSERT_GT(writer, 0);
    int reads = 0;
    int wrong = 0;
    int status = 0;
    pid_t done = 0;
    // Read for as long as the writer runs, and at least a few hundred times.
    while (done == 0 || reads < 300) {
        if (profile.get("Fixed", "Key", "<missing>") != "stable") {
            ++wrong;
        }
        ++reads;
        if (done == 0) {
            done = ::waitpid(writer, &status, WNOHANG);
        }
    }
    // Also fails when waitpid returned -1, which ends polling without reaping the writer.
    ASSERT_EQ(done, writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
    EXPECT_EQ(profile.get("busy", "Key99", ""), "busy-99");
}

// Two threads, each with its own Profile on one file, write 100 keys into separate sections. Each
// thread only touches its own failures slot, so the counters need no locking.
TEST(ProfileWrite, WritersInOneProcessAlsoExcludeEachOther) {
    support::TempSettingsDir dir;
    const std::vector<std::string> sections = {"one", "two"};
    std::vector<std::thread> writers;
    std::vector<int> failures(sections.size(), 0);
    for (std::size_t w = 0; w < sections.size(); ++w) {
        writers.emplace_back([&, w] {
            settings::Profile profile("Vigil.ini");
            for (int i = 0; i < 100; ++i) {
                const std::string n = std::to_string(i);
                if (!profile.put(sections[w], "Key" + n, sections[w] + "-" + n)) {
                    ++failures[w];
                }
            }
        });
    }
    for (std::thread& t : writers) {
        t.join();
    }
    EXPECT_EQ(failures, std::vector<int>(sections.size(), 0));
    expectAllKeys(sections, 100);
}

}  // namespace
