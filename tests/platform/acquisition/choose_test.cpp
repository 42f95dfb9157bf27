// The start-up choice every tool's main.cpp makes, on the built-in
// simulation: the title suffix and the delivery from the event loop.

#include "platform/acquisition/choose.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QStatusBar>
#include <QWidget>

#include <signal.h>

#include "platform/acquisition/config_file.h"
#include "tests/support/acqserver/child.h"
#include "tests/support/qtapp/offscreen_app.h"

namespace {

// Counts only the blocks that arrive with at least one scan; a failed or empty newest block adds
// nothing. control must be set before setListener, so onNewData has a control to read from.
struct Blocks : acq::AcquisitionListener {
    acq::AcquisitionControl* control = nullptr;
    int blocks = 0;
    void onNewData() override {
        auto b = control->newestBlockCounts();
        blocks += b && b->scans() > 0 ? 1 : 0;
    }
};

// The rig's runtime directory has no server, so every form here ends on the simulation:
// simulation, simulation file, device number and empty.
TEST(ChooseAcquisition, WithoutAServerTheBuiltInSimulationIsUsedAndShown) {
    support::offscreenApp();
    support::AcqServerRig rig;  // no server runs in its runtime directory
    for (const char* device : {"sim", "sim:oven.ini", "1", ""}) {
        acqchoose::ToolAcquisition acquisition{std::optional<std::string>(device)};
        EXPECT_TRUE(acquisition.simulated()) << device;
        EXPECT_EQ(acquisition.titleSuffix(), "(simulated)") << device;
        // An empty selection targets device 1. For "sim:oven.ini" the expected string is
        // "SIM16@sim:oven.ini".
        const std::string target = *device == '\0' ? "1" : device;
        EXPECT_EQ(*acquisition.control().deviceString(), "SIM16@" + target);
    }
    // No selection at all behaves like device 1.
    acqchoose::ToolAcquisition none{std::nullopt};
    EXPECT_EQ(*none.control().deviceString(), "SIM16@1");
}

// Once shown, the suffix is put back after every later title the window sets. A title that already
// ends with it keeps one copy.
TEST(ChooseAcquisition, TheSuffixStaysAfterTheTitleTheWindowSets) {
    support::offscreenApp();
    support::AcqServerRig rig;  // no server runs in its runtime directory
    acqchoose::ToolAcquisition acquisition{std::optional<std::string>("sim")};
    QWidget window;
    window.setWindowTitle("Oven Left");
    acquisition.showTitleSuffix(window);
    EXPECT_EQ(window.windowTitle(), "Oven Left (simulated)");
    window.setWindowTitle("Line 3");
    EXPECT_EQ(window.windowTitle(), "Line 3 (simulated)");
    window.setWindowTitle("Line 3 (simulated)");
    EXPECT_EQ(window.windowTitle(), "Line 3 (simulated)") << "never doubled";
}

// Events reach the listener only while the Qt event loop runs, which processEvents drives here
// with waits of at most 50 ms.
TEST(ChooseAcquisition, EventsArriveFromTheEventLoop) {
    support::offscreenApp();
    support::AcqServerRig rig;  // no server runs in its runtime directory
    acqchoose::ToolAcquisition acquisition{std::optional<std::string>("sim")};
    Blocks listener;
    listener.control = &acquisition.control();
    acquisition.control().setListener(&listener);
    // Delivery mode 1 is the per-block mode that acqprobe's read mode also uses.
    ASSERT_TRUE(acquisition.control().setDeliveryMode(1));
    ASSERT_TRUE(acquisition.control().attach());
    // Not a timing check: the deadline only keeps a broken pump from hanging.
    const QDeadlineTimer deadline(20000);
    while (listener.blocks < 3 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_GE(listener.blocks, 3);
    // listener is destroyed before acquisition, so it is detached first; otherwise acquisition
    // would keep a dangling listener pointer.
    acquisition.control().setListener(nullptr);
}

// A server that is there but does not answer (stopped): the tool runs on the
// simulation and says why in its title and on its status bar, no box.
TEST(ChooseAcquisition, AServerThatCannotBeUsedIsNamedInTheTitleAndTheStatusBar) {
    support::offscreenApp();
    support::AcqServerRig rig;
    auto server = rig.startServer(4);
    // The stopped server cannot answer while ToolAcquisition is built. SIGCONT afterwards lets it
    // take "quit" and exit with 0.
    server->signal(SIGSTOP);
    acqchoose::ToolAcquisition acquisition{std::optional<std::string>("4")};
    server->signal(SIGCONT);
    EXPECT_TRUE(acquisition.simulated());
    EXPECT_NE(acquisition.notice().find("device 4"), std::string::npos) << acquisition.notice();
    EXPECT_NE(acquisition.notice().find("did not answer"), std::string::npos)
        << acquisition.notice();
    // For a refused server the suffix embeds the notice, for example "(simulated: … device 4 … did
    // not answer …)".
    EXPECT_EQ(acquisition.titleSuffix(), "(simulated: " + acquisition.notice() + ")");
    QMainWindow window;
    window.setWindowTitle("Line 3");
    // QMainWindow::statusBar creates the bar if there is none, so showTitleSuffix has somewhere to
    // put the notice.
    window.statusBar();
    acquisition.showTitleSuffix(window);
    EXPECT_EQ(window.windowTitle().toStdString(), "Line 3 " + acquisition.titleSuffix());
    EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), acquisition.notice());
    // At most the one main window is a top-level widget, so no message box was opened.
    EXPECT_TRUE(QApplication::topLevelWidgets().size() <= 1) << "no box";
    server->send("quit\n");
    EXPECT_EQ(server->wait(), 0);
}

