// The e-mail agent's spool, retries and merging, run in this process on a
// manual clock: every wait of the agent moves the clock instead of passing
// real time. The server is the loopback SMTP server, reached by the real
// SMTP client.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/launcher/launcher.h"
#include "platform/emailagent/agent.h"
#include "platform/emailagent/pending.h"
#include "platform/emailagent/spool.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/smtp/loopback_smtp_server.h"
#include "tests/support/temp_settings_dir.h"

namespace emailagent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Server = support::LoopbackSmtpServer;
using Stage = Server::Stage;

// The spool and the mailbox are flushed to the disk after every message; on
// a memory file system that costs nothing, so the tests wait for the agent's
// work, not for a disk that other work keeps busy. A TMPDIR set from outside
// is kept.
[[maybe_unused]] const bool kTemporaryFilesInMemory = [] {
    // Runs once during static initialisation, before any test body. Nothing changes unless
    // /dev/shm is writable. The 0 passed to setenv leaves a TMPDIR that is already set as it is.
    if (::access("/dev/shm", W_OK) == 0) {
        ::setenv("TMPDIR", "/dev/shm", 0);
    }
    // The value only gives the lambda something to initialise; nothing reads it.
    return true;
}();

// An unopened stream yields no characters, so a file that does not exist yet reads as an empty
// string. This lets log() be called before the agent has written its first line.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    // The next search starts one past the last hit, so overlapping hits count: count("aaa", "aa")
    // is 2.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

std::vector<std::string> files(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form stops quietly, so a folder that does not exist yet (such as spool/failed
    // before anything is moved aside) gives an empty list instead of throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Names starting with a dot are skipped, so the .sender.lock file beside the messages is
        // not counted as a spooled message.
        if (it->is_regular_file() && !it->path().filename().string().starts_with(".")) {
            names.push_back(it->path().filename().string());
        }
    }
    // Sorted, so the zero-padded spool names come out in queue order and can be compared with an
    // exact vector.
    std::sort(names.begin(), names.end());
    return names;
}

// Every test gets a fresh settings folder, a DATA folder inside it and a manual clock. All agents
// a test creates share the spool, log and mailbox on disk.
class SenderTest : public ::testing::Test {
  protected:
    // settings is declared before places, so its folder already exists when places is built from
    // it; the DATA folder itself is created only in the body.
    SenderTest() : places(Places::in(settings.path() / "DATA")) {
        fs::create_directories(settings.path() / "DATA");
    }

    /// lbxemail.ini for `port`, with `extra` lines in [Global].
    void configure(int port, const std::string& extra = "") {
        // The extra lines come after the fixed keys. They can add keys, such as MinimumGap or
        // RetryTime, but cannot replace a key written here, because a later key of the same name
        // does not count.
        settings.write(
            "lbxemail.ini",
            "[Global]\nSenderID=Lab 3\nSmtpServer=127.0.0.1\nSmtpPort=" + std::to_string(port) +
                "\nRecipients=ops@example.org\nFrom=relay@example.org\nTimeout=20\n" + extra);
    }
    /// An agent on the manual clock: each wait moves the clock and then
    /// calls `onWait` (the test's view of time passing).
    Agent agent() {
        // Waiting never sleeps: it moves the clock by the asked duration and then lets onWait
        // react. For example, onWait can bring a server up once 20 s have passed.
        AgentPorts ports{clock,
                         [this](std::chrono::milliseconds d) {
                             // The clock moves before onWait runs, so onWait sees the time after
                             // the wait.
                             clock.advance(d);
                             if (onWait) {
                                 onWait();
                             }
                         },
                         sendSmtp, [this] { ++drainersStarted; },
                         [this] {
                             // Called by the agent at the point where it is about to release the
                             // sending lock. A test can use it to slip in another agent at exactly
                             // that moment.
                             if (beforeRelease) {
                                 beforeRelease();
                             }
                         }};
        // A new Agent is built for every call, so each send behaves like a separate run of the
        // tool, with only the files on disk in common.
        return Agent(places, ports);
    }
    // The line is split at spaces as the launcher would split a command line. The agent's exit
    // status is returned, which is 0 when the message was sent or queued.
    int send(const std::string& line) {
        const auto args = launch::splitAtSpaces(line);
        return agent().message(args);
    }
    // Counts only the time the agent waited plus the test's own clock.advance calls, measured from
    // when the fixture was built.
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
    }
    std::string log() const { return readFile(places.log); }
    std::vector<std::string> spooled() const { return files(places.spool); }
    std::vector<std::string> aside() const { return files(places.spool / "failed"); }

    support::TempSettingsDir settings;
    Places places;
    clk::ManualClock clock;
    // Declared after clock, so clock exists when this is read.
    const clk::Clock::TimePoint start = clock.now();
    std::function<void()> onWait;
    std::function<void()> beforeRelease;
    int drainersStarted = 0;
};

