// The e-mail agent as the tools run it: the real program, a mailbox file in
// a private data directory, and an SMTP server on the loopback address.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "common/launcher/launcher.h"
#include "platform/emailagent/agent.h"
#include "platform/emailagent/delivery.h"
#include "tests/support/acqserver/child.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/smtp/loopback_smtp_server.h"
#include "tests/support/temp_settings_dir.h"

namespace emailagent {
namespace {

namespace fs = std::filesystem;
using Options = support::LoopbackSmtpServer::Options;

// The spool and the mailbox are flushed to the disk after every message; on
// a memory file system that costs nothing, so the tests wait for the agent's
// work, not for a disk that other work keeps busy. A TMPDIR set from outside
// is kept.
[[maybe_unused]] const bool kTemporaryFilesInMemory = [] {
    if (::access("/dev/shm", W_OK) == 0) {
        ::setenv("TMPDIR", "/dev/shm", 0);
    }
    return true;
}();

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

/// Waits until `done` holds, looking again now and then; false at the
/// ceiling (against a hang, it times nothing).
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

/// The entries of an mbox file: the text between "From " separator lines.
std::vector<std::string> mboxEntries(const std::string& mbox) {
    std::vector<std::string> entries;
    std::size_t pos = 0;
    while (pos < mbox.size()) {
        EXPECT_EQ(mbox.compare(pos, 5, "From "), 0) << "entry at " << pos;
        std::size_t next = mbox.find("\n\nFrom ", pos);
        next = next == std::string::npos ? mbox.size() : next + 2;
        entries.push_back(mbox.substr(pos, next - pos));
        pos = next;
    }
    return entries;
}

class AgentTest : public ::testing::Test {
  protected:
    AgentTest() {
        settings.write("tptarvo.ini", "[Tools]\nUSDIR=" + settings.path().string() + "\n");
    }