// Extends Blocks so the same loop can also wait for the server's end.
struct Closed : Blocks {
    bool closed = false;
    void onServerClosed() override { closed = true; }
};

TEST(ChooseAcquisition, AServerForTheDeviceIsUsedAndItsEndArrivesAsAnEvent) {
    support::offscreenApp();
    support::AcqServerRig rig;
    acqsim::Config config = acqsim::Config::defaults();
    config.deviceString = "XY7-rig";
    ASSERT_TRUE(acqsim::createConfigFile("rig.ini", config));
    // The server reads a config that names the device "XY7-rig". The reported "XY7-rig@2" then
    // proves the control talks to that server and not to the simulation.
    auto server = rig.startServer(2, {"--config=rig.ini"});

    acqchoose::ToolAcquisition acquisition{std::optional<std::string>("2")};
    EXPECT_FALSE(acquisition.simulated());
    EXPECT_EQ(acquisition.titleSuffix(), "");
    QWidget window;
    window.setWindowTitle("Oven Left");
    acquisition.showTitleSuffix(window);
    EXPECT_EQ(window.windowTitle(), "Oven Left");
    const std::string device = *acquisition.control().deviceString();
    EXPECT_EQ(device, "XY7-rig@2");
    {
        // The device string passed back as "-d" selects the same server.
        acqchoose::ToolAcquisition again{std::optional<std::string>(device)};
        EXPECT_FALSE(again.simulated());
        EXPECT_EQ(*again.control().deviceString(), device);
        // "sim" never looks for a server.
        acqchoose::ToolAcquisition simulated{std::optional<std::string>("sim")};
        EXPECT_TRUE(simulated.simulated());
    }

    Closed listener;
    listener.control = &acquisition.control();
    acquisition.control().setListener(&listener);
    ASSERT_TRUE(acquisition.control().setDeliveryMode(1));
    ASSERT_TRUE(acquisition.control().attach());
    // One deadline bounds both loops below together.
    const QDeadlineTimer deadline(60000);  // a ceiling, not a timing check
    while (listener.blocks < 3 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_GE(listener.blocks, 3);
    server->send("quit\n");
    // After "quit", the server's end is delivered through the event loop like any other event.
    while (!listener.closed && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_TRUE(listener.closed);
    // Once closed, requests fail with ServerClosed instead of quietly switching to the simulation.
    EXPECT_EQ(acquisition.control().channelCount().error(), acq::Error::ServerClosed);
    acquisition.control().setListener(nullptr);
}

}  // namespace
