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

namespace {

class CompiledProgram final : public expr::Program {
  public:
    explicit CompiledProgram(eval::Program program) : program_(std::move(program)) {}
    std::optional<double> run(std::span<const double> values) const override {
        return program_.run(values);
    }

  private:
    eval::Program program_;
};

}  // namespace

std::unique_ptr<expr::Program> Evaluator::compile(std::string_view text,
                                                  std::span<const int> places) const {
    std::optional<Program> program = Program::parse(text, places);
    if (!program) {
        return nullptr;
    }
    return std::make_unique<CompiledProgram>(std::move(*program));
}

}  // namespace eval
