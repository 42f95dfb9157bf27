// Per-block processing of the trigger recorder: a trigger and an until
// condition over 16 acquired channels, 1000-scan blocks: the conversion
// with the look-back history and the trigger walk, each scan evaluating the
// condition its state needs, in the compiled form. Prints scans per second
// (goal: 1,000,000).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/recording/history.h"
#include "platform/evaluator/evaluator.h"
#include "tools/latchbox/core/conditions.h"
#include "tools/latchbox/core/trigger.h"

namespace {

constexpr int kChannels = 16;
constexpr int kScans = 1000;

void BM_LatchboxBlock(benchmark::State& state) {
    // A sine on every channel, continued from block to block (so no block
    // repeats the texts of another): the trigger fires and the until
    // condition ends the stretch a few times per block.
    constexpr int kBlocks = 64;
    std::vector<acq::CountBlock> blocks(kBlocks, acq::CountBlock(kChannels, kScans));
    for (int b = 0; b < kBlocks; ++b) {
        for (int s = 0; s < kScans; ++s) {
            for (int c = 0; c < kChannels; ++c) {
                blocks[static_cast<std::size_t>(b)].at(c, s) = static_cast<std::int16_t>(
                    20000 * std::sin(0.0301 * (b * kScans + s) + 0.1 * c));
            }
        }
    }
    const std::vector<std::uint8_t> wanted(kChannels, 1);
    const std::vector<double> slopes(kChannels, 20.0 / 65536 * 4);
    const std::vector<double> intercepts(kChannels, 0.0);
    eval::Evaluator evaluator;
    // The conditions in the compiled form, as the recorder prepares them at Start.
    latchbox::Conditions conditions(evaluator);
    const int depth = 1;
    conditions.start(kChannels, depth, 1000.0, "(#0>2)*(#A0<=2)+0*#15", "#3<#A3-0.001");
    recording::HistoryBuffers history;
    history.reset(kChannels, depth);
    latchbox::TriggerState trigger = latchbox::TriggerState::WaitFalse;
    std::size_t pieces = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        history.load(blocks[next++ % kBlocks], wanted, slopes, intercepts);
        const acq::ValueBlock& values = history.values();
        const latchbox::Walk walk = latchbox::walkBlock(trigger, kScans, [&](int k, int s) {
            return conditions.evaluate(k, values, depth + s);
        });
        pieces += walk.pieces.size();
        benchmark::DoNotOptimize(pieces);
    }
    state.counters["pieces_per_block"] =
        static_cast<double>(pieces) / static_cast<double>(state.iterations());
    state.counters["scans_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kScans, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LatchboxBlock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
