// The e-mail agent as the tools run it: the real program, a mailbox file in
// a private data directory, and an SMTP server on the loopback address.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "common/launcher/launcher.h"
#include "platform/emailagent/delivery.h"
#include "tests/support/acqserver/child.h"
#include "tests/support/smtp/loopback_smtp_server.h"
#include "tests/support/temp_settings_dir.h"

namespace emailagent {
namespace {

namespace fs = std::filesystem;
using Options = support::LoopbackSmtpServer::Options;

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
    void server(int port, const std::string& extra = "") {
        settings.write("lbxemail.ini",
                       "[Global]\nSenderID=Lab 3\nSmtpServer=127.0.0.1\n"
                       "SmtpPort=" +
                           std::to_string(port) +
                           "\n"
                           "Recipients=ops@example.org, lab@example.org\n"
                           "From=relay@example.org\nTimeout=20\n" +
                           extra);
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
    EXPECT_NE(log().find("Alarm: sent to ops@example.org, lab@example.org"), std::string::npos)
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
    server(support::closedLoopbackPort());
    EXPECT_EQ(run(kAlarm), 1);
    const auto entries = mboxEntries(mailbox());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find("Subject: Mirevan Alarm from Lab_3\n"), std::string::npos);
    const std::string l = log();
    EXPECT_NE(l.find("Alarm: not sent: sending by SMTP to 127.0.0.1:"), std::string::npos) << l;
    EXPECT_NE(l.find("the message is in the mailbox"), std::string::npos) << l;
}

TEST_F(AgentTest, TwentyAgentsAtOnceLeaveTwentyWholeMessages) {
    server(support::closedLoopbackPort(), "MaxSending=3\n");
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
    EXPECT_EQ(run(kAlarm), 1);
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
    EXPECT_NE(l.find("Alarm: not sent: sending by SMTP to 127.0.0.1:"), std::string::npos) << l;
    EXPECT_NE(l.find("STARTTLS"), std::string::npos) << l;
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
    EXPECT_NE(l.find("Alarm: sent to ops@example.org, lab@example.org by 127.0.0.1"),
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
        EXPECT_EQ(run(kAlarm), 1);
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
        const std::string last = l.substr(l.rfind("Alarm: "));
        EXPECT_NE(last.find("not sent: sending by SMTP to 127.0.0.1:"), std::string::npos) << last;
        EXPECT_NE(last.find(c.why), std::string::npos) << last;
        EXPECT_NE(last.find("the message is in the mailbox"), std::string::npos) << last;
        EXPECT_EQ(l.find(secret), std::string::npos);
    }
}

TEST_F(AgentTest, NeverMoreThanMaxSendingAtOnceAndEveryMessageArrives) {
    support::LoopbackSmtpServer smtp(Options().holding());
    ASSERT_TRUE(smtp.running());
    // A generous timeout: held sessions wait for the test, not for a clock.
    server(smtp.port(), "MaxSending=3\nTimeout=600\n");
    constexpr int kAgents = 8;
    std::vector<std::unique_ptr<support::Child>> agents;
    for (int i = 0; i < kAgents; ++i) {
        agents.push_back(
            start("Global Mirevan Alarm Lab_3@12:00:00<br>agent " + std::to_string(i) + "<br>end"));
    }
    // Three hold the server; the other five are waiting for a place.
    ASSERT_TRUE(smtp.waitForOpen(3, std::chrono::seconds(120)));
    ASSERT_TRUE(eventually([&] {
        return count(log(), "waiting for a sending place") >= 5 || smtp.peakSessions() > 3;
    })) << log();
    ASSERT_EQ(smtp.peakSessions(), 3u);
    EXPECT_EQ(count(log(), "waiting for a sending place: all 3 are taken (MaxSending)"), 5u);

    // One at a time: each released session makes room for one waiting agent.
    for (std::size_t sent = 1; sent <= kAgents; ++sent) {
        smtp.release(1);
        ASSERT_TRUE(smtp.waitFor(sent, std::chrono::seconds(120))) << log();
    }
    for (auto& a : agents) {
        const int status = a->wait(120000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
    }
    EXPECT_EQ(smtp.peakSessions(), 3u);
    std::vector<int> seen(kAgents, 0);
    for (const auto& m : smtp.messages()) {
        const auto at = m.data.find("\r\nagent ");
        ASSERT_NE(at, std::string::npos) << m.data;
        ++seen.at(static_cast<std::size_t>(std::stoi(m.data.substr(at + 8))));
    }
    EXPECT_EQ(seen, std::vector<int>(kAgents, 1));
    EXPECT_EQ(count(log(), "Alarm: sent to"), static_cast<std::size_t>(kAgents));
}

}  // namespace
}  // namespace emailagent