// Each alarm carries its number in a "#0=<i>_V" line, so a test can find a given alarm inside a
// sent or merged message.
std::string alarm(int i) {
    return "Global Mirevan Alarm Lab_3@12:00:00<br>KV600#Oven<br>#0>2<br><br>#0=" +
           std::to_string(i) + "_V<br>";
}

TEST_F(SenderTest, TemporaryRefusalsAreRetriedWithGrowingWaits) {
    struct Case {
        const char* what;
        std::string reply;
        Stage stage;
    };
    const Case cases[] = {
        {"451 at the recipient", "451 4.7.1 Greylisted, try again later", Stage::Rcpt},
        {"421 as the greeting", "421 4.3.2 Service not available", Stage::Greeting},
        {"452 after the message", "452 4.3.1 Insufficient storage", Stage::DataEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server refuses twice at the given stage and accepts on the third connection.
        Server smtp(Server::Options().refusing(c.reply, c.stage, 2));
        ASSERT_TRUE(smtp.running());
        // With a gap of 0, only the retry waits move the clock.
        configure(smtp.port(), "MinimumGap=0\n");
        // The clock and the log carry over between cases. Each case therefore measures time from
        // its own start and reads only the log written after this point.
        const auto before = clock.now();
        const std::size_t logged = log().size();
        EXPECT_EQ(send(alarm(1)), 0);
        ASSERT_EQ(smtp.messages().size(), 1u) << log();
        EXPECT_NE(smtp.messages()[0].data.find("#0=1_V"), std::string::npos);
        EXPECT_EQ(smtp.connections(), 3u);
        // 5 s after the first attempt, 10 s after the second.
        EXPECT_EQ(clock.now() - before, 15s);
        const std::string l = log().substr(logged);
        EXPECT_EQ(count(l, "(attempt "), 3u) << l;
        EXPECT_NE(l.find("not sent (attempt 1): "), std::string::npos) << l;
        EXPECT_NE(l.find("; next attempt in 5 s"), std::string::npos) << l;
        EXPECT_NE(l.find("; next attempt in 10 s"), std::string::npos) << l;
        EXPECT_NE(l.find(": sent to ops@example.org by 127.0.0.1 (attempt 3)"), std::string::npos)
            << l;
        EXPECT_TRUE(spooled().empty());
    }
}

TEST_F(SenderTest, AServerDownForTwentySecondsGetsTheMessageWhenItComesUp) {
    Server smtp;
    ASSERT_TRUE(smtp.running());
    configure(smtp.port());
    // The server is down when the agent tries, so its connections are refused and never counted.
    // The single connection seen later is the one that succeeds.
    smtp.setDown(true);
    onWait = [&] {
        // Waits of 5, 10 and 20 s take the clock to 35 s. The 20 s check is first true after the
        // third wait, so the fourth attempt, at 35 s, finds the server up.
        if (elapsed() >= 20s) {
            smtp.setDown(false);
        }
    };
    EXPECT_EQ(send(alarm(1)), 0);
    ASSERT_EQ(smtp.messages().size(), 1u) << log();
    // Tried at 0, 5 and 15 s while down; at 35 s it is up.
    EXPECT_EQ(elapsed(), 35s);
    EXPECT_EQ(smtp.connections(), 1u);
    EXPECT_EQ(count(log(), "; check SmtpServer and SmtpPort; next attempt in "), 3u) << log();
    EXPECT_TRUE(spooled().empty());
}

TEST_F(SenderTest, TemporaryFailuresEndAfterTheRetryTimeWithTheMessageKept) {
    // With no count given, the server refuses every attempt.
    Server smtp(Server::Options().refusing("451 4.3.0 Try later"));
    configure(smtp.port(), "RetryTime=60\n");
    EXPECT_EQ(send(alarm(1)), 0);
    // 0, 5, 15, 35 and the last at 60 s.
    EXPECT_EQ(elapsed(), 60s);
    EXPECT_EQ(smtp.connections(), 5u);
    EXPECT_TRUE(smtp.messages().empty());
    EXPECT_TRUE(spooled().empty());
    // The given-up message is kept under spool/failed rather than deleted.
    ASSERT_EQ(aside().size(), 1u);
    EXPECT_NE(readFile(places.spool / "failed" / aside()[0]).find("#0=1_V"), std::string::npos);
    EXPECT_NE(log().find("(attempt 5): sending by SMTP"), std::string::npos) << log();
    EXPECT_NE(log().find("given up after RetryTime 60 s; moved aside to "), std::string::npos);
    // The mailbox has it whatever the server did.
    EXPECT_EQ(count(readFile(places.mailbox), "\n#0=1_V\n"), 1u);
}

TEST_F(SenderTest, PermanentRefusalsAreNotRetriedAndTheMessageIsMovedAside) {
    const std::pair<std::string, Stage> cases[] = {
        {"550 5.1.1 No such user", Stage::Rcpt},
        {"553 5.7.1 Sender refused", Stage::Mail},
        {"554 5.6.0 Message refused", Stage::DataEnd},
    };
    // The failed folder keeps its files across cases, so the count of messages moved aside grows
    // by one per case.
    std::size_t kept = 0;
    for (const auto& [reply, stage] : cases) {
        SCOPED_TRACE(reply);
        Server smtp(Server::Options().refusing(reply, stage));
        configure(smtp.port());
        const auto before = clock.now();
        EXPECT_EQ(send(alarm(1)), 0);
        EXPECT_EQ(smtp.connections(), 1u);
        // A permanent refusal causes no wait at all: the clock does not move.
        EXPECT_EQ(clock.now(), before);
        EXPECT_TRUE(smtp.messages().empty());
        EXPECT_TRUE(spooled().empty());
        EXPECT_EQ(aside().size(), ++kept);
        EXPECT_NE(log().rfind("not sent, refused for good (attempt 1): "), std::string::npos);
        EXPECT_NE(log().rfind(reply.substr(0, 3)), std::string::npos) << log();
        // The next alarm must not wait a gap behind it.
        clock.advance(61s);
    }
}

TEST_F(SenderTest, AlarmsWithinTheGapGoAsOneMessageWhenItEnds) {
    Server smtp;
    // The first alarm finds no earlier send, so it goes at 0 s even though the gap is 60 s.
    configure(smtp.port());  // the default gap: 60 s
    EXPECT_EQ(send(alarm(0)), 0);
    ASSERT_EQ(smtp.messages().size(), 1u) << log();
    EXPECT_EQ(elapsed(), 0s);

    // 199 more in 2 s, and a keep-alive among them, while another agent
    // holds the sending lock: each is queued and its agent ends at once.
    {
        // Holding the lock makes the test look like an agent that is already sending. Each send
        // below queues its message, sees the lock taken and returns.
        SenderLock busy(places.spool / ".sender.lock");
        ASSERT_TRUE(busy.tryTake());
        // 199 alarms 10 ms apart take 1.99 s of clock.
        for (int i = 1; i < 200; ++i) {
            clock.advance(10ms);
            EXPECT_EQ(send(alarm(i)), 0);
            if (i == 100) {
                EXPECT_EQ(send("Global Mirevan Monitor Lab_3@12:00:01<br>KV600#Oven<br>#0=1 V"), 0);
            }
        }
        EXPECT_EQ(smtp.connections(), 1u);
        // 200 files: the 199 alarms plus the keep-alive.
        EXPECT_EQ(spooled().size(), 200u);
    }
    EXPECT_EQ(drainersStarted, 0);
    // busy went out of scope at the closing brace, so this drain can take the lock and send what
    // the 200 agents queued.
    EXPECT_EQ(agent().drain(), 0);
    ASSERT_EQ(smtp.messages().size(), 3u) << log();
    // The keep-alive went at once, on its own.
    EXPECT_NE(smtp.messages()[1].data.find("Subject: Mirevan Monitor from Lab_3\r\n"),
              std::string::npos);
    // The keep-alive's message carries no alarm data, so it went separately from the merged
    // alarms.
    EXPECT_EQ(smtp.messages()[1].data.find("#0=150_V"), std::string::npos);
    // The 199 alarms came 60 s after the first went, in one message, in order.
    EXPECT_EQ(elapsed(), 60s);
    const std::string merged = smtp.messages()[2].data;
    EXPECT_NE(merged.find("Subject: Mirevan Alarm from Lab_3 (199 alarms)\r\n"), std::string::npos)
        << merged.substr(0, 600);
    // Each heading "--- i of 199, " must be followed by its own value before the next heading. For
    // i = 199 there is no next heading, the search gives npos, and the check still holds.
    std::size_t at = 0;
    for (int i = 1; i < 200; ++i) {
        const std::string heading = "--- " + std::to_string(i) + " of 199, ";
        const std::size_t h = merged.find(heading, at);
        ASSERT_NE(h, std::string::npos) << i;
        const std::size_t v = merged.find("#0=" + std::to_string(i) + "_V\r\n", h);
        ASSERT_NE(v, std::string::npos) << i;
        EXPECT_LT(v, merged.find("--- " + std::to_string(i + 1) + " of 199, ", h)) << i;
        at = v;
    }
    // Alarm 0 was sent on its own before the others queued and is not repeated in the merged
    // message.
    EXPECT_EQ(merged.find("#0=0_V"), std::string::npos);
    EXPECT_TRUE(spooled().empty());
    // The mailbox holds every message as the tool sent it.
    const std::string mbox = readFile(places.mailbox);
    // The mailbox stores each alarm as queued, with plain line endings and without the merged
    // "(199 alarms)" subject. This gives 200 alarm entries: alarm 0 plus the 199.
    EXPECT_EQ(count(mbox, "\nSubject: Mirevan Alarm from Lab_3\n"), 200u);
    EXPECT_EQ(count(mbox, "\nSubject: Mirevan Monitor from Lab_3\n"), 1u);

    // The next alarm, 1 s after the merged one, waits out the gap and goes
    // alone; one after a quiet gap goes at once.
    clock.advance(1s);
    EXPECT_EQ(send(alarm(500)), 0);
    ASSERT_EQ(smtp.messages().size(), 4u);
    EXPECT_EQ(elapsed(), 120s);
    EXPECT_NE(smtp.messages()[3].data.find("Subject: Mirevan Alarm from Lab_3\r\n"),
              std::string::npos);
    // 181 s is 61 s after the last send, past the 60 s gap, so this alarm goes without waiting.
    clock.advance(61s);
    EXPECT_EQ(send(alarm(501)), 0);
    EXPECT_EQ(smtp.messages().size(), 5u);
    EXPECT_EQ(elapsed(), 181s);
}

TEST_F(SenderTest, AGapOfZeroSendsEachAlarm) {
    Server smtp;
    configure(smtp.port(), "MinimumGap=0\n");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(send(alarm(i)), 0);
    }
    EXPECT_EQ(smtp.messages().size(), 3u);
    EXPECT_EQ(elapsed(), 0s);
}

