#pragma once

#include <string_view>
#include <vector>

#include "common/chart/chart.h"

namespace scope {

/// One auxiliary line: a segment from (begin point, begin count) to (end
/// point, end count), drawn over the traces on trace 0's scale.
struct AuxLine {
    chart::Colour colour = 0;
    double beginPoint = 0;
    double beginCount = 0;
    double endPoint = 0;
    double endCount = 0;

    bool operator==(const AuxLine&) const = default;
};

/// A command text the chart understands.
struct Command {
    enum class Kind { Unknown, BitPlot, SweepQuery, AuxLines };
    Kind kind = Kind::Unknown;
    std::vector<AuxLine> lines;  ///< for AuxLines
};

/// Reads a command text: "t" (bit plot), "s" (sweep-position query), or "A"
/// followed by groups of ",colour,begin point,begin count,end point,end count".
/// Letters may be either case; blanks around the text and its fields are
/// ignored. An empty or unreadable colour is black; a group with an unreadable
/// or non-finite number, and an incomplete last group, are left out.
Command parseCommand(std::string_view text);

}  // namespace scope
