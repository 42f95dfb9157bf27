#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/acquisition/block.h"
#include "common/expr/compiled.h"
#include "common/expr/evaluator.h"
#include "common/expr/substitution.h"

namespace latchbox {

/// The trigger and until conditions of one run in the compiled form: each
/// is compiled once at Start and evaluated for every scan the walk asks
/// about, reading only its own channel values. The results are those of the
/// text path (recording::ScanExpressions), failures included.
class Conditions {
  public:
    /// Which condition.
    static constexpr int kTrigger = 0;
    static constexpr int kUntil = 1;

    /// `evaluator` must outlive the object.
    explicit Conditions(const expr::Evaluator& evaluator) : evaluator_(evaluator) {}

    /// A new run: both conditions (checked already) over `channels`
    /// channels with the look-back `depth` and the sample rate `rate`.
    void start(int channels, int depth, double rate, std::string_view trigger,
               std::string_view until);

    /// The value of `condition` at row `row` of `values` (the layout of
    /// HistoryBuffers: rows depth ... hold the block's scans); empty where
    /// it fails to evaluate.
    std::optional<double> evaluate(int condition, const acq::ValueBlock& values, int row);

    /// Whether `condition` runs as a compiled program (not on the text
    /// path the compiled form falls back to, which gives the same results).
    bool compiled(int condition) const;

  private:
    const expr::Evaluator& evaluator_;
    expr::CycleInput input_;
    std::optional<expr::CompiledExpression> trigger_;
    std::optional<expr::CompiledExpression> until_;
};

}  // namespace latchbox