TEST_F(SenderTest, AMessageQueuedAsTheSenderLetsGoIsDeliveredAtOnce) {
    Server smtp;
    configure(smtp.port(), "MinimumGap=0\n");
    bool arrived = false;
    // The guard runs the inner send only once. This matters because the outer sender reaches this
    // hook again after delivering the second message.
    beforeRelease = [&] {
        // The sender found the spool empty and still holds the lock: this
        // agent queues its message, finds the lock taken and ends.
        if (!arrived) {
            arrived = true;
            // This inner agent runs while the outer one still holds the lock, so its message can
            // only be spooled.
            EXPECT_EQ(send(alarm(2)), 0);
            EXPECT_EQ(spooled().size(), 1u);
        }
    };
    EXPECT_EQ(send(alarm(1)), 0);
    EXPECT_TRUE(arrived);
    ASSERT_EQ(smtp.messages().size(), 2u) << log();
    EXPECT_NE(smtp.messages()[1].data.find("#0=2_V"), std::string::npos);
    EXPECT_TRUE(spooled().empty());
    EXPECT_NE(log().find("the agent that is sending takes it"), std::string::npos);
    // After the release, the outer agent looks again, finds the new file and takes the lock once
    // more.
    EXPECT_NE(log().find("took the sending lock again"), std::string::npos) << log();
}