    /// Starts the agent with the command line a tool builds after the
    /// program name (split at single blanks, as the tools do).
    std::unique_ptr<support::Child> start(const std::string& line) {
        std::vector<std::string> argv = launch::splitAtSpaces(line);
        argv.insert(argv.begin(), LUMBEX_EMAILAGENT);
        return std::make_unique<support::Child>(std::move(argv));
    }
    int run(const std::string& line) {
        auto child = start(line);
        const int status = child->wait();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    /// lbxemail.ini for a server at `port`; alarms merged within `gap`
    /// seconds (0 here: most tests send alarm after alarm). The first of
    /// two keys of one name counts: `extra` comes first.
    void server(int port, const std::string& extra = "", int gap = 0) {
        settings.write("lbxemail.ini", "[Global]\n" + extra +
                                           "SenderID=Lab 3\nSmtpServer=127.0.0.1\nSmtpPort=" +
                                           std::to_string(port) +
                                           "\nRecipients=ops@example.org, lab@example.org\n"
                                           "From=relay@example.org\nTimeout=20\nMinimumGap=" +
                                           std::to_string(gap) + "\n");
    }
    fs::path spool() const { return data() / "LumbexEmail.spool"; }
    std::size_t inSpool(std::string_view suffix) const {
        std::size_t n = 0;
        for (const auto& f : fs::directory_iterator(spool())) {
            n += f.path().filename().string().ends_with(suffix) ? 1 : 0;
        }
        return n;
    }
    fs::path data() const { return settings.path() / "DATA"; }
    /// A password made for this run.
    static std::string password() {
        static constexpr char kChars[] =
            "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789-_.!";
        std::random_device random;
        std::string p;
        for (int i = 0; i < 24; ++i) {
            p += kChars[random() % (sizeof kChars - 1)];
        }
        return p;
    }
    /// A private password file holding `secret`.
    fs::path passwordFile(const std::string& secret) const {
        const fs::path file = settings.path() / "smtp-password";
        { std::ofstream(file) << secret << "\n"; }
        ::chmod(file.c_str(), 0600);
        return file;
    }
    /// The server's certificate in a file the agent may be told to trust.
    fs::path trust(const support::LoopbackSmtpServer& smtp) const {
        const fs::path file = settings.path() / ("server-" + std::to_string(smtp.port()) + ".pem");
        std::ofstream(file) << smtp.certificatePem();
        return file;
    }
    std::string mailbox() const { return readFile(data() / "LumbexEmail.mbox"); }
    std::string log() const { return readFile(data() / "LumbexAddonEmailAgent.log"); }

    support::TempSettingsDir settings;
};

constexpr const char* kAlarm =
    "Global Mirevan Alarm Lab_3@18:30:05<br>KV600#Oven_left<br>(#0>1)&(#1<2)<br><br>"
    "#0=1.5_V<br>#1=12.3457_deg_C<br>";

TEST_F(AgentTest, DeliversToTheSmtpServerAndTheMailbox) {
    support::LoopbackSmtpServer smtp;
    ASSERT_TRUE(smtp.running());
    server(smtp.port());
    EXPECT_EQ(run(kAlarm), 0) << log();
    ASSERT_TRUE(smtp.waitFor(1, std::chrono::seconds(30)));
    const auto m = smtp.messages().at(0);
    EXPECT_EQ(m.mailFrom, "relay@example.org");
    EXPECT_EQ(m.recipients, (std::vector<std::string>{"ops@example.org", "lab@example.org"}));
    EXPECT_NE(m.data.find("Subject: Mirevan Alarm from Lab_3\r\n"), std::string::npos) << m.data;
    EXPECT_NE(m.data.find("From: Lab_3 <relay@example.org>\r\n"), std::string::npos) << m.data;
    EXPECT_NE(m.data.find("\r\n\r\n18:30:05\r\nKV600#Oven_left\r\n(#0>1)&(#1<2)\r\n\r\n"
                          "#0=1.5_V\r\n#1=12.3457_deg_C\r\n"),
              std::string::npos)
        << m.data;
    // The mailbox holds it too, and the log says it was sent.
    const auto entries = mboxEntries(mailbox());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find("\n18:30:05\nKV600#Oven_left\n"), std::string::npos);
    EXPECT_NE(
        log().find(".mail: sent to ops@example.org, lab@example.org by 127.0.0.1 (attempt 1)"),
        std::string::npos)
        << log();
    // The mailbox is the user's own.
    struct stat st {};
    ASSERT_EQ(::stat((data() / "LumbexEmail.mbox").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(AgentTest, AwkwardBodiesArriveAsWritten) {
    support::LoopbackSmtpServer smtp;
    server(smtp.port());
    // Blanks (the keep-alive keeps them), shell characters, quotes, a lone
    // dot line, a "From " line and text beyond ASCII.
    const std::string body =
        "05:16:07<br>KV600#Oven left<br>#0=$(rm -rf ~); `id` | \"q\" 'r' &amp; <br>.<br>"
        "From  here<br>#1=12_°C  Grüße<br>";
    EXPECT_EQ(run("Global Mirevan Monitor Lab_3@" + body), 0) << log();
    ASSERT_TRUE(smtp.waitFor(1, std::chrono::seconds(30)));
    const std::string expected =
        "\r\n\r\n05:16:07\r\nKV600#Oven left\r\n#0=$(rm -rf ~); `id` | \"q\" 'r' &amp; \r\n.\r\n"
        "From  here\r\n#1=12_°C  Grüße\r\n";
    EXPECT_NE(smtp.messages()[0].data.find(expected), std::string::npos) << smtp.messages()[0].data;
    EXPECT_NE(mailbox().find("\n>From  here\n#1=12_°C  Grüße\n"), std::string::npos) << mailbox();
}

TEST_F(AgentTest, ServerDownKeepsTheMessageAndLogsWhy) {
    // Given up after the first attempt: a retry time of 0.
    server(support::closedLoopbackPort(), "RetryTime=0\n");
    EXPECT_EQ(run(kAlarm), 0);
    const auto entries = mboxEntries(mailbox());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find("Subject: Mirevan Alarm from Lab_3\n"), std::string::npos);
    const std::string l = log();
    EXPECT_NE(l.find(".mail: not sent (attempt 1): sending by SMTP to 127.0.0.1:"),
              std::string::npos)
        << l;
    EXPECT_NE(
        l.find("given up after RetryTime 0 s; moved aside to " + (spool() / "failed").string()),
        std::string::npos)
        << l;
    EXPECT_EQ(inSpool(".mail"), 0u);
}

TEST_F(AgentTest, TwentyAgentsAtOnceLeaveTwentyWholeMessages) {
    server(support::closedLoopbackPort(), "RetryTime=0\n");
    std::vector<std::unique_ptr<support::Child>> agents;
    for (int i = 0; i < 20; ++i) {
        std::string line = "Global Mirevan Alarm Lab_3@";
        line += "12:00:" + std::to_string(10 + i) + "<br>";
        line += "agent " + std::to_string(i) + " " + std::string(2000, 'x') + "<br>end";
        agents.push_back(start(line));
    }
    for (auto& a : agents) {
        EXPECT_NE(a->wait(), -1);
    }
    const auto entries = mboxEntries(mailbox());
    ASSERT_EQ(entries.size(), 20u);
    std::vector<bool> seen(20, false);
    for (const std::string& e : entries) {
        const auto at = e.find("\nagent ");
        ASSERT_NE(at, std::string::npos) << e;
        const int i = std::stoi(e.substr(at + 7));
        ASSERT_TRUE(i >= 0 && i < 20);
        EXPECT_FALSE(seen[static_cast<std::size_t>(i)]);
        seen[static_cast<std::size_t>(i)] = true;
        EXPECT_NE(e.find(" " + std::string(2000, 'x') + "\nend\n\n"), std::string::npos);
    }
    // Each was tried once and kept aside whole.
    std::size_t aside = 0;
    for (const auto& f : fs::directory_iterator(spool() / "failed")) {
        EXPECT_NE(readFile(f.path()).find(std::string(2000, 'x') + "<br>end\n.end\n"),
                  std::string::npos);
        ++aside;
    }
    EXPECT_EQ(aside, 20u);
}

TEST_F(AgentTest, NoServerMeansTheMailboxOnly) {
    settings.write("lbxemail.ini", "[Global]\nSenderID=x\n");
    EXPECT_EQ(run(kAlarm), 0);
    EXPECT_EQ(mboxEntries(mailbox()).size(), 1u);
    EXPECT_NE(log().find("kept in the mailbox only: no SmtpServer in section [Global]"),
              std::string::npos);
    EXPECT_EQ(run("Global Mirevan"), 2);
    EXPECT_NE(log().find("not delivered: expected"), std::string::npos);
}

TEST_F(AgentTest, LoginNeedsAPrivatePasswordFileAndNeverPlainText) {
    // This server offers a login on a plain connection and no STARTTLS.
    const std::string secret = password();
    support::LoopbackSmtpServer smtp(Options().withLogin("relay", secret));
    ASSERT_TRUE(smtp.running());
    const fs::path file = passwordFile(secret);
    ::chmod(file.c_str(), 0644);
    server(smtp.port(), "SmtpUser=relay\nPasswordFile=" + file.string() + "\n");
    EXPECT_EQ(run(kAlarm), 1);
    EXPECT_NE(log().find("readable by no one else"), std::string::npos) << log();

    // A private file is taken, but the password is not sent over a plain
    // connection: the server saw no AUTH and no password.
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(run(kAlarm), 0);  // queued; refused for good, kept aside
    ASSERT_TRUE(smtp.waitForSessions(1, std::chrono::seconds(60)));
    const auto session = smtp.sessions().at(0);
    EXPECT_FALSE(session.commands.empty());
    for (const auto& c : session.commands) {
        EXPECT_NE(c.verb, "AUTH");
        EXPECT_NE(c.verb, "MAIL");
    }
    EXPECT_TRUE(session.logins.empty());
    EXPECT_EQ(session.clearText.find(secret), std::string::npos);
    EXPECT_TRUE(smtp.messages().empty());
    const std::string l = log();
    EXPECT_NE(
        l.find(".mail: not sent, refused for good (attempt 1): sending by SMTP to 127.0.0.1:"),
        std::string::npos)
        << l;
    EXPECT_NE(l.find("the server offers no STARTTLS"), std::string::npos) << l;
    EXPECT_EQ(l.find(secret), std::string::npos);
    EXPECT_EQ(mailbox().find(secret), std::string::npos);
    EXPECT_EQ(mboxEntries(mailbox()).size(), 2u);

    std::string why;
    EXPECT_EQ(readPasswordFile(file, why), secret);
}

TEST_F(AgentTest, LoginOverStartTlsSendsThePasswordOnlyEncrypted) {
    const std::string secret = password();
    support::LoopbackSmtpServer smtp(Options().withStartTls().withLogin("relay", secret).holding());
    ASSERT_TRUE(smtp.running());
    server(smtp.port(), "SmtpUser=relay\nPasswordFile=" + passwordFile(secret).string() +
                            "\nCaFile=" + trust(smtp).string() + "\n");
    auto agent = start(kAlarm);

    // While the agent talks to the server, the password is on neither its
    // command line nor in its environment.
    ASSERT_TRUE(smtp.waitForOpen(1, std::chrono::seconds(60)));
    const fs::path proc = fs::path("/proc") / std::to_string(agent->pid());
    const std::string cmdline = readFile(proc / "cmdline");
    EXPECT_NE(cmdline.find("Mirevan"), std::string::npos);
    EXPECT_EQ(cmdline.find(secret), std::string::npos);
    EXPECT_EQ(readFile(proc / "environ").find(secret), std::string::npos);
    smtp.release(1);

    const int status = agent->wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
    ASSERT_TRUE(smtp.waitFor(1, std::chrono::seconds(60)));
    EXPECT_NE(smtp.messages()[0].data.find("Subject: Mirevan Alarm from Lab_3\r\n"),
              std::string::npos);
    ASSERT_TRUE(smtp.waitForSessions(1, std::chrono::seconds(60)));
    const auto session = smtp.sessions().at(0);
    EXPECT_TRUE(session.tls);
    // In the clear only the greeting and the switch to TLS; the login
    // after it, with the user and password of the settings.
    std::vector<std::string> clear;
    for (const auto& c : session.commands) {
        if (!c.encrypted) {
            clear.push_back(c.verb);
        }
    }
    EXPECT_EQ(clear, (std::vector<std::string>{"EHLO", "STARTTLS"}));
    ASSERT_EQ(session.logins.size(), 1u);
    EXPECT_EQ(session.logins[0].user, "relay");
    EXPECT_EQ(session.logins[0].password, secret);
    EXPECT_TRUE(session.logins[0].encrypted);
    EXPECT_EQ(session.clearText.find(secret), std::string::npos);
    EXPECT_EQ(session.clearText.find("AUTH"), std::string::npos);

    const std::string l = log();
    EXPECT_NE(l.find(": sent to ops@example.org, lab@example.org by 127.0.0.1 (attempt 1)"),
              std::string::npos)
        << l;
    EXPECT_EQ(l.find(secret), std::string::npos);
    EXPECT_EQ(mailbox().find(secret), std::string::npos);
    EXPECT_EQ(mboxEntries(mailbox()).size(), 1u);
}

TEST_F(AgentTest, UntrustedCertificateSendsNothingAndKeepsTheAlarm) {
    const std::string secret = password();
    support::LoopbackSmtpServer other(Options().withStartTls());
    ASSERT_TRUE(other.running());
    const fs::path otherPem = trust(other);
    const fs::path missing = settings.path() / "no-such.pem";
    enum class CaFile { None, Other, Own, Missing };
    struct Case {
        const char* what;
        std::string names;    // of the server's certificate
        CaFile caFile;        // what the agent is told to trust
        bool handshakeFails;  // (with a wrong name the handshake itself may complete)
        std::string why;      // in the log line
    };
    const std::string unverified = "the server's certificate could not be verified against ";
    const Case cases[] = {
        {"the system's certificates only", "DNS:localhost,IP:127.0.0.1", CaFile::None, true,
         unverified + "the system's certificates (CaFile names others to trust)"},
        {"another server's certificate", "DNS:localhost,IP:127.0.0.1", CaFile::Other, true,
         unverified + "CaFile " + otherPem.string()},
        {"its own certificate, made for another name", "DNS:mail.example.org", CaFile::Own, false,
         unverified + "CaFile "},
        {"a CaFile that is not there", "DNS:localhost,IP:127.0.0.1", CaFile::Missing, true,
         "CaFile " + missing.string() + " could not be read"},
    };
    std::size_t kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::LoopbackSmtpServer smtp(
            Options().withStartTls(c.names).withLogin("relay", secret));
        ASSERT_TRUE(smtp.running());
        const std::string caFile = c.caFile == CaFile::Other     ? otherPem.string()
                                   : c.caFile == CaFile::Own     ? trust(smtp).string()
                                   : c.caFile == CaFile::Missing ? missing.string()
                                                                 : std::string();
        server(smtp.port(), "SmtpUser=relay\nPasswordFile=" + passwordFile(secret).string() +
                                "\nCaFile=" + caFile + "\n");
        EXPECT_EQ(run(kAlarm), 0);  // queued; refused for good, kept aside
        EXPECT_EQ(mboxEntries(mailbox()).size(), ++kept);
        ASSERT_TRUE(smtp.waitForSessions(1, std::chrono::seconds(60)));
        const auto session = smtp.sessions().at(0);
        // The client said nothing more after asking for TLS.
        EXPECT_TRUE(session.handshakeFailed || !c.handshakeFails);
        std::vector<std::string> verbs;
        for (const auto& cmd : session.commands) {
            verbs.push_back(cmd.verb + (cmd.encrypted ? " (encrypted)" : ""));
        }
        EXPECT_EQ(verbs, (std::vector<std::string>{"EHLO", "STARTTLS"}));
        EXPECT_TRUE(session.logins.empty());
        EXPECT_EQ(session.clearText.find(secret), std::string::npos);
        EXPECT_TRUE(smtp.messages().empty());
        const std::string l = log();
        const std::string last = l.substr(l.rfind("not sent"));
        EXPECT_NE(
            last.find("not sent, refused for good (attempt 1): sending by SMTP to 127.0.0.1:"),
            std::string::npos)
            << last;
        EXPECT_NE(last.find(c.why), std::string::npos) << last;
        EXPECT_NE(last.find("; moved aside to "), std::string::npos) << last;
        EXPECT_EQ(inSpool(".mail"), 0u);
        EXPECT_EQ(l.find(secret), std::string::npos);
    }
}

TEST_F(AgentTest, OneAgentSendsWhileTheOthersQueueAndEnd) {
    support::LoopbackSmtpServer smtp(Options().holding());
    ASSERT_TRUE(smtp.running());
    // A generous timeout: held sessions wait for the test, not for a clock.
    server(smtp.port(), "Timeout=600\n");
    constexpr int kAgents = 8;
    std::vector<std::unique_ptr<support::Child>> agents;
    agents.push_back(start("Global Mirevan Monitor Lab_3@12:00:00<br>agent 0<br>end"));
    // The first holds the server; the others queue behind it and end at once.
    ASSERT_TRUE(smtp.waitForOpen(1, std::chrono::seconds(120)));
    for (int i = 1; i < kAgents; ++i) {
        agents.push_back(start("Global Mirevan Monitor Lab_3@12:00:00<br>agent " +
                               std::to_string(i) + "<br>end"));
        const int status = agents.back()->wait(120000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
    }
    EXPECT_EQ(smtp.connections(), 1u);
    EXPECT_EQ(count(log(), "the agent that is sending takes it"), kAgents - 1u) << log();

    smtp.release(kAgents);
    const int status = agents[0]->wait(120000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
    ASSERT_TRUE(smtp.waitFor(kAgents, std::chrono::seconds(120))) << log();
    EXPECT_EQ(smtp.peakSessions(), 1u);
    // In the order they came.
    const auto messages = smtp.messages();
    for (int i = 0; i < kAgents; ++i) {
        EXPECT_NE(messages[static_cast<std::size_t>(i)].data.find("\r\nagent " + std::to_string(i) +
                                                                  "\r\n"),
                  std::string::npos)
            << i;
    }
    EXPECT_EQ(count(log(), ": sent to"), static_cast<std::size_t>(kAgents));
}

/// The pid of the agent holding the sending lock by the log ("took" and
/// "let go" lines), checking that no two held it at once; 0 for none.
pid_t lockHolder(const std::string& log) {
    pid_t holder = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const auto open = line.find(" [");
        const pid_t pid = std::atoi(line.c_str() + open + 2);
        if (line.find("] sender: took the sending lock") != std::string::npos) {
            EXPECT_EQ(holder, 0) << "taken by " << pid << " while " << holder << " held it";
            holder = pid;
        } else if (line.find("] sender: the spool is empty; let the sending lock go") !=
                   std::string::npos) {
            EXPECT_EQ(holder, pid);
            holder = 0;
        }
    }
    return holder;
}

TEST_F(AgentTest, TwoHundredAlarmsAtOnceMakeTwoMessagesAndOneConnectionAtATime) {
    support::LoopbackSmtpServer smtp;
    ASSERT_TRUE(smtp.running());
    // A gap of an hour: however slow a busy machine starts 200 agents, the
    // gap does not end on its own during the test. (The merging at the
    // default gap is timed on a manual clock in the sender's tests.)
    server(smtp.port(), "", 3600);
    std::vector<std::unique_ptr<support::Child>> agents;
    for (int i = 0; i < 200; ++i) {
        agents.push_back(start("Global Mirevan Alarm Lab_3@12:00:00<br>#0>2<br><br>#0=" +
                               std::to_string(i) + "_V<br>"));
    }
    // The first went at once; every other agent queued its alarm and ended.
    ASSERT_TRUE(smtp.waitFor(1, std::chrono::seconds(60)));
    ASSERT_TRUE(eventually([&] { return count(log(), "queued as") == 200; })) << log();
    // Every agent but the one holding the lock ends, however slowly a busy
    // machine lets them; the holder waits out the gap.
    const pid_t sender = lockHolder(log());
    ASSERT_NE(sender, 0);
    for (auto& a : agents) {
        if (a->pid() != sender) {
            EXPECT_NE(a->wait(60000), -1) << "agent " << a->pid() << " did not end";
        }
    }
    for (auto& a : agents) {
        if (a->pid() == sender) {
            EXPECT_EQ(a->wait(100), -1) << "the sender ended before the gap did";
        }
    }
    EXPECT_EQ(smtp.connections(), 1u);
    EXPECT_EQ(mboxEntries(mailbox()).size(), 200u);
    EXPECT_EQ(inSpool(".wait"), 199u);

    // The one left holds the lock and waits out the gap. Killed, it leaves
    // the spool whole; the next agent, an hour on, sends the 199 as one.
    const std::size_t killedAt = log().size();
    for (auto& a : agents) {
        if (a->pid() == sender) {
            a->signal(SIGKILL);
            a->wait();
        }
    }
    clk::ManualClock later(std::chrono::system_clock::now() + std::chrono::seconds(3601));
    Agent next(Places::in(data()),
               {later, [&](std::chrono::milliseconds d) { later.advance(d); }, sendSmtp, {}, {}});
    EXPECT_EQ(next.drain(), 0);
    ASSERT_EQ(smtp.messages().size(), 2u) << log();
    const std::string merged = smtp.messages()[1].data;
    EXPECT_NE(merged.find("(199 alarms)\r\n"), std::string::npos);
    // The 199 merged in the order they came into the spool (agents started
    // 10 ms apart may pass each other on a busy machine), by the agents' log
    // lines. The alarm sent at once is left out: its spool name is free again
    // once it is sent, and a later alarm may be given it.
    const std::string once = smtp.messages()[0].data;
    const auto body = [](std::size_t i) { return "\r\n#0=" + std::to_string(i) + "_V\r\n"; };
    std::map<std::string, std::size_t> bySpoolName;
    std::size_t sentAtOnce = 0;
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
        const auto queued = line.find("] Alarm: queued as ");
        if (queued == std::string::npos) {
            continue;
        }
        const pid_t pid = std::atoi(line.c_str() + line.find(" [") + 2);
        for (std::size_t i = 0; i < agents.size(); ++i) {
            if (agents[i]->pid() != pid) {
                continue;
            }
            if (once.find(body(i)) != std::string::npos) {
                ++sentAtOnce;
                EXPECT_EQ(merged.find(body(i)), std::string::npos) << "sent twice: " << i;
            } else {
                const bool fresh = bySpoolName.emplace(line.substr(queued + 19, 21), i).second;
                EXPECT_TRUE(fresh) << "two waiting alarms under one name: " << line;
            }
        }
    }
    EXPECT_EQ(sentAtOnce, 1u);
    ASSERT_EQ(bySpoolName.size(), 199u) << log();
    std::size_t at = 0;
    for (const auto& [name, i] : bySpoolName) {
        const std::size_t v = merged.find(body(i), at);
        ASSERT_NE(v, std::string::npos) << name << " " << i;
        at = v;
    }
    EXPECT_EQ(smtp.connections(), 2u);
    EXPECT_EQ(lockHolder(log().substr(killedAt)), 0);
    EXPECT_EQ(inSpool(".wait") + inSpool(".mail"), 0u);
}

TEST_F(AgentTest, AKilledSenderLeavesItsMessageToTheNextAgent) {
    support::LoopbackSmtpServer smtp(Options().holding());
    ASSERT_TRUE(smtp.running());
    server(smtp.port(), "Timeout=600\n");
    auto first = start("Global Mirevan Alarm Lab_3@12:00:00<br>first");
    ASSERT_TRUE(smtp.waitForOpen(1, std::chrono::seconds(60)));
    first->signal(SIGKILL);
    first->wait();
    smtp.release(10);
    ASSERT_TRUE(smtp.waitForSessions(1, std::chrono::seconds(60)));
    EXPECT_TRUE(smtp.messages().empty());

    // The next agent: one started to drain the spool (as relaydrive does at
    // load when messages wait), then one with a message of its own.
    EXPECT_EQ(run("--drain"), 0) << log();
    ASSERT_EQ(smtp.messages().size(), 1u) << log();
    EXPECT_EQ(run("Global Mirevan Alarm Lab_3@12:00:01<br>second"), 0) << log();
    ASSERT_EQ(smtp.messages().size(), 2u) << log();
    EXPECT_NE(smtp.messages()[0].data.find("\r\nfirst\r\n"), std::string::npos);
    EXPECT_NE(smtp.messages()[1].data.find("\r\nsecond\r\n"), std::string::npos);
    EXPECT_EQ(inSpool(".mail"), 0u);
}

TEST_F(AgentTest, MailProgramsReadTheHeaderWithoutDefects) {
    support::LoopbackSmtpServer smtp;
    server(smtp.port());
    // A sender id that is an address: the display name must be quoted.
    EXPECT_EQ(run("Global Mirevan Alarm lab@example.org@18:30:05<br>KV600#Oven<br>#0>1<br>"), 0);
    ASSERT_TRUE(smtp.waitFor(1, std::chrono::seconds(30)));
    const std::string data = smtp.messages()[0].data;
    EXPECT_NE(data.find("From: \"lab@example.org\" <relay@example.org>\r\n"), std::string::npos)
        << data;
    const fs::path message = settings.path() / "message.eml";
    std::ofstream(message, std::ios::binary) << data;
    const fs::path script = settings.path() / "check.py";
    std::ofstream(script) << R"(import sys, email, email.policy, email.utils
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
problems = [str(d) for d in msg.defects]
for name in msg.keys():
    problems += [name + ': ' + str(d) for d in msg[name].defects]
frm = msg['From']
if len(frm.addresses) != 1 or frm.addresses[0].display_name != 'lab@example.org'         or frm.addresses[0].addr_spec != 'relay@example.org':
    problems.append('From: ' + repr(frm.addresses))
to = [a.addr_spec for a in msg['To'].addresses]
if to != ['ops@example.org', 'lab@example.org']:
    problems.append('To: ' + repr(to))
mid = msg['Message-ID']
if mid is None or not mid.startswith('<') or not mid.endswith('@example.org>'):
    problems.append('Message-ID: ' + repr(mid))
if msg['Date'] is None or msg['Date'].datetime is None:
    problems.append('Date')
if msg['Subject'] != 'Mirevan Alarm from lab@example.org':
    problems.append('Subject: ' + repr(msg['Subject']))
if '#0>1' not in msg.get_content():
    problems.append('body')
strict = email.message_from_bytes(raw, policy=email.policy.strict)
print('ok' if not problems else 'problems: ' + '; '.join(problems))
)";
    support::Child python({"/usr/bin/python3", script.string(), message.string()});
    ASSERT_TRUE(python.started());
    const auto verdict = python.line();
    ASSERT_TRUE(verdict) << "python3 said nothing";
    EXPECT_EQ(*verdict, "ok");
    EXPECT_EQ(WEXITSTATUS(python.wait()), 0);
}

TEST_F(AgentTest, TestAndHelpOptions) {
    support::LoopbackSmtpServer smtp;
    server(smtp.port());
    support::Child help({LUMBEX_EMAILAGENT, "--help"});
    ASSERT_TRUE(help.waitFor("  LumbexAddonEmailAgent --test [<section>]"));
    EXPECT_EQ(WEXITSTATUS(help.wait()), 0);

    support::Child test({LUMBEX_EMAILAGENT, "--test"});
    const auto sent = test.waitFor("Sent to ");
    ASSERT_TRUE(sent) << ::testing::PrintToString(test.lines());
    EXPECT_EQ(*sent,
              "Sent to ops@example.org, lab@example.org by 127.0.0.1. Check that it arrived.");
    EXPECT_EQ(WEXITSTATUS(test.wait()), 0);
    ASSERT_TRUE(smtp.waitFor(1, std::chrono::seconds(30)));
    EXPECT_NE(smtp.messages()[0].data.find("Subject: Mirevan Test from Lab_3\r\n"),
              std::string::npos);

    support::Child other({LUMBEX_EMAILAGENT, "--test", "Night"});
    ASSERT_TRUE(other.waitFor("FAILED: SmtpServer: not set in section [Night]"));
    EXPECT_EQ(WEXITSTATUS(other.wait()), 1);
}

}  // namespace
}  // namespace emailagent
