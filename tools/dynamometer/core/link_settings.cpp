/*
 * Converts the serial link's settings between the settings file, memory and the bytes sent to the
 * port. In the file a CR LF pair is written as kFileLineBreak and a lone CR or LF as its escape;
 * in memory lines end in CR LF; applyEscapes turns the escapes into real control characters just
 * before sending. Numeric settings stay text and are only turned into whole, clamped numbers when
 * the port is opened.
 */
#include "tools/dynamometer/core/link_settings.h"

#include <cmath>
#include <limits>

#include "common/settings/values.h"
#include "tools/dynamometer/core/link_texts.h"

namespace dynamometer {

namespace {

// Scans left to right and resumes after each replacement, so inserted text is never rescanned;
// e.g. "a\r\nb\r\n" with CR LF replaced by "|" gives "a|b|".
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
}

// Not a number gives 0; beyond plus or minus `limit` it is clamped; otherwise truncated toward
// zero, so 12.9 gives 12 and -3.7 gives -3.
long long clampedWhole(std::string_view text, long long limit) {
    const double v = std::trunc(settings::toNumber(text));
    if (std::isnan(v)) {
        return 0;
    }
    if (v > static_cast<double>(limit)) {
        return limit;
    }
    if (v < -static_cast<double>(limit)) {
        return -limit;
    }
    return static_cast<long long>(v);
}

}  // namespace

std::string fromFileText(std::string_view text) {
    return replaceAll(text, text::kFileLineBreak, "\r\n");
}

// CR LF pairs are replaced first; otherwise each pair would become a CR escape and an LF escape.
std::string toFileText(std::string_view text) {
    // A lone CR or LF cannot stand in a settings line; its escape sends the
    // same character when the port is started.
    return replaceAll(
        replaceAll(replaceAll(text, "\r\n", text::kFileLineBreak), "\r", text::kCrEscape), "\n",
        text::kLfEscape);
}

std::string applyEscapes(std::string_view text) {
    return replaceAll(replaceAll(text, text::kCrEscape, "\r"), text::kLfEscape, "\n");
}

// Empty text gives no lines; a trailing CR LF gives a final empty line, e.g. "A\r\nB\r\n" gives
// "A", "B" and "".
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) {
        return lines;
    }
    while (true) {
        const std::size_t hit = text.find("\r\n");
        lines.emplace_back(text.substr(0, hit));
        if (hit == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(hit + 2);
    }
}

long long intervalSetting(std::string_view text) {
    // A timer takes a 32-bit count of milliseconds.
    return clampedWhole(text, std::numeric_limits<std::int32_t>::max());
}

// The sign only chooses character mode in open(); the period is the magnitude, with 0 raised to 1
// ms, e.g. -50 gives 50 ms.
std::chrono::milliseconds pollingPeriod(long long interval) {
    const long long magnitude = interval < 0 ? -interval : interval;
    return std::chrono::milliseconds(magnitude == 0 ? 1 : magnitude);
}

// Port text that is not a number gives 0.
int portNumber(std::string_view com) {
    return static_cast<int>(clampedWhole(com, std::numeric_limits<std::int32_t>::max()));
}

LinkSettings readLinkSettings(const settings::Profile& profile, std::string_view section) {
    LinkSettings s;
    s.com = profile.get(section, text::kCom, text::kDefaultCom);
    s.baud = profile.get(section, text::kBaud, text::kDefaultBaud);
    // Only file line breaks are undone here; the CR and LF escapes stay until applyEscapes runs in
    // Link::open.
    s.init = fromFileText(profile.get(section, text::kDynoInit, text::kDefaultInit));
    s.read = fromFileText(profile.get(section, text::kDynoRead, text::kDefaultRead));
    s.interval = profile.get(section, text::kDynoInterval, text::kDefaultInterval);
    // Any value toNumber turns into something other than 0 means left positive.
    s.leftPositive = settings::toNumber(profile.get(section, text::kLprm, text::kDefaultLprm)) != 0;
    return s;
}

void writeLinkSettings(const recording::SettingPut& put, const LinkSettings& s) {
    put(std::string(text::kCom), s.com);
    put(std::string(text::kBaud), s.baud);
    put(std::string(text::kDynoInit), toFileText(s.init));
    put(std::string(text::kDynoRead), toFileText(s.read));
    put(std::string(text::kDynoInterval), s.interval);
    put(std::string(text::kLprm), settings::checkText(s.leftPositive));
}

}  // namespace dynamometer
