// Input: one byte of channel count, one byte of options (statistics flag,
// rate form, depth, places, sums, digital row), eight bytes of the value
// every block entry starts from, then the expression. The compiled form and
// the text path must agree bit for bit, or both fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/expr/compiled.h"
#include "platform/evaluator/evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 + sizeof(double)) {
        return 0;
    }
    const int channels = 1 + data[0] % 16;
    const std::uint8_t flags = data[1];
    double base = 0;
    std::memcpy(&base, data + 2, sizeof base);
    const std::string expression(reinterpret_cast<const char*>(data) + 2 + sizeof(double),
                                 size - 2 - sizeof(double));

    expr::CycleInput in;
    in.channelCount = channels;
    in.statistics = (flags & 1) != 0;
    in.rateForm = (flags & 2) != 0 ? expr::RateForm::General : expr::RateForm::Pattern;
    in.depth = (flags >> 2) & 3;
    const int places[] = {17, 16, 15, 15};
    in.valuePlaces = places[(flags >> 4) & 3];
    in.digitalRow = (flags & 0x80) != 0 ? expr::DigitalRow::Last : expr::DigitalRow::First;
    in.digitalInput = (flags & 0x40) != 0 ? channels - 1 : -1;

    // Values spread around `base`: scaled, negated, a tenth, and zero.
    acq::ValueBlock newest(channels, in.depth + 1);
    acq::ValueBlock window(channels, 3);
    int k = 0;
    const auto next = [&] {
        const double factors[] = {1.0, -1.0, 0.1, 1e-17, 3.0, 0.0, -0.5};
        return base * factors[k++ % 7] + (k % 5);
    };
    for (double& v : newest.data()) {
        v = next();
    }
    for (double& v : window.data()) {
        v = next();
    }
    std::vector<double> sums(static_cast<std::size_t>(channels), base);
    in.newest = &newest;
    in.window = &window;
    in.currentRow = in.depth;
    in.sampleRate = base * 7;
    in.upperEnd = [](int c) { return 10.0 + c; };
    in.lowerEnd = [](int c) { return -10.0 - c; };
    if ((flags & 0x20) != 0) {
        in.sums = sums;
    }

    const eval::Evaluator evaluator;
    expr::CompiledExpression compiled(expression, evaluator, expr::CompileOptions::of(in));
    const std::optional<double> a = compiled.evaluate(in);
    expr::Substituter substituter;
    const std::optional<std::string_view> text = substituter.substitute(expression, in);
    std::optional<double> b;
    if (text) {
        b = evaluator.evaluate(*text);
    }
    if (a.has_value() != b.has_value() || (a && std::memcmp(&*a, &*b, sizeof(double)) != 0)) {
        std::abort();
    }
    return 0;
}
