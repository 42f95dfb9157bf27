/*
 * Reads an auxiliary-line file into rows of five text fields, turns those rows into the chart's
 * "A" command, and formats a colour as padded upper-case hexadecimal. parseAuxLines checks the
 * whole file first and refuses all of it when any bound, the header's field count or a short line
 * fails. A refused file reaches auxCommand as valid false and sends "A" alone. Times are scaled to
 * sample points and values to counts around the middle of the ceiling and bottom. Both are floored
 * and held within 32 bits.
 */
#include "tools/bandwatch/core/aux_lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/settings/values.h"

namespace bandwatch {
namespace {

// The value is floored, then held within the int32 range: -0.5 gives -1, 3e10 gives 2147483647,
// and NaN gives 0. Infinities go to the nearer bound.
std::int64_t held(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::clamp(std::floor(v), -2147483648.0, 2147483647.0));
}

void appendInteger(std::string& out, std::int64_t v) {
    // 24 characters are enough for any int64, which needs at most 19 digits and a sign.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, r.ptr);
}

}  // namespace

AuxFile parseAuxLines(std::string_view bytes) {
    AuxFile file;
    // Oversized input is refused before any scanning.
    if (bytes.size() > AuxLimits::kMaxBytes) {
        return file;
    }
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        std::size_t end = bytes.find('\n', begin);
        // A final line without a line feed ends at the end of the bytes. A trailing line feed adds
        // no empty line, because the loop stops when begin reaches the size.
        const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        std::string_view line = bytes.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.size() > AuxLimits::kMaxLineLength || lines.size() >= AuxLimits::kMaxLines) {
            return file;
        }
        lines.push_back(line);
        begin = next;
    }
    if (lines.empty()) {
        return file;
    }
    const auto fieldCount = [](std::string_view line) {
        return static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
    };
    // A line's field count is its commas plus one. The header sets the least count each data line
    // needs, but only the first five fields are kept.
    const std::size_t headerFields = fieldCount(lines.front());
    if (headerFields < 5 || headerFields > AuxLimits::kMaxFields) {
        return file;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        AuxLine aux;
        // An empty line is kept as five empty fields rather than refused.
        if (!line.empty()) {
            if (fieldCount(line) < headerFields) {
                // Rows already read are dropped, so a refused file has no lines and valid stays
                // false.
                file.lines.clear();
                return file;
            }
            std::size_t from = 0;
            // The header check ensures at least five fields here, so each field lies within the
            // line.
            for (std::size_t f = 0; f < aux.size(); ++f) {
                const std::size_t comma = line.find(',', from);
                const std::size_t to = comma == std::string_view::npos ? line.size() : comma;
                aux[f] = std::string(line.substr(from, to - from));
                from = to + 1;
            }
        }
        file.lines.push_back(std::move(aux));
    }
    file.valid = true;
    return file;
}

std::string auxCommand(const AuxFile& file, double ceiling, double bottom, double sampleRate,
                       double step) {
    std::string command = "A";
    if (!file.valid) {
        return command;
    }
    // With ceiling 10 and bottom -10, middle is 0 and span 20, so the value 5 gives 5 * 65536 / 20
    // = 16384. At rate 1000 and step 2, the time 0.5 gives point 250.
    const double middle = (ceiling + bottom) / 2;
    const double span = ceiling - bottom;
    const auto point = [&](const std::string& time) {
        return held(settings::toNumber(time) * sampleRate / step);
    };
    const auto count = [&](const std::string& value) {
        return held((settings::toNumber(value) - middle) * 65536 / span);
    };
    for (const AuxLine& line : file.lines) {
        command += ',';
        // The colour text goes out as written in the file, not through colourCell.
        command += line[0];
        command += ',';
        appendInteger(command, point(line[1]));
        command += ',';
        appendInteger(command, count(line[2]));
        command += ',';
        appendInteger(command, point(line[3]));
        command += ',';
        appendInteger(command, count(line[4]));
    }
    return command;
}

// The number is truncated and held from -2^31 to 2^32-1, then cast to 32 bits unsigned, so -1
// shows as FFFFFFFF. A non-finite value gives 0. 255 becomes "ff", then "FF", then "0000FF".
std::string colourCell(std::string_view colour) {
    const double v = settings::toNumber(colour);
    const auto value = static_cast<std::uint32_t>(static_cast<std::int64_t>(
        std::isfinite(v) ? std::clamp(std::trunc(v), -2147483648.0, 4294967295.0) : 0.0));
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    std::string hex(buffer, r.ptr);
    for (char& c : hex) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (hex.size() < 6) {
        hex.insert(0, 6 - hex.size(), '0');
    }
    return hex;
}

}  // namespace bandwatch