TEST_F(SenderTest, DamagedSpoolFilesAreMovedAsideAndNeverSent) {
    Server smtp;
    configure(smtp.port(), "MinimumGap=0\n");
    // A false result is what lets the test go on, both here and from add below.
    ASSERT_FALSE(Spool(places.spool).prepare());
    SpoolEntry good{
        "Global", "Mirevan", "Alarm", "Lab_3", "12:00:00<br>#0=7_V<br>", "<1.2@example.org>",
        1000,     0,         {}};
    const std::string whole = encodeEntry(good);
    // Five files that are not whole entries: an empty file, a mail that is not in spool form, a
    // cut after 60 bytes, one missing its last 3 bytes, and a .wait file cut before its body
    // value.
    const std::pair<std::string, std::string> damaged[] = {
        {"0000000000000001.mail", ""},
        {"0000000000000002.mail", "From relay@example.org\nSubject: not ours\n\nhello\n"},
        {"0000000000000003.mail", whole.substr(0, 60)},
        {"0000000000000004.mail", whole.substr(0, whole.size() - 3)},
        {"0000000000000005.wait", whole.substr(0, whole.find("#0=7"))},
    };
    for (const auto& [name, content] : damaged) {
        std::ofstream(places.spool / name, std::ios::binary) << content;
    }
    std::string name;
    ASSERT_FALSE(Spool(places.spool).add(good, false, name));
    // The new entry is numbered one past the highest existing file, even though every existing
    // file is damaged.
    EXPECT_EQ(name, "0000000000000006.mail");

    // spoolPending takes the folder that holds the spool, not the spool itself.
    EXPECT_TRUE(spoolPending(places.spool.parent_path()));
    EXPECT_EQ(agent().drain(), 0);
    ASSERT_EQ(smtp.messages().size(), 1u);
    EXPECT_NE(smtp.messages()[0].data.find("\r\n12:00:00\r\n#0=7_V\r\n"), std::string::npos);
    // What was moved aside waits for no one.
    EXPECT_FALSE(spoolPending(places.spool.parent_path()));
    EXPECT_TRUE(spooled().empty());
    // All five damaged files end up under failed, each with its own log line; only the good entry
    // is sent.
    EXPECT_EQ(aside().size(), 5u);
    EXPECT_EQ(count(log(), "not a whole message ("), 5u) << log();
}

