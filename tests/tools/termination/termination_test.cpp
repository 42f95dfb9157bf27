// Each windowed tool, started as a program on a private X server with fresh
// settings and runtime folders, ends on SIGTERM through its window's close:
// it exits normally and leaves the settings file exactly as a close of its
// window by the user does. Every run starts from one changed setting in an
// otherwise missing settings file, which a close writes back with the rest.

// clang-format off
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/acqserver/child.h"
#include "tests/support/x11/virtual_server.h"

namespace {

struct Tool {
    const char* program;
    const char* settingsFile;
    const char* section;
    const char* changed;  ///< "key=value", not the tool's default
};

void PrintTo(const Tool& tool, std::ostream* os) {
    *os << tool.program;
}

/// The viewable top-level windows of process `pid`.
std::vector<Window> windowsOf(Display* display, pid_t pid) {
    std::vector<Window> found;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return found;
    }
    for (unsigned int i = 0; i < count; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data != nullptr) {
            const bool ours = format == 32 && items == 1 &&
                              static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
            XFree(data);
            XWindowAttributes attributes{};
            if (ours && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found.push_back(children[i]);
            }
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

/// What the window's close button does: the window manager's request to
/// close, sent straight to the window.
void askToClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class TerminationTest : public ::testing::TestWithParam<Tool> {
  protected:
    static void SetUpTestSuite() {
        // One home for both runs: the recorders keep their data folder in it.
        char home[] = "/tmp/termination-home-XXXXXX";
        if (mkdtemp(home) != nullptr) {
            home_ = home;
        }
        server_ = new support::VirtualServer;
        if (!server_->name().empty()) {
            display_ = XOpenDisplay(server_->name().c_str());
        }
    }
    static void TearDownTestSuite() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
        delete server_;
        server_ = nullptr;
        if (!home_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(home_, ignored);
        }
    }

    /// Starts the tool with fresh settings, waits for its window, ends it by
    /// a signal or by a close of the window, and gives its settings file.
    std::optional<std::string> runAndEnd(bool bySignal) {
        const Tool& tool = GetParam();
        support::AcqServerRig rig;  // the settings and runtime folders
        const std::string settingsPath = (rig.settingsDir() / tool.settingsFile).string();
        std::ofstream(settingsPath, std::ios::binary) << "[" << tool.section << "]\n"
                                                      << tool.changed << "\n";
        setenv("HOME", home_.c_str(), 1);
        setenv("DISPLAY", server_->name().c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");
        support::Child child(
            {std::string(LUMBEX_PROGRAM_DIR) + "/" + tool.program, "-d1", "-nSigTest"});
        if (!child.started()) {
            ADD_FAILURE() << "not started";
            return std::nullopt;
        }
        // Its output is read while waiting, so that it never blocks on it;
        // the ceiling only keeps a tool that never shows from hanging the test.
        std::vector<Window> windows;
        for (int round = 0; round < 600 && windows.empty(); ++round) {
            (void)child.line(100);
            windows = windowsOf(display_, child.pid());
        }
        if (windows.size() != 1) {
            ADD_FAILURE() << windows.size() << " windows shown";
            return std::nullopt;
        }
        if (bySignal) {
            child.signal(SIGTERM);
        } else {
            askToClose(display_, windows[0]);
        }
        while (child.line(60000)) {
        }
        const int status = child.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (bySignal ? "signal: " : "close: ") << "status " << status
            << (WIFSIGNALED(status) ? " (killed)" : "");
        return readFile(settingsPath);
    }

    static std::string home_;
    static support::VirtualServer* server_;
    static Display* display_;
};

std::string TerminationTest::home_;

support::VirtualServer* TerminationTest::server_ = nullptr;
Display* TerminationTest::display_ = nullptr;

TEST_P(TerminationTest, SigtermWritesTheSettingsAsClosingTheWindowDoes) {
    ASSERT_NE(display_, nullptr) << "no virtual X server";
    ASSERT_FALSE(home_.empty());
    const std::optional<std::string> closed = runAndEnd(false);
    ASSERT_TRUE(closed) << "no settings written on a close";
    const std::optional<std::string> signalled = runAndEnd(true);
    ASSERT_TRUE(signalled) << "no settings written on SIGTERM";
    const Tool& tool = GetParam();
    const std::string seed = "[" + std::string(tool.section) + "]\n" + tool.changed + "\n";
    EXPECT_NE(*closed, seed) << "the close wrote nothing";
    EXPECT_NE(closed->find(std::string("\n") + tool.changed + "\n"), std::string::npos) << *closed;
    EXPECT_EQ(*signalled, *closed);
}

INSTANTIATE_TEST_SUITE_P(
    WindowedTools, TerminationTest,
    ::testing::Values(Tool{"quorvexiii", "QuorvexIII.ini", "SigTest", "MathExpression0=#1*2"},
                      Tool{"quorvexii", "QuorvexII.ini", "SigTest", "MathExpression=#1*2"},
                      Tool{"latchbox", "Latchbox.ini", "SigTest", "MathExpression=#1>2"},
                      Tool{"dynamometer", "LumbexDyno.ini", "SigTest", "DynoInterval=80"},
                      Tool{"relaydrive", "Vigil.ini", "SigTest", "MathExpression3=#1>2"},
                      Tool{"vigilii", "Vigil.ini", "SigTest", "MathExpression3=#2<1"},
                      Tool{"vigil", "Vigil.ini", "SigTest", "FirstV3=2.5"},
                      Tool{"dialface", "dialface.ini", "SigTest1", "Math=#1"},
                      Tool{"bitscope", "bitscope.ini", "SigTest", "TrigPre=50"},
                      Tool{"counter", "counter.ini", "SigTest", "Math=#COUNT*2"},
                      Tool{"bandwatch", "AuxSweep.ini", "SigTest", "MathExpression=#1"}),
    [](const ::testing::TestParamInfo<Tool>& info) { return std::string(info.param.program); });

}  // namespace
