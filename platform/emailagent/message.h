#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// The e-mail agent's reading of its command line and the message it makes
/// of it. Plain C++, no I/O.
namespace emailagent {

/// The command line as the tools build it, split at single blanks:
/// section, product word, message kind, then the sender part glued to the
/// body (sender id + "@" + body, or the body alone).
struct Request {
    std::string section;  ///< the section of "lbxemail.ini" to send by
    std::string product;
    std::string kind;
    std::string sender;  ///< the sender id; empty when none came
    std::string body;    ///< as written, "<br>" marking the line breaks
    /// Added to the subject in brackets ("199 alarms"); empty for a message
    /// as the tool sent it.
    std::string note;
};

/// Reads the arguments after the program name; false (with `why`) when the
/// three words are missing.
///
/// The arguments after the kind are joined with single blanks, which gives
/// back the text the tool split. Its first line (up to the first "<br>", or
/// all of it) holds the sender id glued to the body by "@": the sender id is
/// everything before the last "@" of that line, the body everything after.
/// A first line without "@" is all body. A sender id may itself hold "@"
/// ("lab@example.org"); a body may hold "@" anywhere after its first line
/// break. The tools' bodies begin with the time or date, so their first line
/// never holds one.
bool parseRequest(std::span<const std::string> args, Request& request, std::string& why);

/// The body's lines: "<br>" becomes a line break; other text stays as it is.
std::vector<std::string> bodyLines(std::string_view body);

/// What a message is called: product and kind ("_" shown as a blank), and
/// the sender id when there is one.
std::string subjectOf(const Request& request);

/// A header value safe to write: line breaks and other control characters
/// become blanks; text beyond ASCII is written as one RFC 2047 encoded word.
std::string headerText(std::string_view value);

/// The sender id as the display name of a From header: as it stands when
/// it is a phrase of atoms ("Lab_3"), a quoted string when it holds other
/// characters ("\"lab@example.org\""), an encoded word beyond ASCII.
std::string displayName(std::string_view senderId);

/// A Message-ID, angle brackets included: `unique` (letters, digits and
/// dots) on the left, the domain of `from` on the right (or "localhost"
/// when it has none that may stand there).
std::string messageId(std::string_view unique, std::string_view from);

/// Calendar times as mail writes them, in English whatever the locale:
/// RFC 5322 ("Mon, 14 Dec 2026 21:30:05 +0000", UTC) and the mbox
/// separator's ("Mon Dec 14 21:30:05 2026", UTC).
std::string rfcDate(std::int64_t unixSeconds);
std::string asctimeDate(std::int64_t unixSeconds);
/// "2026-12-14 22:30:05" in the local time zone, for people.
std::string localDateTime(std::int64_t unixSeconds);

/// The whole message in Internet message format with CR LF line ends:
/// Date, From, To (left out without recipients), Subject, Message-ID, MIME
/// headers, a blank line and the body lines.
/// `date` is an RFC 5322 date text, `id` a Message-ID.
std::string internetMessage(const Request& request, std::string_view from,
                            const std::vector<std::string>& to, std::string_view date,
                            std::string_view id);

/// One alarm of several sent as one message.
struct Merged {
    std::int64_t arrived = 0;  ///< unix seconds
    std::string body;          ///< as the tool wrote it
};
/// The body of one message listing `alarms` in order, each under the local
/// date and time it came at ("<br>" line breaks).
std::string mergedBody(const std::vector<Merged>& alarms, std::int64_t gapSeconds);

/// The message as one mbox entry: a "From " separator line with `envelope`
/// and `asctimeDate`, the message with LF line ends, lines that begin with
/// ">"s and "From " quoted by one more ">", and a blank line at the end.
std::string mboxEntry(std::string_view message, std::string_view envelope,
                      std::string_view asctimeDate);

/// A list of addresses separated by "," or ";", blanks around each removed.
std::vector<std::string> addressList(std::string_view text);

/// Whether `host` may be put into a server address: a host name or IPv4
/// address (letters, digits, "." and "-"), or an IPv6 address in brackets.
bool validHost(std::string_view host);

}  // namespace emailagent
