// LumbexAddonEmailAgent: delivers the messages of the output and alarm tools.
//
//   LumbexAddonEmailAgent <section> <product> <kind> [<sender id>@]<body ...>
//   LumbexAddonEmailAgent --drain
//   LumbexAddonEmailAgent --test [<section>]
//   LumbexAddonEmailAgent --help
//
// The arguments after the kind are joined with single blanks (the tool split
// its command line at them); see message.h for how the sender id is told
// from the body. "<br>" in the body breaks the line. Every message goes into
// the spool folder "LumbexEmail.spool" and the mailbox file
// "LumbexEmail.mbox" in the data directory; one agent at a time delivers the
// spool by SMTP as the section of "lbxemail.ini" says, retrying temporary
// failures and merging alarms that come within the minimum gap. Outcomes and
// failures go to the agent's own log, "LumbexAddonEmailAgent.log" in the
// data directory; the tool that started the agent never waits for it.

#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/clock/clock.h"
#include "common/startup/data_directory.h"
#include "platform/emailagent/agent.h"
#include "platform/launcher/process_launcher.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage:\n"
    "  LumbexAddonEmailAgent <section> <product> <kind> [<sender id>@]<body>\n"
    "      a message as the tools send it: into the spool and the mailbox, then\n"
    "      delivered by the section of lbxemail.ini\n"
    "  LumbexAddonEmailAgent --test [<section>]\n"
    "      sends one test message through the settings (section Global when none\n"
    "      is given), the spool, TLS and the login, and says what happened\n"
    "  LumbexAddonEmailAgent --drain\n"
    "      delivers what waits in the spool, unless another agent does already\n"
    "  LumbexAddonEmailAgent --help\n"
    "      this text\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    const fs::path data = startup::defaultDataDirectory();
    std::error_code ec;
    fs::create_directories(data, ec);

    const clk::SteadyClock clock;
    emailagent::AgentPorts ports{
        clock,
        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
        emailagent::sendSmtp,
        [] {
            std::error_code e;
            const fs::path self = fs::read_symlink("/proc/self/exe", e);
            launch::ProcessLauncher launcher(self.parent_path().string());
            (void)launcher.start({self.string(), "--drain"});
        },
        {},
    };
    emailagent::Agent agent(emailagent::Places::in(data), ports);
    if (!args.empty() && args[0] == "--drain") {
        return agent.drain();
    }
    if (!args.empty() && args[0] == "--test") {
        return agent.test(args.size() > 1 ? args[1] : std::string("Global"), std::cout);
    }
    if (!args.empty() && args[0].starts_with("--")) {
        std::cerr << "LumbexAddonEmailAgent: unknown option " << args[0] << "\n" << kUsage;
        return 2;
    }
    return agent.message(args);
}
