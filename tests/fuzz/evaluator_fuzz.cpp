// Whatever a user types reaches the evaluator: it must answer without a
// crash, a hang or a sanitizer report, and the parse and run steps must agree
// with the one-call form.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/evaluator/evaluator.h"
#include "platform/evaluator/program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const eval::Evaluator evaluator;
    const std::optional<double> value = evaluator.evaluate(text);
    const std::optional<eval::Program> program = eval::Program::parse(text);
    const std::optional<double> again = program ? program->run() : std::nullopt;
    if (value.has_value() != again.has_value()) {
        std::abort();
    }
    if (value && (std::isnan(*value) || (*value != *again))) {
        std::abort();
    }
    return 0;
}
