/*
 * Tests startup::checkDecimalMark. The tool goes on only when the test number is formatted
 * "3.333". Otherwise the compatibility message is shown with the given title and false is
 * returned. support::ScriptedDialogs records the messages in-process, while runProbe starts
 * decimal_mark_probe with chosen locale variables so that real locale handling decides the format.
 */
#include "common/startup/decimal_mark.h"
#include "tests/support/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The message text ends with a blank; the probe prints the Information icon as 1.
const support::ShownMessage kCompatibility{
    "Please set a numeric locale that writes the decimal mark as a period(.), for example "
    "LC_NUMERIC=C or LC_NUMERIC=en_US.UTF-8, and start the program again. ",
    "Compatibility Error", ui::Icon::Information};

// Any other form fails, including one with no decimal mark at all and one with a multibyte mark.
TEST(DecimalMark, ACommaShowsTheCompatibilityMessageAndEndsTheTool) {
    struct {
        const char* formatted;
        bool goOn;
    } const cases[] = {{"3.333", true},
                       {"3,333", false},
                       {"3333", false},
                       {"3\xd9\xab"
                        "333",
                        false}};
    for (const auto& c : cases) {
        support::ScriptedDialogs dialogs;
        EXPECT_EQ(startup::checkDecimalMark(dialogs, startup::kDecimalMarkTitle, c.formatted),
                  c.goOn)
            << c.formatted;
        if (c.goOn) {
            EXPECT_TRUE(dialogs.messages().empty()) << c.formatted;
        } else {
            EXPECT_EQ(dialogs.messages(), std::vector<support::ShownMessage>{kCompatibility})
                << c.formatted;
        }
    }
}

// An empty title is passed through as an empty title.
TEST(DecimalMark, TheTriggerRecorderShowsItWithoutATitle) {
    support::ScriptedDialogs dialogs;
    EXPECT_FALSE(startup::checkDecimalMark(dialogs, "", "3,333"));
    support::ShownMessage untitled = kCompatibility;
    untitled.title = "";
    EXPECT_EQ(dialogs.messages(), std::vector<support::ShownMessage>{untitled});
}

// status stays -1 when the probe cannot be started or does not exit normally.
struct ProbeResult {
    int status = -1;
    std::string output;
};

// Runs the probe with the locale variables of `locale` (NAME=value each) and
// no others.
ProbeResult runProbe(const std::vector<std::string>& locale, const char* title = nullptr) {
    // Drops LANG, LANGUAGE and every LC_ variable from the inherited environment so only the
    // case's variables decide; rfind(…, 0) == 0 tests for the prefix.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "LANG" && name != "LANGUAGE" && name.rfind("LC_", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), locale.begin(), locale.end());
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    // The child's stdout is sent to a mkstemp file via dup2 and read once the child has exited; if
    // no file can be made, the result keeps status -1 and empty output.
    char outPath[] = "/tmp/decimal-mark-probe-XXXXXX";
    int outFd = ::mkstemp(outPath);
    if (outFd < 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);

    std::string exe = LUMBEX_DECIMAL_MARK_PROBE;
    // A null title starts the probe without an argument, so it uses its default title; "" passes
    // an empty argument.
    std::string titleArg = title ? title : "";
    std::vector<char*> argv = {exe.data()};
    if (title) {
        argv.push_back(titleArg.data());
    }
    argv.push_back(nullptr);

    ProbeResult result;
    pid_t pid = -1;
    if (::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    std::ifstream in(outPath);
    result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ::unlink(outPath);
    return result;
}

// The cases show that LC_ALL wins, that LC_NUMERIC overrides LANG, and that with no locale
// variables the period is used. The message line is expected after the formatted line only in
// cases with status 1.
TEST(DecimalMark, TheUsersLocaleDecidesInAFreshProcess) {
    const std::string shown =
        "message=Please set a numeric locale that writes the decimal mark as a period(.), for "
        "example LC_NUMERIC=C or LC_NUMERIC=en_US.UTF-8, and start the program again. "
        "|title=Compatibility Error|icon=1\n";
    struct {
        std::vector<std::string> locale;
        const char* expectedOutput;
        int status;
    } const cases[] = {
        {{"LC_ALL=de_DE.UTF-8"}, "formatted=3,333\n", 1},
        {{"LANG=de_DE.UTF-8"}, "formatted=3,333\n", 1},
        {{"LANG=en_US.UTF-8", "LC_NUMERIC=de_DE.UTF-8"}, "formatted=3,333\n", 1},
        {{"LC_ALL=en_US.UTF-8"}, "formatted=3.333\n", 0},
        {{"LANG=de_DE.UTF-8", "LC_NUMERIC=C"}, "formatted=3.333\n", 0},
        {{}, "formatted=3.333\n", 0},
    };
    for (const auto& c : cases) {
        const ProbeResult r = runProbe(c.locale);
        const std::string where = c.locale.empty() ? "no locale" : c.locale.back();
        EXPECT_EQ(r.status, c.status) << where;
        EXPECT_EQ(r.output, c.expectedOutput + (c.status ? shown : std::string())) << where;
    }
}

// An empty title argument yields an untitled message in a fresh process too.
TEST(DecimalMark, WithACommaLocaleAndNoTitleTheMessageIsUntitled) {
    const ProbeResult r = runProbe({"LC_ALL=de_DE.UTF-8"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("|title=|icon=1\n"), std::string::npos) << r.output;
}

}  // namespace