TEST_F(SenderTest, ASpoolFolderOthersCanReadIsRefusedAndTheMessageSentDirectly) {
    // Only the first connection is refused, with a temporary 451.
    Server smtp(Server::Options().refusing("451 4.3.0 later", Stage::Rcpt, 1));
    configure(smtp.port());
    fs::create_directories(places.spool);
    ::chmod(places.spool.c_str(), 0755);
    // Without a spool there is nothing to retry from, so the temporary refusal ends this run with
    // status 1.
    EXPECT_EQ(send(alarm(1)), 1);  // once, as there is no spool to retry from
    EXPECT_EQ(send(alarm(2)), 0);
    ASSERT_EQ(smtp.messages().size(), 1u);
    EXPECT_NE(smtp.messages()[0].data.find("#0=2_V"), std::string::npos);
    EXPECT_TRUE(spooled().empty());
    // The refusal is logged once by each of the two agents.
    EXPECT_EQ(count(log(), "the spool is refused: the spool folder " + places.spool.string() +
                               " must belong to this user and be open to no one else"),
              2u)
        << log();
    EXPECT_EQ(count(log(), "sending directly, once"), 2u);
    // The mailbox gets both messages, including the one the server refused.
    EXPECT_EQ(count(readFile(places.mailbox), "\nSubject: Mirevan Alarm"), 2u);
}

