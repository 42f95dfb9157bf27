// The e-mail agent as the tools run it: the real program, a mailbox file in
// a private data directory, and an SMTP server on the loopback address.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/launcher/launcher.h"
#include "platform/emailagent/delivery.h"
#include "tests/support/acqserver/child.h"
#include "tests/support/smtp/loopback_smtp_server.h"
#include "tests/support/temp_settings_dir.h"

namespace emailagent {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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
    support::LoopbackSmtpServer smtp;
    const fs::path password = settings.path() / "smtp-password";
    { std::ofstream(password) << "s3cret-Pa55\n"; }
    ::chmod(password.c_str(), 0644);
    server(smtp.port(), "SmtpUser=relay\nPasswordFile=" + password.string() + "\n");
    EXPECT_EQ(run(kAlarm), 1);
    EXPECT_NE(log().find("readable by no one else"), std::string::npos) << log();

    // A private file is taken, but this server offers no TLS: the password
    // is not sent over a plain connection.
    ::chmod(password.c_str(), 0600);
    EXPECT_EQ(run(kAlarm), 1);
    EXPECT_TRUE(smtp.messages().empty());
    const std::string l = log();
    EXPECT_EQ(l.find("s3cret"), std::string::npos);
    EXPECT_EQ(mailbox().find("s3cret"), std::string::npos);
    EXPECT_EQ(mboxEntries(mailbox()).size(), 2u);

    std::string why;
    EXPECT_EQ(readPasswordFile(password, why), "s3cret-Pa55");
}

}  // namespace
}  // namespace emailagent
