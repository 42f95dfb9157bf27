#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bandwatch {

/// The bounds within which an auxiliary-line file is read. A file beyond
/// any of them is refused as a whole, like a malformed one.
struct AuxLimits {
    static constexpr std::size_t kMaxBytes = 256 * 1024;
    static constexpr std::size_t kMaxLines = 2000;  ///< header included
    static constexpr std::size_t kMaxLineLength = 1024;
    static constexpr std::size_t kMaxFields = 64;
};

/// One auxiliary line as written in the file: colour, xBegin, yBegin, xEnd,
/// yEnd, each field's text unchanged (all empty for an empty line).
using AuxLine = std::array<std::string, 5>;

/// An auxiliary-line file read: the lines after the header, or nothing when
/// the file is refused (missing or unreadable, beyond the bounds, a header
/// of fewer than five fields, or a non-empty line with fewer fields than the
/// header).
struct AuxFile {
    bool valid = false;
    std::vector<AuxLine> lines;
};

/// Parses the bytes of an auxiliary-line file: lines end at a line feed (a
/// carriage return before it is dropped; a last line without one counts),
/// fields are separated by ",". `bytes` longer than kMaxBytes is refused.
AuxFile parseAuxLines(std::string_view bytes);

/// What Start sends to the chart: "A", then for every line "," colour text,
/// "," begin point, "," begin count, "," end point, "," end count. Point =
/// floor(time * rate / step), count = floor((value - (ceiling + bottom) / 2)
/// * 65536 / (ceiling - bottom)), both held within 32 bits (a value that is
/// no number gives 0). A refused file sends "A" alone.
std::string auxCommand(const AuxFile& file, double ceiling, double bottom, double sampleRate,
                       double step);

/// The "BGR Color" cell: the colour as upper-case hexadecimal padded to six
/// digits (255 shows 0000FF; an empty field 000000).
std::string colourCell(std::string_view colour);

}  // namespace bandwatch
