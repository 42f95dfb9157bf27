/*
 * Compiles the trigger and until conditions once per run against one shared CycleInput, then
 * evaluates either by pointing that input at a block and row. Before start, evaluate gives empty
 * and compiled gives false.
 */
#include "tools/latchbox/core/conditions.h"

#include "common/expr/number_text.h"

namespace latchbox {

void Conditions::start(int channels, int depth, double rate, std::string_view trigger,
                       std::string_view until) {
    // As the text path: the recorders' value places, the rate in general
    // form, and no statistics tokens (an empty suffix table).
    input_ = expr::CycleInput{};
    input_.channelCount = channels;
    input_.depth = depth;
    input_.sampleRate = rate;
    input_.rateForm = expr::RateForm::General;
    input_.valuePlaces = expr::kRecorderPlaces;
    const expr::CompileOptions options = expr::CompileOptions::of(input_);
    trigger_.emplace(trigger, evaluator_, options, expr::SuffixTable{});
    until_.emplace(until, evaluator_, options, expr::SuffixTable{});
}

bool Conditions::compiled(int condition) const {
    const auto& expression = condition == kTrigger ? trigger_ : until_;
    return expression && expression->compiled();
}

std::optional<double> Conditions::evaluate(int condition, const acq::ValueBlock& values, int row) {
    // Newest block and window are the same block; rows below depth hold the look-back.
    input_.newest = &values;
    input_.window = &values;
    input_.currentRow = row;
    auto& expression = condition == kTrigger ? trigger_ : until_;
    if (!expression) {
        return std::nullopt;
    }
    return expression->evaluate(input_);
}

}  // namespace latchbox
