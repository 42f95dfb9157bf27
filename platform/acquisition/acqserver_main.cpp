// acqserver: one acquisition shared by every tool of a device.
//
//   acqserver [-d<device>] [--config=<file>] [--replay=<file.LBX>] [--loop]
//             [--kvlink[=<file>]] [--headless]
//
// -d           the device number the tools select with "-d" (default 1)
// --config     the configuration file of the settings directory (default
//              "acqsim.ini"): the simulation's channels, and for every source
//              the DeviceString, ModelNumber, BlockPeriod and RingScans
// --replay     serve a recording at its recorded rate instead of the
//              simulation; once, or over and over with --loop
// --kvlink     serve a measuring device through kvlink, configured by <file>
//              of the settings directory (default "kvdevice.ini")
// --headless   no window: reads "stop", "restart", "status" and "quit" lines
//              on its standard input and prints its status there; ends on
//              SIGINT or SIGTERM too

#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "common/clock/clock.h"
#include "platform/acquisition/config_file.h"
#include "platform/acquisition/device_selection.h"
#include "platform/acquisition/kvlink_source.h"
#include "platform/acquisition/replay_source.h"
#include "platform/acquisition/server.h"
#include "platform/acquisition/source.h"

#ifdef LUMBEX_ACQSERVER_WINDOW
#include "platform/acquisition/server_window.h"
#endif

