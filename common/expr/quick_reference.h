#pragma once

#include <array>
#include <string>
#include <string_view>

namespace expr {

/// One line of a quick-reference box: the left column (spaces included) and
/// its description.
struct ReferenceLine {
    std::string_view left;
    std::string_view description;
};

inline constexpr std::string_view kQuickReferenceTooltip = "Quick reference of math operators";

inline constexpr std::string_view kMathOperatorsTitle = "Math Operators";
inline constexpr std::array<ReferenceLine, 13> kMathOperators{{
    {"+    ", "Addition"},
    {"-    ", "Subtraction and unary minus"},
    {"*    ", "Multiplication"},
    {"/    ", "Division"},
    {"^    ", "Power"},
    {"%    ", "Modulo"},
    {"&    ", "Logical AND"},
    {"|    ", "Logical OR"},
    {"!    ", "Logical NOT"},
    {">, >=", "Greater or equal"},
    {"<, <=", "Smaller or equal"},
    {"!=", "Not equal"},
    {"==", "Equal"},
}};

inline constexpr std::string_view kMathFunctionsTitle = "Math Functions";
inline constexpr std::array<ReferenceLine, 12> kMathFunctions{{
    {"abs           ", "absolute"},
    {"round         ", "rounded"},
    {"floor         ", "floor"},
    {"ceil          ", "ceiling"},
    {"bin           ", "convert binary to decimal"},
    {"hex           ", "convert hex to decimal"},
    {"avg(x,y,z,...)", "average"},
    {"log           ", "logarithm (base e)"},
    {"log10         ", "logarithm (base 10)"},
    {"sqrt          ", "square root"},
    {"sum(x,y,z,...)", "sum of"},
    {"max(x,y,z,...)", "max"},
}};

/// Each line as left column, tab, description, CR LF (the last line too).
template <std::size_t N>
std::string referenceText(const std::array<ReferenceLine, N>& lines) {
    std::string text;
    for (const ReferenceLine& line : lines) {
        text.append(line.left);
        text.push_back('\t');
        text.append(line.description);
        text.append("\r\n");
    }
    return text;
}

/// The body of the "Math Operators" box.
inline std::string mathOperatorsText() {
    return referenceText(kMathOperators);
}
/// The body of the "Math Functions" box.
inline std::string mathFunctionsText() {
    return referenceText(kMathFunctions);
}

}  // namespace expr
