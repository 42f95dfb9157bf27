/*
 * Turns the parsed command line into mail text: `parseRequest` splits the arguments into a
 * `Request`, `subjectOf`, `displayName`, `messageId` and the date functions build header values,
 * and `internetMessage` assembles headers and body with CR LF ends. `mboxEntry` rewrites that
 * message for the mailbox file, and `mergedBody` makes the body that stands for several alarms.
 * `headerText` is the one gate through which every header value passes, so no value can break a
 * header line. Nothing here touches files, the network or shared state.
 */
#include "platform/emailagent/message.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace emailagent {

namespace {

constexpr std::string_view kBreak = "<br>";

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Standard base64 with "=" padding, e.g. "Ma" gives v = 0x4D6100 and "TWE=", while "M" alone gives
// "TQ==".
std::string base64(std::string_view in) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Whole groups of three bytes; the `i + 2 < size` test leaves a tail of one or two bytes for
    // the block below.
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                           (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        const bool two = i + 1 < in.size();
        if (two) {
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        }
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += two ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Only blanks and tabs are trimmed; an all-blank or empty text gives "".
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// Example: the arguments "S", "P", "Alarm", "ward@lab@12:00", "x<br>a@b" join to "ward@lab@12:00
// x<br>a@b"; the last "@" before "<br>" gives sender "ward@lab" and body "12:00 x<br>a@b".
bool parseRequest(std::span<const std::string> args, Request& request, std::string& why) {
    if (args.size() < 3) {
        why = "expected: section product kind [sender@]body";
        return false;
    }
    // Resets every field, `note` included, so a reused `Request` keeps nothing from an earlier
    // call.
    request = Request{};
    request.section = args[0];
    request.product = args[1];
    request.kind = args[2];
    std::string rest;
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (i > 3) {
            rest.push_back(' ');
        }
        rest += args[i];
    }
    // With no "<br>", find gives npos and min turns it into the whole length, so the search covers
    // all of `rest`.
    const std::size_t lineEnd = std::min(rest.find(kBreak), rest.size());
    const std::size_t at = std::string_view(rest).substr(0, lineEnd).rfind('@');
    if (at == std::string::npos) {
        request.body = std::move(rest);
    } else {
        request.sender = rest.substr(0, at);
        request.body = rest.substr(at + 1);
    }
    return true;
}

// "a<br>b<br>" gives "a", "b"; an empty body gives one empty line, and "<br>" alone gives one
// empty line too, since the result never shrinks below one line.
std::vector<std::string> bodyLines(std::string_view body) {
    std::vector<std::string> lines;
    while (true) {
        const std::size_t p = body.find(kBreak);
        if (p == std::string_view::npos) {
            lines.emplace_back(body);
            break;
        }
        lines.emplace_back(body.substr(0, p));
        body.remove_prefix(p + kBreak.size());
    }
    // A body that ends with a break has no text after it.
    if (lines.size() > 1 && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

std::string subjectOf(const Request& request) {
    std::string subject = request.product + " " + request.kind;
    // The replacement runs before the sender and note are added, so "Alarm_High" reads "Alarm
    // High" while a sender id such as "Lab_3" keeps its "_".
    std::replace(subject.begin(), subject.end(), '_', ' ');
    if (!request.sender.empty()) {
        subject += " from " + request.sender;
    }
    if (!request.note.empty()) {
        subject += " (" + request.note + ")";
    }
    return subject;
}

// Every byte below 0x20 and DEL becomes a blank first; then any byte of 0x80 or more makes the
// whole value one encoded word, however long it is.
std::string headerText(std::string_view value) {
    std::string clean(value);
    for (char& c : clean) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    if (isAscii(clean)) {
        return clean;
    }
    return "=?UTF-8?B?" + base64(clean) + "?=";
}

namespace {

// The characters of an atom besides letters and digits.
bool atext(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool dotAtom(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string_view::npos) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || atext(c); });
}

}  // namespace

// The ASCII test on `senderId` gives the same answer as on `clean`, as `headerText` changes only
// control characters, which are ASCII.
std::string displayName(std::string_view senderId) {
    const std::string clean = headerText(senderId);
    if (!isAscii(senderId)) {
        return clean;  // an encoded word, a phrase on its own
    }
    // Words of atext separated by single blanks stand as they are.
    bool phrase = !clean.empty() && clean.front() != ' ' && clean.back() != ' ' &&
                  clean.find("  ") == std::string::npos;
    for (const char c : clean) {
        phrase = phrase && (c == ' ' || atext(c));
    }
    if (phrase) {
        return clean;
    }
    std::string quoted = "\"";
    for (const char c : clean) {
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    return quoted + "\"";
}

std::string messageId(std::string_view unique, std::string_view from) {
    const std::size_t at = from.rfind('@');
    const std::string_view domain = at == std::string_view::npos ? "" : from.substr(at + 1);
    return "<" + std::string(unique) + "@" +
           std::string(dotAtom(domain) ? domain : std::string_view("localhost")) + ">";
}

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The reentrant POSIX forms fill the caller's `tm`, so no static buffer is shared between calls.
std::tm calendar(std::int64_t unixSeconds, bool local) {
    const auto t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (local) {
        localtime_r(&t, &tm);
    } else {
        gmtime_r(&t, &tm);
    }
    return tm;
}

// Meant for fields of 0 to 99: 7 gives "07", 42 gives "42".
std::string twoDigits(int v) {
    return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
}

std::string clockText(const std::tm& tm) {
    return twoDigits(tm.tm_hour) + ":" + twoDigits(tm.tm_min) + ":" + twoDigits(tm.tm_sec);
}

}  // namespace

// The day of the month has no leading zero here ("5"), and the zone is always written "+0000"
// since the fields are UTC.
std::string rfcDate(std::int64_t unixSeconds) {
    const std::tm tm = calendar(unixSeconds, false);
    return std::string(kDays[tm.tm_wday]) + ", " + std::to_string(tm.tm_mday) + " " +
           kMonths[tm.tm_mon] + " " + std::to_string(tm.tm_year + 1900) + " " + clockText(tm) +
           " +0000";
}

std::string asctimeDate(std::int64_t unixSeconds) {
    const std::tm tm = calendar(unixSeconds, false);
    // The mbox form pads a one-digit day with a blank, so day 5 reads " 5".
    const std::string day = (tm.tm_mday < 10 ? " " : "") + std::to_string(tm.tm_mday);
    return std::string(kDays[tm.tm_wday]) + " " + kMonths[tm.tm_mon] + " " + day + " " +
           clockText(tm) + " " + std::to_string(tm.tm_year + 1900);
}

std::string localDateTime(std::int64_t unixSeconds) {
    const std::tm tm = calendar(unixSeconds, true);
    return std::to_string(tm.tm_year + 1900) + "-" + twoDigits(tm.tm_mon + 1) + "-" +
           twoDigits(tm.tm_mday) + " " + clockText(tm);
}

// With three alarms and gap 60 the body opens "3 alarms within 60 s ...", then "--- 1 of 3, <local
// time> ---" and the first body; a blank line separates each alarm from the one before.
std::string mergedBody(const std::vector<Merged>& alarms, std::int64_t gapSeconds) {
    std::string body = std::to_string(alarms.size()) + " alarms within " +
                       std::to_string(gapSeconds) +
                       " s of the one before them (MinimumGap), oldest first:<br>";
    std::size_t n = 0;
    for (const Merged& a : alarms) {
        body += "<br>--- " + std::to_string(++n) + " of " + std::to_string(alarms.size()) + ", " +
                localDateTime(a.arrived) + " ---<br>" + a.body;
        // Each alarm ends in exactly one break, so a body the tool already ended with "<br>" does
        // not gain an empty line.
        if (!a.body.ends_with(std::string(kBreak))) {
            body += kBreak;
        }
    }
    return body;
}

std::string internetMessage(const Request& request, std::string_view from,
                            const std::vector<std::string>& to, std::string_view date,
                            std::string_view id) {
    std::string m;
    m += "Date: " + std::string(date) + "\r\n";
    m += "From: ";
    if (!request.sender.empty()) {
        m += displayName(request.sender) + " ";
    }
    m += "<" + headerText(from) + ">\r\n";
    if (!to.empty()) {
        // One address a line after the first, so long lists stay within
        // the line length mail programs expect.
        m += "To: ";
        for (std::size_t i = 0; i < to.size(); ++i) {
            // The second address on starts a folded line, CR LF and a blank, which continues the
            // To header.
            m += (i ? ",\r\n <" : "<") + headerText(to[i]) + ">";
        }
        m += "\r\n";
    }
    m += "Subject: " + headerText(subjectOf(request)) + "\r\n";
    m += "Message-ID: " + headerText(id) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: 8bit\r\n";
    m += "X-Lumbex-Kind: " + headerText(request.kind) + "\r\n";
    m += "\r\n";
    for (const std::string& line : bodyLines(request.body)) {
        // A line break inside an argument stays a line break.
        std::string l = line;
        std::string fixed;
        // Lone LF and lone CR each become CR LF; a CR LF pair passes unchanged, as the CR is kept
        // for its following LF and that LF is kept for its preceding CR.
        for (std::size_t i = 0; i < l.size(); ++i) {
            if (l[i] == '\n' && (i == 0 || l[i - 1] != '\r')) {
                fixed += "\r\n";
            } else if (l[i] == '\r' && (i + 1 >= l.size() || l[i + 1] != '\n')) {
                fixed += "\r\n";
            } else {
                fixed += l[i];
            }
        }
        m += fixed + "\r\n";
    }
    return m;
}

// An empty `envelope` is written as "MAILER-DAEMON", so the separator line always has its sender
// word.
std::string mboxEntry(std::string_view message, std::string_view envelope,
                      std::string_view asctimeDate) {
    std::string out = "From " + std::string(envelope.empty() ? "MAILER-DAEMON" : envelope) + " " +
                      std::string(asctimeDate) + "\n";
    std::size_t pos = 0;
    while (pos < message.size()) {
        std::size_t end = message.find('\n', pos);
        if (end == std::string_view::npos) {
            end = message.size();
        }
        std::string_view line = message.substr(pos, end - pos);
        // CR is dropped at each line end, so the mailbox gets LF ends; a final CR LF of the
        // message ends the loop without an extra empty line.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Lines "From x", ">From x" and ">>From x" each gain one ">"; a line made only of ">" has
        // no text after them and stays as it is.
        const std::size_t quotes = line.find_first_not_of('>');
        if (quotes != std::string_view::npos && line.substr(quotes).starts_with("From ")) {
            out.push_back('>');
        }
        out.append(line);
        out.push_back('\n');
        pos = end + 1;
    }
    // The blank line separates this entry from the next "From " line.
    out.push_back('\n');
    return out;
}

std::vector<std::string> addressList(std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // The `<=` lets the last piece after the final separator be read; "a@x, b@y;;c@z " gives three
    // addresses, and the empty piece between ";;" is dropped.
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(",;", pos), text.size());
        std::string a = trim(text.substr(pos, end - pos));
        if (!a.empty()) {
            out.push_back(std::move(a));
        }
        pos = end + 1;
    }
    return out;
}

// Only the characters are checked, not their arrangement: "[::1]" and "mail.site" pass, "[]" and
// "" do not.
bool validHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    if (host.front() == '[') {
        return host.size() > 2 && host.back() == ']' &&
               std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
                   return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
               });
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
    });
}

}  // namespace emailagent
