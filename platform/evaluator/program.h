#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/expr/evaluator.h"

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

/// One step of the flat program that runs, dispatched once: an operator
/// without a right operand keeps its Op's number as its code; a binary
/// operator's code also says where its right operand comes from (program.cpp).
struct Step {
    std::uint8_t code = 0;
    /// Load and a place operand: the value index; Sum, Avg, Max and Min:
    /// the argument count.
    std::uint32_t index = 0;
    /// Push and a constant operand: the constant. A Load done by the binary
    /// step after it whose right operand is a place: that place's index, in
    /// its bits (program.cpp).
    double value = 0.0;
};

/// A parsed expression: parse once, run as often as needed. Running never
/// touches the text again. It is the program a compiled expression runs
/// (expr::Evaluator::compile hands it out as it is), so a compiled
/// evaluation is one virtual call into the interpreter.
class Program final : public expr::Program {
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
    std::optional<double> run(std::span<const double> values) const override {
        const double v = value(values);
        if (v != v) {
            return std::nullopt;
        }
        return v;
    }
    /// The same, NaN for a failure: the interpreter itself. `values` must
    /// hold every index the program loads (maxIndex()); only debug builds
    /// check that.
    double value(std::span<const double> values) const override;
    /// The largest value index the program loads, or -1 when it loads none.
    std::int64_t maxIndex() const { return maxIndex_; }

    const std::vector<Instruction>& code() const { return code_; }

  private:
    // Fuses each Push or Load followed by a binary operator into that
    // operator; the values and steps stay the same. Then lays the code out
    // as the flat steps that run, a Load and the binary step after it that
    // takes its right operand from the step made one.
    void fuse();

    std::vector<Instruction> code_;
    std::vector<Step> steps_;
    std::size_t stackNeeded_ = 0;
    std::int64_t maxIndex_ = -1;
};

}  // namespace eval
