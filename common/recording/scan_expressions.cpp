/*
 * Checks, measures, trial-runs and evaluates recorder expressions through the shared expression
 * code, always with an empty suffix table, so only channel, look-back and rate tokens are
 * recognised. The free functions handle one expression before a run. ScanExpressions keeps the
 * accepted expressions and reuses one CycleInput and one Substituter across calls. start() must
 * come before add() and evaluate(), because it clears the list and rebuilds the input that
 * evaluate() fills for each row.
 */
#include "common/recording/scan_expressions.h"

#include "common/expr/number_text.h"
#include "common/expr/tokens.h"

namespace recording {

namespace {

// The recorders have no statistics tokens: with an empty table the check
// and the substitution know only the channel, look-back and rate forms.
const expr::SuffixTable& noSuffixes() {
    // A function-local static builds one table on first use, and the reference it returns stays
    // valid for every caller.
    static const expr::SuffixTable table;
    return table;
}

expr::ExpressionState stateOf(int depth) {
    expr::ExpressionState state;
    state.depth = depth;
    return state;
}

}  // namespace

bool referencesExist(std::string_view expression, int depth, int channels) {
    return expr::referenceCheck(expression, stateOf(depth), channels, noSuffixes());
}

int lookBackDepth(std::string_view expression) {
    return expr::analyse(expression, noSuffixes()).depth;
}

bool trialPasses(std::string_view expression, int depth, int channels,
                 const acq::ValueBlock& newest, double rate, const expr::Evaluator& evaluator) {
    const auto text =
        expr::trialSubstitute(expression, stateOf(depth), channels, newest, rate, noSuffixes());
    return text && evaluator.evaluate(*text).has_value();
}

void ScanExpressions::start(int channels, int depth, double rate) {
    expressions_.clear();
    input_ = expr::CycleInput{};
    input_.channelCount = channels;
    input_.depth = depth;
    input_.sampleRate = rate;
    input_.rateForm = expr::RateForm::General;
    input_.valuePlaces = expr::kRecorderPlaces;
    substituter_ = expr::Substituter(noSuffixes());
}

int ScanExpressions::add(std::string expression) {
    expressions_.push_back(std::move(expression));
    // Indices count from 0 in the order added, and evaluate() indexes with them directly, so an
    // index must come from an add() made since the last start().
    return static_cast<int>(expressions_.size()) - 1;
}

std::optional<double> ScanExpressions::evaluate(int index, const acq::ValueBlock& values, int row) {
    // Both pointers name the same block for this row, and they remain stored in input_ after the
    // call returns.
    input_.newest = &values;
    input_.window = &values;
    input_.currentRow = row;
    const auto text =
        substituter_.substitute(expressions_[static_cast<std::size_t>(index)], input_);
    if (!text) {
        return std::nullopt;
    }
    return evaluator_.evaluate(*text);
}

}  // namespace recording