TEST_F(SenderTest, NewSettingsThatAreNotNumbersTakeTheirDefaults) {
    const settings::Profile profile("lbxemail.ini");
    struct Case {
        std::string lines;
        long long gap, retry;
        std::size_t notes;
    };
    // Blanks around a number are dropped and 90.6 rounds to 91. Text, an empty value, a negative
    // value and a value too large to hold each fall back to the default with one note.
    const Case cases[] = {
        {"", 60, 3600, 0},
        {"MinimumGap=0\nRetryTime=600\n", 0, 600, 0},
        {"MinimumGap= 30 \nRetryTime=90.6\n", 30, 91, 0},
        {"MinimumGap=soon\nRetryTime=-5\n", 60, 3600, 2},
        {"MinimumGap=\nRetryTime=1e400\n", 60, 3600, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        configure(25, c.lines);
        const SectionSettings s = readSection(profile, "Global");
        EXPECT_EQ(s.minimumGap.count(), c.gap);
        EXPECT_EQ(s.retryTime.count(), c.retry);
        ASSERT_EQ(s.notes.size(), c.notes);
        for (const std::string& n : s.notes) {
            EXPECT_NE(n.find("; the default "), std::string::npos) << n;
        }
    }
    configure(25, "MinimumGap=soon\n");
    Server smtp;
    // A real send must write the note into the log, prefixed with the message kind.
    configure(smtp.port(), "MinimumGap=soon\n");
    EXPECT_EQ(send(alarm(1)), 0);
    EXPECT_NE(log().find("Alarm: MinimumGap=\"soon\" in section [Global] is not a number; the "
                         "default 60 s is taken"),
              std::string::npos)
        << log();
}

TEST_F(SenderTest, TheTestMessageNamesTheSettingAtFault) {
    // Whatever the outcome, the test output is checked not to contain this password.
    const std::string secret = "pw-for-this-test-only";
    const fs::path passwordFile = settings.path() / "smtp-password";
    { std::ofstream(passwordFile) << secret << "\n"; }
    ::chmod(passwordFile.c_str(), 0600);
    struct Case {
        const char* what;
        Server::Options options;
        std::string extra;  // lines of [Global]; "-" for no SmtpServer at all
        std::string expected;
    };
    const Case cases[] = {
        {"all well", Server::Options(), "", "Sent to ops@example.org by 127.0.0.1"},
        {"no server", Server::Options(), "-", "FAILED: SmtpServer: not set"},
        {"no recipient", Server::Options(), "Recipients=\n", "FAILED: Recipients: no address"},
        {"a recipient refused", Server::Options().refusing("550 5.1.1 No such user"), "",
         "FAILED: Recipients: sending by SMTP"},
        {"a password file others can read", Server::Options(),
         "SmtpUser=relay\nPasswordFile=" + passwordFile.string() + ".open\n",
         "FAILED: PasswordFile: "},
        {"a login refused", Server::Options().withStartTls().withLogin("relay", "another password"),
         "SmtpUser=relay\nPasswordFile=" + passwordFile.string() + "\nCaFile=@CA@\n",
         "FAILED: SmtpUser: "},
        {"a server that is down", Server::Options(), "@DOWN@", "; check SmtpServer and SmtpPort"},
    };
    { std::ofstream(passwordFile.string() + ".open") << secret << "\n"; }
    ::chmod((passwordFile.string() + ".open").c_str(), 0644);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server smtp(c.options);
        ASSERT_TRUE(smtp.running());
        std::string extra = c.extra;
        // The four characters @CA@ are replaced by the path of a file holding this server's
        // certificate, so a STARTTLS case can trust the loopback server.
        if (const auto at = extra.find("@CA@"); at != std::string::npos) {
            const fs::path ca = settings.path() / "ca.pem";
            std::ofstream(ca) << smtp.certificatePem();
            extra.replace(at, 4, ca.string());
        }
        // "-" writes a section with no SmtpServer key at all; @DOWN@ points the settings at a
        // loopback port where nothing listens.
        if (extra == "-") {
            settings.write("lbxemail.ini", "[Global]\nSenderID=x\n");
        } else if (extra == "@DOWN@") {
            configure(support::closedLoopbackPort());
        } else {
            // A later key of the same name does not count: put it first.
            settings.write("lbxemail.ini",
                           "[Global]\n" + extra +
                               "SmtpServer=127.0.0.1\nSmtpPort=" + std::to_string(smtp.port()) +
                               "\nRecipients=ops@example.org\n"
                               "From=relay@example.org\nTimeout=20\n");
        }
        std::ostringstream out;
        const int status = agent().test("Global", out);
        // Only the case whose expected text starts with "Sent" may end with status 0.
        EXPECT_EQ(status, c.expected.starts_with("Sent") ? 0 : 1) << out.str();
        EXPECT_NE(out.str().find(c.expected), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("Settings: section [Global] of "), std::string::npos);
        EXPECT_EQ(out.str().find(secret), std::string::npos);
        // Tried once, never left in the spool.
        EXPECT_TRUE(spooled().empty());
        EXPECT_EQ(elapsed(), 0s);
    }
}

