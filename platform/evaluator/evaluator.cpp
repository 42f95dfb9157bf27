#include "platform/evaluator/evaluator.h"

#include "platform/evaluator/program.h"

namespace eval {

std::optional<double> Evaluator::evaluate(std::string_view text) const {
    const std::optional<Program> program = Program::parse(text);
    if (!program) {
        return std::nullopt;
    }
    return program->run();
}

}  // namespace eval
