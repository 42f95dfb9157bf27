// The counter's per-block work: every scan of a 1000-scan block through the
// debounce, then the label text. Reported in scans per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "common/acquisition/block.h"
#include "tools/counter/core/counter.h"
#include "tools/counter/core/event_counter.h"

namespace {

constexpr int kScans = 1000;
constexpr int kChannels = 16;

// A square wave of 40 scans per period on the flag (bit 0 inverted) and on
// channel 3 (analog), with a few bouncing samples after every edge, so that
// the debounce works through candidates and countdowns as it does on a real
// contact.
acq::CountBlock squareBlock(int offset) {
    acq::CountBlock block(kChannels, kScans);
    std::mt19937 random(7);
    for (int s = 0; s < kScans; ++s) {
        const int phase = (s + offset) % 40;
        bool high = phase < 20;
        if ((phase == 1 || phase == 21) && random() % 2 == 0) {
            high = !high;  // bounce
        }
        block.at(0, s) = static_cast<std::int16_t>(high ? 2 : 3);
        block.at(3, s) = static_cast<std::int16_t>(high ? 12000 : -12000);
        for (int c = 4; c < kChannels; ++c) {
            block.at(c, s) = static_cast<std::int16_t>(random() & 0x7FFF);
        }
    }
    return block;
}

void countBlocks(benchmark::State& state, counter::InputRule rule) {
    const acq::CountBlock blocks[2] = {squareBlock(0), squareBlock(17)};
    counter::EventCounter events;
    events.start(counter::Condition::Rising, static_cast<int>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) {
        const bool full = events.countBlock(blocks[i++ & 1], rule);
        std::string label = counter::groupedCount(events.count());
        benchmark::DoNotOptimize(full);
        benchmark::DoNotOptimize(label);
        if (events.count() > 2000000000) {
            events.start(counter::Condition::Rising, static_cast<int>(state.range(0)));
        }
    }
    state.counters["scans/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kScans,
                                                   benchmark::Counter::kIsRate);
}

void BM_CountEventFlag(benchmark::State& state) {
    countBlocks(state, counter::InputRule{counter::Source::EventFlag, false, 0, 0});
}
BENCHMARK(BM_CountEventFlag)->Arg(0)->Arg(2)->Arg(10);

void BM_CountAnalog(benchmark::State& state) {
    countBlocks(state, counter::InputRule{counter::Source::Analog, false, 3, 0});
}
BENCHMARK(BM_CountAnalog)->Arg(0)->Arg(2)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
