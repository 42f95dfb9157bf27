#include "tools/dynamometer/core/reply_parser.h"

#include <cmath>

#include "common/settings/values.h"

namespace dynamometer {

namespace {

// The number at the start of `text` (leading blanks skipped, trailing
// characters ignored); nothing when there is none or it does not fit a
// double. A field without digits is no reading of 0: the controller sent
// noise, and recording 0 for it would be a made-up value.
bool leadingNumber(std::string_view text, double& out) {
    const std::optional<double> v = settings::leadingNumber(text);
    if (!v || !std::isfinite(*v)) {
        return false;
    }
    out = *v;
    return true;
}

}  // namespace

void ReplyParser::keepTail(std::string_view tail) {
    if (tail.size() > kRemainderLimit) {
        tail.remove_prefix(tail.size() - kRemainderLimit);
    }
    remainder_.assign(tail);
}

const Collection& ReplyParser::carryLast() {
    out_.readings.assign(1, last_);
    out_.stale = true;
    return out_;
}

void ReplyParser::parsePart(std::string_view part, bool leftPositive) {
    Reading r = last_;
    double v = 0;
    const std::size_t t = part.find('T');
    if (t != std::string_view::npos && leadingNumber(part.substr(t + 1), v)) {
        const char negating = leftPositive ? 'R' : 'L';
        r.torque = part.find(negating) != std::string_view::npos ? -v : v;
        last_.torque = r.torque;
    } else {
        // The torque carried is already signed: it is not negated again.
        out_.stale = true;
    }
    if (!part.empty() && part.front() == 'S' && leadingNumber(part.substr(1), v)) {
        r.speed = v;
        last_.speed = v;
    } else {
        out_.stale = true;
    }
    out_.readings.push_back(r);
}

const Collection& ReplyParser::collect(std::string_view received, bool leftPositive) {
    out_.readings.clear();
    out_.stale = false;
    text_.assign(remainder_);
    text_.append(received);
    const std::string_view text(text_);

    const std::size_t cr = text.rfind('\r');
    if (cr == std::string_view::npos) {
        keepTail(text);
        return carryLast();
    }
    // What follows the CR and the character after it (the LF) waits.
    keepTail(cr + 2 <= text.size() ? text.substr(cr + 2) : std::string_view());

    std::string_view lines = text.substr(0, cr);
    const std::size_t s = lines.find('S');
    if (s == std::string_view::npos) {
        // Complete lines, but none from the controller: nothing new. This
        // counts towards "Dyno error!" like any block without a reading, so
        // a controller that only sends noise is noticed.
        return carryLast();
    }
    lines.remove_prefix(s);

    // Parts end at "," or at CR LF.
    std::size_t begin = 0;
    while (true) {
        std::size_t end = begin;
        std::size_t next = std::string_view::npos;
        for (; end < lines.size(); ++end) {
            if (lines[end] == ',') {
                next = end + 1;
                break;
            }
            if (lines[end] == '\r' && end + 1 < lines.size() && lines[end + 1] == '\n') {
                next = end + 2;
                break;
            }
        }
        if (out_.readings.size() == kMaxReadings) {
            out_.stale = true;  // more parts than are taken
            break;
        }
        parsePart(lines.substr(begin, end - begin), leftPositive);
        if (next == std::string_view::npos) {
            break;
        }
        begin = next;
    }
    return out_;
}

}  // namespace dynamometer
