#include "platform/launcher/process_launcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

/// A scratch folder with a program directory and a PATH directory, each
/// holding a script that writes its arguments, one a line, to a file.
class ProcessLauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/launcher-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "suite");
        fs::create_directories(root / "path");
        const char* old = std::getenv("PATH");
        previousPath = old != nullptr ? old : "";
        ::setenv("PATH", ((root / "path").string() + ":" + previousPath).c_str(), 1);
        writeScript(root / "suite" / "echoargs", "suite");
        writeScript(root / "path" / "echoargs", "path");
        writeScript(root / "path" / "onlyonpath", "path");
    }
    void TearDown() override {
        ::setenv("PATH", previousPath.c_str(), 1);
        fs::remove_all(root);
    }

    void writeScript(const fs::path& file, const std::string& where) {
        std::ofstream out(file);
        // The first argument names the output file; the rest are written one a
        // line after a line telling which copy of the script ran.
        out << "#!/bin/sh\nout=\"$1\"; shift\n{ echo " << where
            << "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\"\n"
               "mv \"$out.tmp\" \"$out\"\n";
        out.close();
        fs::permissions(file, fs::perms::owner_all);
    }

    /// The file the started script writes, once it is there (the program runs
    /// detached, so the test waits for its output, up to a generous limit).
    std::string waitForOutput(const fs::path& file) {
        for (int i = 0; i < 2000 && !fs::exists(file); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static bool noChildLeft() {
        int status = 0;
        return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
    }

    fs::path root;
    std::string previousPath;
};

TEST_F(ProcessLauncherTest, ArgumentsArriveExactlyAndNoChildIsLeft) {
    launch::ProcessLauncher launcher((root / "suite").string());
    const fs::path out = root / "out one";
    const std::string hostile = "a b  'c' \"d\" $(touch x) `y` ;|&* \\ é";
    auto outcome = launcher.start({"echoargs", out.string(), hostile, "", "last"});
    ASSERT_TRUE(outcome) << outcome.reason;
    EXPECT_TRUE(noChildLeft());
    // The suite's copy, not the one on PATH; every argument whole.
    EXPECT_EQ(waitForOutput(out), "suite\n" + hostile + "\n\nlast\n");
    EXPECT_FALSE(fs::exists(root / "x"));
}

TEST_F(ProcessLauncherTest, BareNamesFallBackToPathAndPathsAreTakenAsTheyStand) {
    launch::ProcessLauncher launcher((root / "suite").string());
    EXPECT_EQ(launcher.find("onlyonpath"), (root / "path" / "onlyonpath").string());
    EXPECT_EQ(launcher.find("echoargs"), (root / "suite" / "echoargs").string());
    EXPECT_EQ(launcher.find((root / "path" / "echoargs").string()),
              (root / "path" / "echoargs").string());
    EXPECT_EQ(launcher.find("suite/echoargs"), std::nullopt);  // relative: not found from here

    const fs::path out = root / "out";
    ASSERT_TRUE(launcher.start({"onlyonpath", out.string(), "x"}));
    EXPECT_EQ(waitForOutput(out), "path\nx\n");
    EXPECT_TRUE(noChildLeft());
}

TEST_F(ProcessLauncherTest, WhatCannotRunIsAFailureWithAReason) {
    launch::ProcessLauncher launcher((root / "suite").string());
    // A file that is executable but no program the system can run.
    {
        std::ofstream bad(root / "suite" / "broken");
        bad << "\x7f"
            << "ELF garbage";
    }
    fs::permissions(root / "suite" / "broken", fs::perms::owner_all);
    std::ofstream(root / "suite" / "plain") << "text";
    fs::permissions(root / "suite" / "plain", fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        std::vector<std::string> argv;
        const char* reasonPart;
    };
    const Case cases[] = {
        {{}, "No program"},
        {{""}, "No program"},
        {{"no-such-program-here"}, "not found"},
        {{"plain"}, "not found"},
        {{"broken"}, "Cannot start broken"},
    };
    for (const auto& c : cases) {
        auto outcome = launcher.start(c.argv);
        EXPECT_FALSE(outcome);
        EXPECT_NE(outcome.reason.find(c.reasonPart), std::string::npos) << outcome.reason;
    }
    EXPECT_TRUE(noChildLeft());
}

}  // namespace
