#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/block.h"
#include "common/expr/evaluator.h"
#include "common/expr/substitution.h"

/// The expressions a recorder evaluates for every scan of a block, with the
/// token forms of the recorders: "#" + c, "#" + L + c (L = "@", "A" ... "Z")
/// and "#@" for the sample rate (no statistics tokens).
namespace recording {

/// The tooltip of an expression box.
inline constexpr std::string_view kExpressionTip =
    "Use 0-based Lumbex channel index in the equation";
/// Error icon; followed by the recorder's name of the expression and the expression.
inline constexpr std::string_view kNotFoundPrefix = "Some channels are not found in equation ";
/// Error icon.
inline constexpr std::string_view kEvaluationFailed =
    "Failed to evaluate the equation. Please fix the error and start again";

/// The reference check of a recorder's expression with look-back depth
/// `depth` over `channels` channels: every "#" belongs to one of the token
/// forms above naming an existing channel, with a letter no deeper than `depth`.
bool referencesExist(std::string_view expression, int depth, int channels);

/// The deepest look-back letter the expression uses: "#@" 0, "#A" 1 ... "#Z" 26.
int lookBackDepth(std::string_view expression);

/// The trial evaluation at Start on the newest depth + 1 scans (the last the
/// newest): whether the expression gives a value.
bool trialPasses(std::string_view expression, int depth, int channels,
                 const acq::ValueBlock& newest, double rate, const expr::Evaluator& evaluator);

/// The expressions of one run, evaluated at a row of a value block whose
/// rows depth ... hold the block's scans behind the look-back history (the
/// layout of HistoryBuffers).
class ScanExpressions {
  public:
    /// `evaluator` must outlive the object.
    explicit ScanExpressions(const expr::Evaluator& evaluator) : evaluator_(evaluator) {}

    /// A new run: no expressions, values of `channels` channels with the
    /// look-back `depth`, the sample rate `rate`.
    void start(int channels, int depth, double rate);
    /// Adds an expression (checked already); returns its index.
    int add(std::string expression);

    /// The value of expression `index` at row `row` of `values`; empty where
    /// it fails to evaluate.
    std::optional<double> evaluate(int index, const acq::ValueBlock& values, int row);

  private:
    const expr::Evaluator& evaluator_;
    expr::Substituter substituter_;
    expr::CycleInput input_;
    std::vector<std::string> expressions_;
};

}  // namespace recording
