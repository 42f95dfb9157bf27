#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace eval {

/// Limits that keep hostile input cheap: longer texts and deeper nesting fail.
inline constexpr std::size_t kMaxTextLength = 64 * 1024;
inline constexpr int kMaxNesting = 256;

/// One step of a compiled expression (postfix order).
enum class Op : std::uint8_t {
    Push,
    Load,  // a value place: values[argc]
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

/// Where a binary operator takes its right operand: from the stack, or,
/// fused with the Push or Load before it, from the instruction itself.
enum class Operand : std::uint8_t { Stack, Constant, Place };

struct Instruction {
    Op op = Op::Push;
    std::uint32_t argc = 0;  // argument count of sum, avg, max and min; Load, Place: value index
    double value = 0.0;      // the constant of Push
    Operand right = Operand::Stack;
};

/// A parsed expression: parse once, run as often as needed. Running never
/// touches the text again, so a later compiled path can start from here.
class Program {
  public:
    /// Parses `text`; empty when it is not a valid expression. An empty or
    /// all-blank text is the constant 0.
    static std::optional<Program> parse(std::string_view text);

    /// Parses `text` in which the k-th expr::kPlaceMark stands for a number
    /// operand loading values[places[k]] (see expr::Evaluator::compile).
    /// Empty where a mark is not an operand of its own: glued to a
    /// neighbouring character that could continue a number or token, where
    /// an operator is expected, inside bin(...) or hex(...); and where the
    /// text with values put in could exceed the length or nesting limits.
    static std::optional<Program> parse(std::string_view text, std::span<const int> places);

    /// The value, or empty when a step gives NaN.
    std::optional<double> run() const { return run({}); }
    /// The same with the value places read from `values`; a NaN value fails
    /// as its text "(0/0)" does.
    std::optional<double> run(std::span<const double> values) const;

    const std::vector<Instruction>& code() const { return code_; }

  private:
    // Fuses each Push or Load followed by a binary operator into that
    // operator; the values and steps stay the same.
    void fuse();
    std::optional<double> runOn(double* stack, std::span<const double> values) const;

    std::vector<Instruction> code_;
    std::size_t stackNeeded_ = 0;
};

}  // namespace eval
