#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace eval {

/// Limits that keep hostile input cheap: longer texts and deeper nesting fail.
inline constexpr std::size_t kMaxTextLength = 64 * 1024;
inline constexpr int kMaxNesting = 256;

/// One step of a compiled expression (postfix order).
enum class Op : std::uint8_t {
    Push,
    Neg,
    Not,
    Add,
    Sub,
    Mul,
    Div,
    Pow,
    Mod,
    And,
    Or,
    Lt,
    Le,
    Gt,
    Ge,
    Eq,
    Ne,
    Abs,
    Round,
    Floor,
    Ceil,
    Log,
    Log10,
    Sqrt,
    Sum,
    Avg,
    Max,
    Min,
};

struct Instruction {
    Op op = Op::Push;
    std::uint32_t argc = 0;  // argument count of sum, avg, max and min
    double value = 0.0;      // the constant of Push
};

/// A parsed expression: parse once, run as often as needed. Running never
/// touches the text again, so a later compiled path can start from here.
class Program {
  public:
    /// Parses `text`; empty when it is not a valid expression. An empty or
    /// all-blank text is the constant 0.
    static std::optional<Program> parse(std::string_view text);

    /// The value, or empty when a step gives NaN.
    std::optional<double> run() const;

    const std::vector<Instruction>& code() const { return code_; }

  private:
    std::vector<Instruction> code_;
    std::size_t stackNeeded_ = 0;
};

}  // namespace eval
