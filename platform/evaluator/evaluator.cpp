/*
 * Turns expression text into a Program: evaluate parses and runs it once, giving nothing when the
 * text does not parse, while compile parses with value places and returns an owned program.
 */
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

std::unique_ptr<expr::Program> Evaluator::compile(std::string_view text,
                                                  std::span<const int> places) const {
    // Null when the text does not parse or its place marks do not match `places` one for one.
    std::optional<Program> program = Program::parse(text, places);
    if (!program) {
        return nullptr;
    }
    return std::make_unique<Program>(std::move(*program));
}

}  // namespace eval
