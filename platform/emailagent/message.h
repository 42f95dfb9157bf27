#pragma once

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

/// The whole message in Internet message format with CR LF line ends:
/// Date, From, To (left out without recipients), Subject, MIME headers, a
/// blank line and the body lines.
/// `date` is an RFC 5322 date text.
std::string internetMessage(const Request& request, std::string_view from,
                            const std::vector<std::string>& to, std::string_view date);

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
