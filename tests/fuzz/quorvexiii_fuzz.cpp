/*
 * Fuzzes the formula tool's count conversion and formula preparation. The first byte picks 0 to 39
 * channels, the next eight bytes are a double, and the rest is the expression. For any double and
 * range, `toCount` must give a count with its two low bits clear and no higher than `kTopCount`.
 * `prepare` and `trialText` must survive any text. When `prepare` accepts the text, the compiled
 * formula's result must equal, bit for bit, the evaluator's result on the text with each token
 * replaced by its value.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/expr/compiled.h"
#include "common/expr/tokens.h"
#include "common/recording/count.h"
#include "platform/evaluator/evaluator.h"
#include "tests/tools/quorvexiii/token_oracle.h"
#include "tools/quorvexiii/core/formula.h"

using namespace quorvexiii;
using recording::kTopCount;
using recording::scalingFor;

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
    // The compiled formula against replacing token by token, bit for bit.
    const eval::Evaluator evaluator;
    // Row `depth - lag` holds each channel's value `lag` rows back, so the current row, `depth`,
    // is lag 0.
    acq::ValueBlock block(channels, tables.depth + 1);
    for (int c = 0; c < channels; ++c) {
        for (int lag = 0; lag <= tables.depth; ++lag) {
            block.at(c, tables.depth - lag) = oracle::lagValue(c, lag);
        }
    }
    // The sums and the 1000 sample rate given to the compiled set are the same `value` and rate
    // handed to the token-by-token replacement.
    std::vector<double> sums(kChannelTableSize, value);
    expr::CompiledExpressions set(evaluator, compileOptions(tables));
    const int f = set.add(expression);
    expr::CycleInput in = cycleInput(tables);
    in.newest = &block;
    in.currentRow = tables.depth;
    in.sampleRate = 1000;
    in.sums = sums;
    set.load(in);
    const std::optional<double> compiled = set.evaluate(f);
    const std::optional<double> literal =
        evaluator.evaluate(oracle::replacedTokenByToken(expression, tables, value, 1000));
    // Comparing bits rather than doubles separates -0 from +0 and lets identical NaNs match.
    if (compiled.has_value() != literal.has_value() ||
        (compiled && std::memcmp(&*compiled, &*literal, sizeof(double)) != 0)) {
        std::abort();
    }
    return 0;
}
