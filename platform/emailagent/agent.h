#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock/clock.h"
#include "common/settings/profile.h"
#include "platform/emailagent/delivery.h"
#include "platform/emailagent/message.h"
#include "platform/emailagent/spool.h"

/// The e-mail agent's three ways of running (a tool's message, --drain,
/// --test) over its files in the data directory, with the time and the
/// server behind ports so that tests drive the timing by hand.
namespace emailagent {

/// One section of "lbxemail.ini" as the agent sends by it.
struct SectionSettings {
    SmtpSettings smtp;
    /// Alarms of one kind that come within this time after the last one
    /// that went are sent together when it ends; 0 sends each one.
    std::chrono::seconds minimumGap{60};
    /// How long a message is tried again after temporary failures,
    /// counted from its arrival.
    std::chrono::seconds retryTime{3600};
    /// No SmtpServer: messages are kept in the mailbox only.
    bool mailboxOnly = false;
    /// Not empty: the section cannot send; it begins with the setting at
    /// fault ("Recipients: ...").
    std::string problem;
    /// Values not taken, for the log ("MinimumGap=... is not a number ...").
    std::vector<std::string> notes;
};

SectionSettings readSection(const settings::Profile& profile, const std::string& section);

inline constexpr std::string_view kSettingsFile = "lbxemail.ini";
inline constexpr std::chrono::seconds kFirstRetryWait{5};
inline constexpr std::chrono::seconds kLongestRetryWait{300};

/// The wait after the `attempt`-th failed attempt: 5 s, doubled each time,
/// at most 5 minutes.
std::chrono::seconds retryWait(int attempt);

/// The agent's files: the mailbox, its log and the spool folder, side by
/// side in the data directory.
struct Places {
    std::filesystem::path mailbox;
    std::filesystem::path log;
    std::filesystem::path spool;
    static Places in(const std::filesystem::path& dataDirectory);
};

struct AgentPorts {
    const clk::Clock& clock;
    /// Waits for about `d` (a sender looks at the spool again after it).
    std::function<void(std::chrono::milliseconds d)> sleep;
    /// One attempt to hand a message to the server.
    std::function<Delivery(const SmtpSettings&, std::string_view message)> transport;
    /// Starts a separate agent that delivers the spool ("--drain"), for
    /// --test, which leaves the spool to it.
    std::function<void()> startDrainer;
    /// Called by a sender just before it lets the sending lock go.
    std::function<void()> beforeRelease;
};

class Agent {
  public:
    Agent(Places places, AgentPorts ports);

    /// A tool's message: the arguments after the program name. Into the
    /// spool and the mailbox; the agent that gets the sending lock then
    /// delivers the spool, every other one ends at once. 0 when the message
    /// is kept, 1 when something failed (said in the log), 2 for a command
    /// line that is not a message.
    int message(std::span<const std::string> args);
    /// Delivers what waits in the spool, unless another agent does already.
    int drain();
    /// Sends one test message through settings, spool and server and says
    /// what happened on `out`. 0 when the server took it.
    int test(const std::string& section, std::ostream& out);

  private:
    void log(std::string_view kind, std::string_view text) const;
    std::int64_t nowMs() const;
    /// With the sending lock held: delivers the spool until it is empty,
    /// lets the lock go, looks once more.
    void deliverSpool(Spool& spool, SenderLock& lock);
    Delivery sendEntry(const SpoolEntry& entry, const SectionSettings& s) const;
    /// A message that came now, with its own Message-ID.
    SpoolEntry newEntry(const Request& request, const SmtpSettings& smtp) const;

    Places places_;
    AgentPorts ports_;
    settings::Profile profile_;
};

}  // namespace emailagent
