// Per-block processing of the single-channel recorder: 1000-scan blocks of
// 4 and of 16 acquired channels, every channel converted with the look-back
// history, copied to the output block, and the calculated channel evaluated
// in its compiled form and converted to a count for every scan. Prints scans
// and samples per second; the recorder accepts at most 50,000 samples per
// second, so that is the goal on one core (with a wide margin expected).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/evaluator/evaluator.h"
#include "tools/quorvexii/core/formula.h"
#include "tools/quorvexii/core/pipeline.h"

namespace {

constexpr int kScans = 1000;

void BM_QuorvexiiBlock(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    // A sine on every channel, continued from block to block, so that no
    // block repeats the values of another.
    constexpr int kBlocks = 16;
    std::vector<acq::CountBlock> blocks(kBlocks, acq::CountBlock(channels, kScans));
    for (int b = 0; b < kBlocks; ++b) {
        for (int s = 0; s < kScans; ++s) {
            for (int c = 0; c < channels; ++c) {
                blocks[static_cast<std::size_t>(b)].at(c, s) = static_cast<std::int16_t>(
                    20000 * std::sin(0.0301 * (b * kScans + s) + 0.1 * c));
            }
        }
    }
    const std::vector<double> slopes(static_cast<std::size_t>(channels), 20.0 / 65536 * 4);
    const std::vector<double> intercepts(static_cast<std::size_t>(channels), 0.0);
    const char* expression = "#0*2-#A1/4+sqrt(abs(#3))";
    const quorvexii::Check checked = quorvexii::check(expression, channels);
    if (!checked.ok) {
        state.SkipWithError("the expression does not check");
        return;
    }
    eval::Evaluator evaluator;
    quorvexii::Pipeline pipeline(evaluator);
    pipeline.start(channels, checked.depth, 1000.0, expression, 25, -25);
    std::size_t next = 0;
    for (auto _ : state) {
        if (!pipeline.process(blocks[next++ % kBlocks], slopes, intercepts)) {
            state.SkipWithError("the expression failed");
            return;
        }
        benchmark::DoNotOptimize(pipeline.output().at(channels, kScans - 1));
    }
    const double scans = static_cast<double>(state.iterations()) * kScans;
    state.counters["scans_per_s"] = benchmark::Counter(scans, benchmark::Counter::kIsRate);
    state.counters["samples_per_s"] =
        benchmark::Counter(scans * channels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuorvexiiBlock)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
