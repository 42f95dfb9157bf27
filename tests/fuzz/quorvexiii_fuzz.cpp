#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/expr/tokens.h"
#include "common/recording/count.h"
#include "platform/evaluator/evaluator.h"
#include "tests/tools/quorvexiii/token_oracle.h"
#include "tools/quorvexiii/core/formula.h"

using namespace quorvexiii;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + sizeof(double)) {
        return 0;
    }
    double value = 0;
    std::memcpy(&value, data + 1, sizeof value);
    // Any double, any range: always a count with its two low bits clear.
    const std::int16_t count = toCount(value, scalingFor(value, -value / 3));
    if ((count & 3) != 0 || count > kTopCount) {
        std::abort();
    }

    const int channels = data[0] % 40;
    const std::string expression(reinterpret_cast<const char*>(data) + 1 + sizeof(double),
                                 size - 1 - sizeof(double));
    RunTables tables;
    tables.reset(channels);
    const bool passes = prepare(expression, tables);

    acq::ValueBlock newest(channels, tables.depth + 1);
    for (double& v : newest.data()) {
        v = -0.5;
    }
    (void)trialText(expression, tables, newest, "1000");
    if (!passes) {
        return 0;
    }
    SourceSet sources;
    const CompiledFormula formula(expression, tables, sources);
    std::vector<std::string> texts;
    for (const ValueSource& s : sources.sources()) {
        texts.push_back(s.kind == ValueSource::Kind::Rate ? rateText(1000)
                        : s.kind == ValueSource::Kind::Sum
                            ? valueText(-2.75)
                            : valueText(oracle::lagValue(s.channel, s.lag)));
    }
    std::string compiled;
    formula.build(texts, compiled);
    const std::string literal = oracle::replacedTokenByToken(expression, tables, -2.75, 1000);
    if (compiled != literal) {
        const eval::Evaluator evaluator;
        if (evaluator.evaluate(compiled) || evaluator.evaluate(literal)) {
            std::abort();
        }
    }
    return 0;
}
