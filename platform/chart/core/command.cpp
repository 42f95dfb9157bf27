/*
 * Parses command text into a Command: "t" or "s" alone, or "A" with comma-separated fields read
 * five at a time into auxiliary lines, through helpers that trim blanks and read one field as a
 * colour or a finite number.
 */
#include "platform/chart/core/command.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace scope {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

chart::Colour readColour(std::string_view field) {
    field = trim(field);
    // from_chars does not take a leading '+', so it is skipped here.
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc{}) {
        return 0;
    }
    // Characters after the digits are ignored; a negative value keeps its low 24 bits, so -1 reads
    // as 0xFFFFFF.
    return static_cast<chart::Colour>(static_cast<std::uint64_t>(value) & 0xFFFFFFu);
}

std::optional<double> readNumber(std::string_view field) {
    field = trim(field);
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
    }
    double value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // Unlike a colour, the whole field must be the number; inf and nan are refused.
    if (ec != std::errc{} || end != field.data() + field.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

Command parseCommand(std::string_view text) {
    Command command;
    text = trim(text);
    if (text.empty()) {
        return command;
    }
    const char letter = lower(text.front());
    if (text.size() == 1 && letter == 't') {
        command.kind = Command::Kind::BitPlot;
        return command;
    }
    if (text.size() == 1 && letter == 's') {
        command.kind = Command::Kind::SweepQuery;
        return command;
    }
    if (letter != 'a') {
        return command;
    }
    std::string_view rest = trim(text.substr(1));
    // A bare "A" is AuxLines with no lines; anything but a comma after the letter makes it
    // Unknown.
    if (!rest.empty() && rest.front() != ',') {
        return command;
    }
    command.kind = Command::Kind::AuxLines;
    std::vector<std::string_view> fields;
    while (!rest.empty()) {
        // Each pass starts at a comma, so a trailing comma yields an empty last field.
        rest.remove_prefix(1);  // the comma
        const auto comma = rest.find(',');
        fields.push_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma);
    }
    // Field i is the colour: "A,255,0,100,10,-100" gives one line of colour 255 from point 0,
    // count 100 to point 10, count -100.
    for (std::size_t i = 0; i + 5 <= fields.size(); i += 5) {
        auto bp = readNumber(fields[i + 1]);
        auto bc = readNumber(fields[i + 2]);
        auto ep = readNumber(fields[i + 3]);
        auto ec = readNumber(fields[i + 4]);
        if (bp && bc && ep && ec) {
            command.lines.push_back(AuxLine{readColour(fields[i]), *bp, *bc, *ep, *ec});
        }
    }
    return command;
}

}  // namespace scope