namespace {

// Set by the signal handler and by the "quit" command. runHeadless loops while it is zero, and
// main also hands it to runWindow. It is a volatile sig_atomic_t so the handler's write is well
// defined.
volatile std::sig_atomic_t quitRequested = 0;

// Only stores the flag, which is about all a signal handler may do. The headless loop sees it at
// its next test, after the current runOnce pass.
void onSignal(int) {
    quitRequested = 1;
}

constexpr const char* kUsage =
    "usage: acqserver [-d<device>] [--config=<file>] [--replay=<file.LBX>] [--loop]\n"
    "                 [--kvlink[=<file>]] [--headless]\n"
    "  -d<device>         the device number the tools select with -d (0 to 999, default 1)\n"
    "  --config=<file>    the configuration file of the settings directory (acqsim.ini)\n"
    "  --replay=<file>    serve a recording at its recorded rate; --loop: over and over\n"
    "  --kvlink[=<file>]  serve a device through kvlink (kvdevice.ini)\n"
    "  --headless         no window: stop, restart, status, quit on standard input\n";

// The parsed command line. An empty replay or kvlink string means that source was not asked for,
// and parse and startServer test for that instead of keeping separate flags.
struct Options {
    int device = acqsim::DeviceSelection::kDefaultDevice;
    std::string config = "acqsim.ini";
    std::string replay;
    std::string kvlink;  // the device source's configuration file; empty: none
    bool loop = false;
    bool headless = false;
    bool help = false;
};

// Walks every argument once; a later option of the same kind overrides an earlier one. At the
// first bad argument it fills error and returns false, leaving o partly filled. The rules that
// combine options are checked after the loop, so the order of options on the command line does not
// matter to them.
bool parse(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // The number must be fused to the option: "-d7" gives 7. A bare "-d" fails as empty. "-d
        // 7" fails because "7" is then an unknown option. "-d-1" parses as -1 and fails the range
        // test.
        if (a.substr(0, 2) == "-d" || a.substr(0, 2) == "-D") {
            const std::string_view n = a.substr(2);
            int device = -1;
            // from_chars must consume the whole rest. The ptr test rejects trailing text such as
            // "-d12a", whose leading 12 would otherwise be taken.
            const auto r = std::from_chars(n.data(), n.data() + n.size(), device);
            if (n.empty() || r.ec != std::errc() || r.ptr != n.data() + n.size() || device < 0 ||
                device > acqsim::DeviceSelection::kMaxDevice) {
                error = "-d takes a device number from 0 to 999";
                return false;
            }
            o.device = device;
        } else if (a.substr(0, 9) == "--config=") {
            o.config = std::string(a.substr(9));
            if (!acqsim::configFileFor("sim:" + o.config)) {
                error = "--config takes a plain file name of the settings directory";
                return false;
            }
        } else if (a.substr(0, 9) == "--replay=") {
            o.replay = std::string(a.substr(9));
        } else if (a == "--kvlink" || a.substr(0, 9) == "--kvlink=") {
            o.kvlink = a == "--kvlink" ? std::string(acqserver::kKvlinkConfigFileName)
                                       : std::string(a.substr(9));
            if (!acqsim::configFileFor("sim:" + o.kvlink)) {
                error = "--kvlink takes a plain file name of the settings directory";
                return false;
            }
        } else if (a == "--loop") {
            o.loop = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else {
            error = "unknown option " + std::string(a);
            return false;
        }
    }
    if (o.replay.empty() && o.loop) {
        error = "--loop needs --replay";
        return false;
    }
    // Only one source can be served. startServer would pick kvlink over a replay without a word,
    // so the pair is refused here instead.
    if (!o.replay.empty() && !o.kvlink.empty()) {
        error = "--replay and --kvlink name two sources; give one";
        return false;
    }
    return true;
}

// Builds the one source the options ask for: kvlink first, else the simulation when no replay is
// named, else the replay. It hands the source to Server::start, which takes it by move. Returns
// null when the source or the server cannot be made; the kvlink and replay openers and
// Server::start are given error to fill.
std::unique_ptr<acqserver::Server> startServer(const Options& o, const clk::Clock& clock,
                                               std::string& error) {
    std::unique_ptr<acqserver::Source> source;
    if (!o.kvlink.empty()) {
        source = acqserver::kvlinkSource(acqserver::loadKvlinkConfig(o.kvlink), o.kvlink, error);
    } else if (o.replay.empty()) {
        // loadConfig creates the configuration file with defaults when it is absent, so a first
        // run leaves an editable file behind.
        source = acqserver::simulationSource(acqsim::loadConfig(o.config), o.config, clock);
    } else {
        source = acqserver::ReplaySource::open(o.replay, o.loop, acqsim::loadConfig(o.config),
                                               clock, error);
    }
    if (!source) {
        return nullptr;
    }
    return acqserver::Server::start(o.device, std::move(source), error);
}

// A single-threaded loop that polls standard input without waiting and runs every complete command
// line. It then gives the server one runOnce(5) pass, and repeats until quitRequested is set by a
// signal or "quit". Prints the final status and returns 0.
int runHeadless(acqserver::Server& server) {
    std::cout << "acqserver: device " << server.device() << " ready on " << server.socketPath()
              << std::endl;
    std::string pending;
    bool input = true;
    while (quitRequested == 0) {
        if (input) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            // A zero timeout never blocks, so the server keeps being served between keystrokes. At
            // most 256 bytes are read per pass.
            if (::poll(&p, 1, 0) > 0) {
                char buffer[256];
                const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                // A read of 0 means end of input, as with a closed pipe. Polling stops, because a
                // readable end of file would otherwise be seen again on every pass.
                if (n <= 0) {
                    input = false;  // no more commands; runs until a signal
                } else {
                    pending.append(buffer, static_cast<std::size_t>(n));
                }
            }
            // Only complete lines run; text after the last newline waits in pending. "sta"
            // followed later by "tus\n" runs "status". Commands are compared exactly, so a
            // trailing space or carriage return makes a line unknown.
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                const std::string command = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (command == "stop") {
                    server.stop();
                } else if (command == "restart") {
                    server.restart();
                } else if (command == "status") {
                    std::cout << server.status().line() << std::endl;
                } else if (command == "quit") {
                    quitRequested = 1;
                } else if (!command.empty()) {
                    std::cout << "unknown command: " << command << std::endl;
                }
            }
        }
        // Runs on every pass, also after input has ended, so the server is served whether or not
        // commands arrive.
        server.runOnce(5);
    }
    std::cout << server.status().line() << std::endl;
    return 0;
}

}  // namespace

// Exits with 2 on a usage error, 0 after --help, and 1 when the server cannot start; otherwise
// with runHeadless's or runWindow's result.
int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parse(argc, argv, options, error)) {
        std::cerr << "acqserver: " << error << "\n" << kUsage;
        return 2;
    }
    if (options.help) {
        std::cout << kUsage;
        return 0;
    }
    // The handlers are installed before any server starts. SIGPIPE is ignored so that writing to a
    // peer that has gone away returns an error instead of ending the process.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    clk::SteadyClock clock;
#ifdef LUMBEX_ACQSERVER_WINDOW
    if (!options.headless) {
        // The window gets a factory instead of a server and starts it through the lambda. The
        // lambda captures options and clock by reference; both live in main until runWindow
        // returns.
        return acqserver::runWindow(
            argc, argv, [&](std::string& why) { return startServer(options, clock, why); },
            quitRequested);
    }
#else
    // A build without the window turns a window request into a headless run with a warning,
    // instead of failing.
    if (!options.headless) {
        std::cerr << "acqserver: built without windows; running headless\n";
    }
#endif
    auto server = startServer(options, clock, error);
    if (!server) {
        std::cerr << "acqserver: " << error << "\n";
        return 1;
    }
    return runHeadless(*server);
}