TEST_F(SenderTest, TheTestMessageLeavesWaitingMessagesToAnotherAgent) {
    // The test message meets one temporary refusal and is not retried.
    Server smtp(Server::Options().refusing("451 4.3.0 later", Stage::Rcpt, 1));
    configure(smtp.port(), "MinimumGap=0\n");
    ASSERT_FALSE(Spool(places.spool).prepare());
    std::string name;
    ASSERT_FALSE(Spool(places.spool)
                     .add({"Global",
                           "Mirevan",
                           "Alarm",
                           "Lab_3",
                           "12:00:00<br>#0=7_V<br>",
                           "<1.2@example.org>",
                           1000,
                           0,
                           {}},
                          false, name));
    std::ostringstream out;
    // The test message reports the temporary failure and the one queued message, and asks for a
    // drainer instead of sending the queued message itself.
    EXPECT_EQ(agent().test("Global", out), 1) << out.str();
    EXPECT_NE(out.str().find("a temporary failure"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("1 other message(s) wait in it"), std::string::npos);
    EXPECT_EQ(drainersStarted, 1);
    // The spool still holds exactly the entry added above: the test message itself was not
    // spooled.
    EXPECT_EQ(spooled(), std::vector<std::string>{name});
}

}  // namespace
}  // namespace emailagent
