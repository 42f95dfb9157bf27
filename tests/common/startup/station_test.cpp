/*
 * Tests how a station learns who it is and where its data lives. `parseCommandLine` and `identify`
 * turn `-d` into the device and `-n` into the name, which is also the settings section that `read`
 * and `write` use; without `-n` the tool name is used. The data root comes from `USDIR` under
 * `[Tools]` in tptarvo.ini, or from HOME when that key is missing. The data folder under the root
 * is an existing `DATA`, else an existing `Data`, else `DATA`.
 */
#include "common/startup/station.h"
#include "common/startup/data_directory.h"
#include "tests/support/temp_settings_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Two stations share QuorvexIII.ini but keep apart by section. "-nOven_Left" shows that
// underscores become spaces by default, and the station without `-n` takes the tool name and has
// no device.
TEST(Station, TheNameOptionNamesTheSectionOfAllSettings) {
    support::TempSettingsDir dir;
    const auto oven = startup::identify(startup::parseCommandLine("-d1 -nOven_Left"), "Quorvexiii",
                                        "QuorvexIII.ini");
    const auto plain =
        startup::identify(startup::parseCommandLine(""), "Quorvexiii", "QuorvexIII.ini");
    EXPECT_EQ(oven.device, "1");
    EXPECT_EQ(oven.name, "Oven Left");
    EXPECT_EQ(plain.device, std::nullopt);
    EXPECT_EQ(plain.name, "Quorvexiii");

    // Before any write, a read returns the default it is given, which this test requires to be
    // "1000".
    EXPECT_EQ(oven.read(startup::kWindowTopKey, startup::kWindowPositionDefault), "1000");
    ASSERT_TRUE(oven.write(startup::kWindowTopKey, "1500"));
    ASSERT_TRUE(plain.write(startup::kWindowTopKey, "2000"));
    EXPECT_EQ(oven.read(startup::kWindowTopKey, "1000"), "1500");
    EXPECT_EQ(plain.read(startup::kWindowTopKey, "1000"), "2000");
    // Both writes end up in the one file, each under its own `[name]` header, so neither station's
    // value overwrites the other's.
    EXPECT_EQ(dir.read("QuorvexIII.ini"),
              std::optional<std::string>("[Oven Left]\nWindow Top=1500\n"
                                         "[Quorvexiii]\nWindow Top=2000\n"));
}

// With `Underscores::Keep` the `-n` text is used exactly as typed, and the settings file name
// passes through unchanged.
TEST(Station, ToolsThatKeepUnderscoresUseTheNameUnchanged) {
    const auto relay = startup::identify(startup::parseCommandLine("-d1 -nPump_2"), "Relaydrive",
                                         "Vigil.ini", startup::Underscores::Keep);
    EXPECT_EQ(relay.name, "Pump_2");
    EXPECT_EQ(relay.settingsFile, "Vigil.ini");
}

// Each test gets its own settings folder in `dir_`, where it writes tptarvo.ini. HOME is saved
// before the test and then restored, or unset if it was absent, so a test's `setenv` does not leak
// into later tests.
class DataDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* h = std::getenv("HOME")) {
            savedHome_ = h;
        }
    }
    void TearDown() override {
        if (savedHome_) {
            ::setenv("HOME", savedHome_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    support::TempSettingsDir dir_;
    std::optional<std::string> savedHome_;
};

TEST_F(DataDirectory, MissingKeyGivesTheHomeDirectoryUncut) {
    // The HOME value is 76 characters, longer than the 59 kept from `USDIR`, to show that HOME is
    // not shortened.
    const std::string longHome = "/home/" + std::string(70, 'h');
    ::setenv("HOME", longHome.c_str(), 1);
    EXPECT_EQ(startup::dataRoot(), longHome);
    EXPECT_EQ(startup::defaultDataDirectory(), longHome + "/DATA/");

    // A tptarvo.ini without a `USDIR` key still falls back to HOME.
    dir_.write("tptarvo.ini", "[Tools]\nEmailService=1\n");
    EXPECT_EQ(startup::dataRoot(), longHome);
}

TEST_F(DataDirectory, EveryToolTakesOneFolderAnExistingDataBeforeAnExistingMixedCaseOne) {
    struct Case {
        std::vector<const char*> existing;
        const char* chosen;
    };
    // Cases by existing folders: none gives DATA; only Data gives Data; DATA, alone or beside
    // Data, gives DATA; lowercase "data" matches neither spelling, so DATA is chosen.
    for (const Case& c : {Case{{}, "DATA"}, Case{{"Data"}, "Data"}, Case{{"DATA"}, "DATA"},
                          Case{{"Data", "DATA"}, "DATA"}, Case{{"data"}, "DATA"}}) {
        const std::filesystem::path root = dir_.path() / "root";
        // The root is wiped each round so that folders from the previous case do not change the
        // choice.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        for (const char* folder : c.existing) {
            std::filesystem::create_directory(root / folder);
        }
        // `USDIR` points at the same root, so `defaultDataDirectory` must agree with
        // `dataDirectory(root)`.
        dir_.write("tptarvo.ini", "[Tools]\nUSDIR=" + root.string() + "\n");
        const std::string wanted = root.string() + "/" + c.chosen + "/";
        EXPECT_EQ(startup::dataDirectory(root.string()), wanted) << c.chosen;
        EXPECT_EQ(startup::defaultDataDirectory(), wanted) << c.chosen;
    }
    // A file named like the folder is no folder.
    const std::filesystem::path root = dir_.path() / "files";
    std::filesystem::create_directories(root / "Data");
    // A plain file called DATA does not count as the folder, so the existing `Data` folder wins.
    dir_.write("files/DATA", "");
    EXPECT_EQ(startup::dataDirectory(root.string()), root.string() + "/Data/");
}

TEST_F(DataDirectory, StoredValueIsCutToTheSixtyCharacterBuffer) {
    // The section and key match in any letter case, CRLF endings are accepted, and spaces around
    // `=` and after the value are trimmed.
    dir_.write("tptarvo.ini", "[tools]\r\nusdir = /srv/lumbex \r\n");
    EXPECT_EQ(startup::dataRoot(), "/srv/lumbex");
    EXPECT_EQ(startup::defaultDataDirectory(), "/srv/lumbex/DATA/");

    const std::string longRoot = "/" + std::string(80, 'r');
    dir_.write("tptarvo.ini", "[Tools]\nUSDIR=" + longRoot + "\n");
    // An 81-character value keeps only its first 59 characters, which fill a sixty-byte buffer
    // together with its terminator.
    EXPECT_EQ(startup::dataRoot(), longRoot.substr(0, 59));

    // An empty value gives an empty root rather than HOME, so the data directory becomes "/DATA/".
    dir_.write("tptarvo.ini", "[Tools]\nUSDIR=\n");
    EXPECT_EQ(startup::dataRoot(), "");
    EXPECT_EQ(startup::defaultDataDirectory(), "/DATA/");
}

}  // namespace
