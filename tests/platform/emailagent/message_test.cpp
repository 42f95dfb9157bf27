// The agent's reading of its command line and the message it makes: the
// sender id told from the body, line breaks, headers and mbox quoting.

#include "platform/emailagent/message.h"

#include <gtest/gtest.h>

#include "common/launcher/launcher.h"

namespace emailagent {
namespace {

TEST(AgentMessageTest, SenderIdAndBody) {
    struct Case {
        std::string afterKind;  // what follows "Global Mirevan Alarm" (sender part + body)
        std::string sender;
        std::string body;
    };
    const std::vector<Case> cases = {
        // No sender: the sender part is a single blank.
        {" 12:00:00<br>KV600#Oven<br>#0>1", "", "12:00:00<br>KV600#Oven<br>#0>1"},
        {" Lab_3@12:00:00<br>x", "Lab_3", "12:00:00<br>x"},
        // A sender id that is itself an address.
        {" lab@example.org@12:00:00<br>x", "lab@example.org", "12:00:00<br>x"},
        // "@" in the body after its first line: station, equation, units.
        {" 12:00:00<br>KV600#st@tion<br>a@b", "", "12:00:00<br>KV600#st@tion<br>a@b"},
        {" id@12:00:00<br>KV600#st@tion<br>a@b", "id", "12:00:00<br>KV600#st@tion<br>a@b"},
        // Blanks (a keep-alive with units holding blanks, two in a row).
        {" id@12:00:00<br>#0=1_deg C<br>#1=2_bar  g<br>", "id",
         "12:00:00<br>#0=1_deg C<br>#1=2_bar  g<br>"},
        // Shell characters, quotes and text beyond ASCII arrive as written.
        {" 01-02-202612:00:00<br>Lumbex_ID=$(rm -rf ~);'\"`|&<br>Grüße_°C", "",
         "01-02-202612:00:00<br>Lumbex_ID=$(rm -rf ~);'\"`|&<br>Grüße_°C"},
        // An empty body.
        {" ", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.afterKind);
        std::vector<std::string> args = launch::splitAtSpaces("Global Mirevan Alarm" + c.afterKind);
        Request r;
        std::string why;
        ASSERT_TRUE(parseRequest(args, r, why));
        EXPECT_EQ(r.section, "Global");
        EXPECT_EQ(r.product, "Mirevan");
        EXPECT_EQ(r.kind, "Alarm");
        EXPECT_EQ(r.sender, c.sender);
        EXPECT_EQ(r.body, c.body);
    }
    Request r;
    std::string why;
    const std::vector<std::string> tooFew = {"Global", "Mirevan"};
    EXPECT_FALSE(parseRequest(tooFew, r, why));
    EXPECT_FALSE(why.empty());
}

TEST(AgentMessageTest, LinesHeadersAndMessage) {
    EXPECT_EQ(bodyLines("a<br>b<br><br>c<br>"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(bodyLines("plain"), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(headerText("ok\r\nBcc: x"), "ok  Bcc: x");  // no header can be slipped in
    EXPECT_EQ(headerText("Grüße"), "=?UTF-8?B?R3LDvMOfZQ==?=");

    Request r{"Global", "Mirevan", "Lumbex_Exits", "Lab 3", "line 1<br>.<br>From here", {}};
    EXPECT_EQ(subjectOf(r), "Mirevan Lumbex Exits from Lab 3");
    const std::string m = internetMessage(
        r, "relay@example.org", {"a@example.org", "b@example.org"}, "DATE", "<1.2@example.org>");
    EXPECT_EQ(m,
              "Date: DATE\r\n"
              "From: Lab 3 <relay@example.org>\r\n"
              "To: <a@example.org>,\r\n <b@example.org>\r\n"
              "Subject: Mirevan Lumbex Exits from Lab 3\r\n"
              "Message-ID: <1.2@example.org>\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: 8bit\r\n"
              "X-Lumbex-Kind: Lumbex_Exits\r\n"
              "\r\n"
              "line 1\r\n"
              ".\r\n"
              "From here\r\n");
    EXPECT_EQ(internetMessage(r, "relay@example.org", {}, "DATE", "<1@x>").find("To:"),
              std::string::npos);
    r.note = "3 alarms";
    EXPECT_EQ(subjectOf(r), "Mirevan Lumbex Exits from Lab 3 (3 alarms)");
    // mboxrd: "From " lines (also quoted ones) get one more ">".
    EXPECT_EQ(
        mboxEntry("A: b\r\n\r\nFrom x\r\n>From y\r\nok\r\n", "me@x", "Thu Jan  1 00:00:00 2026"),
        "From me@x Thu Jan  1 00:00:00 2026\nA: b\n\n>From x\n>>From y\nok\n\n");
}

TEST(AgentMessageTest, DisplayNamesMessageIdsAndDates) {
    const std::pair<const char*, const char*> names[] = {
        {"Lab_3", "Lab_3"},
        {"Pump room", "Pump room"},
        {"lab@example.org", "\"lab@example.org\""},
        {"Oven (left)", "\"Oven (left)\""},
        {"a \"b\" c\\d", "\"a \\\"b\\\" c\\\\d\""},
        {" padded", "\" padded\""},
        {"Grüße", "=?UTF-8?B?R3LDvMOfZQ==?="},
    };
    for (const auto& [id, shown] : names) {
        EXPECT_EQ(displayName(id), shown) << id;
    }
    EXPECT_EQ(messageId("1.2.ab", "relay@mail.example.org"), "<1.2.ab@mail.example.org>");
    EXPECT_EQ(messageId("1", "relay"), "<1@localhost>");
    EXPECT_EQ(messageId("1", "relay@[127.0.0.1]"), "<1@localhost>");
    EXPECT_EQ(rfcDate(1765747805), "Sun, 14 Dec 2025 21:30:05 +0000");
    EXPECT_EQ(asctimeDate(1765747805), "Sun Dec 14 21:30:05 2025");
    EXPECT_EQ(asctimeDate(1767225600), "Thu Jan  1 00:00:00 2026");
}

TEST(AgentMessageTest, AddressesAndHosts) {
    EXPECT_EQ(addressList(" a@x , b@y;c@z;; "), (std::vector<std::string>{"a@x", "b@y", "c@z"}));
    EXPECT_TRUE(addressList("").empty());
    for (const char* ok : {"127.0.0.1", "mail.example.org", "[::1]", "smtp-2"}) {
        EXPECT_TRUE(validHost(ok)) << ok;
    }
    for (const char* bad : {"", "a/b", "user@host", "host:25", "a b", "[::1"}) {
        EXPECT_FALSE(validHost(bad)) << bad;
    }
}

}  // namespace
}  // namespace emailagent
