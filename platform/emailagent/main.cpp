// LumbexAddonEmailAgent: delivers one message of the output and alarm tools.
//
//   LumbexAddonEmailAgent <section> <product> <kind> [<sender id>@]<body ...>
//
// The arguments after the kind are joined with single blanks (the tool split
// its command line at them); see message.h for how the sender id is told
// from the body. "<br>" in the body breaks the line. Every message is first
// appended to the mailbox file "LumbexEmail.mbox" in the data directory; it is
// then sent by SMTP when the section of "lbxemail.ini" names a server,
// recipients and a sender address. Outcomes and failures go to the agent's
// own log, "LumbexAddonEmailAgent.log" in the data directory; the tool that
// started the agent never waits for it.

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/settings/profile.h"
#include "common/settings/values.h"
#include "common/startup/data_directory.h"
#include "platform/emailagent/delivery.h"
#include "platform/emailagent/message.h"

namespace {

namespace fs = std::filesystem;
using namespace emailagent;

constexpr std::string_view kSettingsFile = "lbxemail.ini";
constexpr std::string_view kMailbox = "LumbexEmail.mbox";
constexpr std::string_view kLog = "LumbexAddonEmailAgent.log";
constexpr std::string_view kSlotPrefix = ".LumbexAddonEmailAgent.slot";
constexpr int kDefaultSending = 4;
constexpr std::chrono::minutes kPatience{15};

std::string timeText(const char* format, std::time_t t, bool local) {
    std::tm tm{};
    if (local) {
        localtime_r(&t, &tm);
    } else {
        gmtime_r(&t, &tm);
    }
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

// The month and day names of the date texts are English whatever the locale.
std::string rfcDate(std::time_t t) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&t, &tm);
    return std::string(kDays[tm.tm_wday]) + ", " + std::to_string(tm.tm_mday) + " " +
           kMonths[tm.tm_mon] + " " + timeText("%Y %H:%M:%S +0000", t, false);
}

std::string asctimeDate(std::time_t t) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&t, &tm);
    char day[4];
    std::snprintf(day, sizeof day, "%2d", tm.tm_mday);
    return std::string(kDays[tm.tm_wday]) + " " + kMonths[tm.tm_mon] + " " + day + " " +
           timeText("%H:%M:%S %Y", t, false);
}

class Log {
  public:
    Log(fs::path path, std::string kind) : path_(std::move(path)), kind_(std::move(kind)) {}
    void line(std::string_view text) const {
        const std::time_t now = std::time(nullptr);
        std::string l = timeText("%Y-%m-%d %H:%M:%S", now, true) + " [" +
                        std::to_string(::getpid()) + "] " + kind_ + ": " + std::string(text) + "\n";
        // Nowhere else to report a log that cannot be written.
        (void)appendLocked(path_, l);
    }

  private:
    fs::path path_;
    std::string kind_;
};

int lenientInt(const std::string& text, int fallback) {
    if (text.empty()) {
        return fallback;
    }
    const double v = settings::toNumber(text);
    return std::isfinite(v) && v >= 1 && v <= 65535 ? static_cast<int>(v) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const fs::path data = startup::defaultDataDirectory();
    std::error_code ec;
    fs::create_directories(data, ec);

    Request request;
    std::string why;
    const bool parsed = parseRequest(args, request, why);
    const Log log(data / kLog, parsed ? request.kind : std::string("?"));
    if (!parsed) {
        log.line("not delivered: " + why);
        return 2;
    }

    const settings::Profile profile(kSettingsFile);
    const auto get = [&](std::string_view key) { return profile.get(request.section, key, ""); };
    SmtpSettings smtp;
    smtp.server = get("SmtpServer");
    smtp.port = lenientInt(get("SmtpPort"), smtp.port);
    smtp.recipients = addressList(get("Recipients"));
    smtp.from = get("From");
    smtp.user = get("SmtpUser");
    smtp.caFile = get("CaFile");
    smtp.timeout = std::chrono::seconds(lenientInt(get("Timeout"), 30));
    const int sending = lenientInt(get("MaxSending"), kDefaultSending);

    const std::time_t now = std::time(nullptr);
    const std::string from = smtp.from.empty() ? std::string("lumbex@localhost") : smtp.from;
    const std::string message = internetMessage(request, from, smtp.recipients, rfcDate(now));

    // The mailbox first: a slow or failing server loses nothing.
    int status = 0;
    if (const auto failure =
            appendLocked(data / kMailbox, mboxEntry(message, from, asctimeDate(now)))) {
        log.line("not kept in the mailbox: " + *failure);
        status = 1;
    }

    if (smtp.server.empty()) {
        log.line("kept in the mailbox only: no SmtpServer in section [" + request.section +
                 "] of " + std::string(kSettingsFile));
        return status;
    }
    if (!validHost(smtp.server) || smtp.recipients.empty() || smtp.from.empty()) {
        log.line("not sent: section [" + request.section + "] of " + std::string(kSettingsFile) +
                 " needs a valid SmtpServer, Recipients and From");
        return 1;
    }
    if (!smtp.user.empty()) {
        const std::string file = get("PasswordFile");
        if (file.empty()) {
            log.line("not sent: SmtpUser is set but no PasswordFile names the password");
            return 1;
        }
        const auto password = readPasswordFile(file, why);
        if (!password) {
            log.line("not sent: " + why);
            return 1;
        }
        smtp.password = *password;
    }

    // Agents started at once take turns; the rest wait for a place.
    const SendingSlot slot(data / kSlotPrefix, sending, kPatience, [&] {
        log.line("waiting for a sending place: all " + std::to_string(sending) +
                 " are taken (MaxSending)");
    });
    if (!slot.held()) {
        log.line("not sent: no sending place became free in time; the message is in the mailbox");
        return 1;
    }
    if (const auto failure = sendSmtp(smtp, message)) {
        log.line("not sent: " + *failure + "; the message is in the mailbox");
        return 1;
    }
    std::string to;
    for (const std::string& r : smtp.recipients) {
        to += (to.empty() ? "" : ", ") + r;
    }
    log.line("sent to " + to + " by " + smtp.server);
    return status;
}
