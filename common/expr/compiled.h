#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/expr/evaluator.h"
#include "common/expr/substitution.h"
#include "common/expr/suffix_table.h"

/// The compiled form of the tools' expressions: prepared once when a tool
/// starts, evaluated for every scan or tick without building text.
///
/// Every tool that evaluates per scan or per tick uses this form. The result
/// of evaluating a compiled expression equals, bit for bit, what the text
/// path gives (Substituter::substitute of the same expression and input, then
/// Evaluator::evaluate of the text), failures included.
///
/// Use:
///
///     expr::CompileOptions options;            // once per Start, after validation
///     options.channelCount = n;
///     options.depth = state.depth;             // the tool's D
///     options.statistics = state.statistics;   // the tool's statistics flag
///     options.valuePlaces = expr::kValuePlaces;
///     expr::CompiledExpressions rules(evaluator, options);   // table: standard
///     const int rule = rules.add(expressionAsTyped);
///     ...
///     // every cycle: fill an expr::CycleInput as for the text path (blocks,
///     // current row, sample rate, range ends, digital input and row, sums)
///     rules.load(input);                       // each value place once
///     std::optional<double> v = rules.evaluate(rule);
///
/// or, for a single expression, expr::CompiledExpression with evaluate(input).
///
/// The input must describe the same tool as the options: its channelCount,
/// depth, statistics, valuePlaces, statisticPlaces, rateForm, whether it has
/// sums, and its referenced and integrated tables equal those of the options
/// (a new Start compiles anew). The blocks, row, rate, range ends, digital
/// input, digital row and the sums' values may change from cycle to cycle. `load` keeps a pointer
/// to the input until the next `load`: keep the input (and the blocks it points to) alive while
/// evaluating.
namespace expr {

/// What a tool's expressions are compiled for: the fields of CycleInput that
/// stay fixed between two Starts.
struct CompileOptions {
    int channelCount = 0;
    int depth = 0;            ///< D, the tool's history depth
    bool statistics = false;  ///< the tool's statistics flag
    int valuePlaces = kValuePlaces;
    int statisticPlaces = kStatisticPlaces;
    RateForm rateForm = RateForm::Pattern;
    /// Whether "#intg" tokens take sums (CycleInput::sums not empty).
    bool sums = false;
    /// CycleInput::referenced and ::integrated (empty: every channel).
    std::vector<std::uint8_t> referenced;
    std::vector<std::uint8_t> integrated;

    /// The options of the tool whose cycles `input` describes.
    static CompileOptions of(const CycleInput& input);
};

/// The expressions of one tool, compiled together so that a value several of
/// them use (a channel, a statistic, a sum) is read and rounded once per cycle.
class CompiledExpressions {
  public:
    /// `evaluator` must outlive this object.
    CompiledExpressions(const Evaluator& evaluator, const CompileOptions& options,
                        SuffixTable table = SuffixTable::standard());
    ~CompiledExpressions();
    CompiledExpressions(CompiledExpressions&&) noexcept;
    CompiledExpressions& operator=(CompiledExpressions&&) noexcept;

    /// Prepares `expression` (as typed); returns its index, 0 for the first.
    int add(std::string_view expression);
    int size() const;

    /// Reads every value place of this cycle from `input` (kept until the next load).
    void load(const CycleInput& input);
    /// The value of expression `index` for the loaded cycle: what the text
    /// path gives for the same input, or empty where it fails.
    std::optional<double> evaluate(int index) {
        const double v = value(index);
        if (v != v) {
            return std::nullopt;
        }
        return v;
    }
    /// The same with NaN where it fails (no value that evaluates is NaN). A
    /// compiled expression is one call into its program.
    double value(int index) {
        const auto at = static_cast<std::size_t>(index);  // a negative index is beyond them all
        if (at < programs_.size() && programs_[at] != nullptr) {
            return programs_[at]->value(values_);
        }
        return textValue(index);
    }

    /// Whether expression `index` runs as a compiled program; false when it
    /// stays on the text path (see compiled.cpp for when), which gives the
    /// same results more slowly.
    bool compiled(int index) const;
    /// The value places of all expressions (for tests).
    const std::vector<ValuePlace>& places() const;

  private:
    // The text path's value, or NaN for no expression `index`.
    double textValue(int index);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    // What a cycle reads, beside the rest: each expression's program (null
    // for the text path) and the loaded values, which stay in impl_.
    std::vector<const Program*> programs_;
    std::span<const double> values_;
};

/// One expression compiled on its own.
class CompiledExpression {
  public:
    CompiledExpression(std::string_view expression, const Evaluator& evaluator,
                       const CompileOptions& options, SuffixTable table = SuffixTable::standard());

    /// load(input) and evaluate in one.
    std::optional<double> evaluate(const CycleInput& input);
    bool compiled() const { return set_.compiled(0); }

  private:
    CompiledExpressions set_;
};

}  // namespace expr
