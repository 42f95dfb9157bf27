/*
 * Builds the plain-text command lines and message bodies that are handed to the e-mail agent.
 * Clock time is first turned into a LocalTime. The time, date, sender and channel-value helpers
 * each produce one piece of text. Channel readings become "#c=value_unit<br>" lines, and the alarm
 * and keep-alive bodies embed those lines after a shared heading. commandLine joins the program
 * name, fixed words, message kind, sender part and body into the final line.
 */
#include "tools/relaydrive/core/messages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "common/expr/number_text.h"

namespace relaydrive::mail {

namespace {

// Writes the last two decimal digits of v, so 7 gives "07" and 123 gives "23".
void appendTwo(std::string& out, int v) {
    out.push_back(static_cast<char>('0' + (v / 10) % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

void spacesToUnderscores(std::string& text) {
    std::replace(text.begin(), text.end(), ' ', '_');
}

// A '.' is the only mark changed, so the agent sees the local decimal mark. valueText runs this
// last, which means a '.' it appends is changed too.
void useDecimalMark(std::string& text, char mark) {
    if (mark != '.') {
        std::replace(text.begin(), text.end(), '.', mark);
    }
}

// The decimals of a channel line's pattern: by e, the integer part (rounded
// down) of log10 of the range's larger end.
int patternDecimals(double upper, double lower) {
    // For example, upper 250 and lower 0 give m 250 and e 2, so 3 decimals. A lower end of -0.05
    // with upper 0 gives e -2, so 9 decimals. Any m of 10000 or more gives 0.
    const double m = std::max(std::fabs(upper), std::fabs(lower));
    if (!(m > 0) || !std::isfinite(m)) {
        return 5;  // no magnitude to go by: as for a range of 1
    }
    const int e = static_cast<int>(std::floor(std::log10(m)));
    if (e < 0) {
        return 7 - e;
    }
    if (e <= 3) {
        return 5 - e;
    }
    return 0;
}

}  // namespace

// When localtime_r fails, every field of the result is 0.
LocalTime localTime(clk::Clock::WallTime when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        return {};
    }
    // struct tm counts years from 1900 and months from 0, so both are shifted here.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string timeText(const LocalTime& t) {
    std::string out;
    appendTwo(out, t.hour);
    out.push_back(':');
    appendTwo(out, t.minute);
    out.push_back(':');
    appendTwo(out, t.second);
    return out;
}

std::string dateText(const LocalTime& t) {
    std::string out;
    appendTwo(out, t.month);
    out.push_back('-');
    appendTwo(out, t.day);
    out.push_back('-');
    char year[8];
    const auto r = std::to_chars(year, year + sizeof year, t.year);
    const std::string_view digits(year, static_cast<std::size_t>(r.ptr - year));
    // Pads the year to four digits, so 987 becomes "0987".
    out.append(4 > digits.size() ? 4 - digits.size() : 0, '0');
    out.append(digits);
    return out;
}

std::string senderPart(std::string_view senderId) {
    if (senderId.empty()) {
        return " ";
    }
    std::string part = " ";
    part.append(senderId);
    // Starts after the leading space so that space stays as the separator. For example, "Lab 2"
    // becomes " Lab_2@".
    std::replace(part.begin() + 1, part.end(), ' ', '_');
    part.push_back('@');
    return part;
}

std::string valueText(double value, double upper, double lower, char decimalMark) {
    std::string text = expr::generalText(value);
    // Text of 5 characters or fewer is used as it is. For example, 3.14159265 on a 0 to 10 range
    // has e 1, so 4 decimals and "3.1416". With mark ',' it becomes "3,1416".
    if (text.size() > 5 && std::isfinite(value)) {
        const int decimals = patternDecimals(upper, lower);
        char buffer[400];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value,
                                     std::chars_format::fixed, decimals);
        if (r.ec == std::errc()) {
            text.assign(buffer, r.ptr);
            if (decimals == 0) {
                text.push_back('.');  // the pattern "0." keeps its mark
            }
        }
    }
    useDecimalMark(text, decimalMark);
    return text;
}

// The index c is the entry's position in the span. Channel 0 with unit "V" gives
// "#0=<value>_V<br>".
std::string channelLines(std::span<const ChannelReading> channels, char decimalMark) {
    std::string out;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const ChannelReading& ch = channels[c];
        out.push_back('#');
        out.append(std::to_string(c));
        out.push_back('=');
        out.append(valueText(ch.value, ch.upper, ch.lower, decimalMark));
        out.push_back('_');
        out.append(ch.unit);
        out.append(kBreak);
    }
    return out;
}

namespace {

// Produces the time, a break, "KV" plus the model, "#" plus the station, and a trailing break. The
// alarm and keep-alive bodies both start with it.
std::string heading(const LocalTime& t, std::int32_t model, std::string_view station) {
    std::string out = timeText(t);
    out.append(kBreak);
    out.append("KV");
    out.append(std::to_string(model));
    out.push_back('#');
    out.append(station);
    out.append(kBreak);
    return out;
}

}  // namespace

std::string alarmBody(const LocalTime& t, std::int32_t model, std::string_view station,
                      std::string_view equation, std::string_view lines) {
    std::string body = heading(t, model, station);
    body.append(equation);
    body.append(kBreak);
    body.append(kBreak);
    body.append(lines);
    // This runs after the channel lines are appended, so spaces in units and values become '_' as
    // well.
    spacesToUnderscores(body);
    return body;
}

std::string keepAliveBody(const LocalTime& t, std::int32_t model, std::string_view station,
                          std::string_view lines) {
    std::string body = heading(t, model, station);
    body.append(lines);
    return body;
}

std::string exitBody(const LocalTime& t, std::string_view station, std::int32_t model) {
    // The date and time are joined with no separator, as in "mm-dd-yyyyhh:mm:ss".
    std::string body = dateText(t);
    body.append(timeText(t));
    body.append(kBreak);
    body.append("Lumbex ID=");
    body.append(station);
    body.append(kBreak);
    body.append("Devce=");
    body.append(std::to_string(model));
    body.append(kBreak);
    spacesToUnderscores(body);
    return body;
}

std::string commandLine(std::string_view kind, std::string_view senderPart, std::string_view body) {
    std::string line(kAgentProgram);
    line.push_back(' ');
    line.append(kSection);
    line.push_back(' ');
    line.append(kProduct);
    line.push_back(' ');
    line.append(kind);
    // senderPart brings its own leading space, so the kind is followed by one space when there is
    // no sender.
    line.append(senderPart);
    line.append(body);
    return line;
}

}  // namespace relaydrive::mail
