// bandwatch's per-block work: a 1000-scan block of 16 channels, every scan's
// expression evaluated and turned into a count, as a run does for each block.
// Figures in scans per second (thread CPU time); goal: at least 1,000,000 on
// one core. The program prints whether the goal is met.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "platform/evaluator/evaluator.h"
#include "tools/bandwatch/core/waveform.h"

namespace {

constexpr int kChannels = 16;
constexpr int kScans = 1000;
const char* const kExpressions[] = {"(#0-#1)*#2/1000", "sqrt(abs(#3))*2-#4"};
std::map<int, double> scansPerSecond;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_Block(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    eval::Evaluator evaluator;
    bandwatch::Waveform waveform(evaluator, kExpressions[which], kChannels);
    acq::ValueBlock block(kChannels, kScans);
    for (int s = 0; s < kScans; ++s) {
        for (int c = 0; c < kChannels; ++c) {
            block.at(c, s) = 5 * std::sin(0.01 * s + c) + 0.001 * c;
        }
    }
    acq::CountBlock counts;
    std::int16_t held = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        auto last = bandwatch::countBlock(waveform, block, 1000, 10, -10, held, counts);
        cpu += threadCpuSeconds() - t0;
        benchmark::DoNotOptimize(last);
        benchmark::DoNotOptimize(counts.data().data());
    }
    const double rate = static_cast<double>(state.iterations()) * kScans / cpu;
    scansPerSecond[which] = rate;
    state.counters["scans_per_s"] = rate;
    state.SetLabel(kExpressions[which]);
}
BENCHMARK(BM_Block)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool met = true;
    std::printf(
        "\nbandwatch, 1000-scan blocks over %d channels (goal: at least 1000000 scans/s):\n",
        kChannels);
    for (const auto& [which, rate] : scansPerSecond) {
        std::printf("  %-22s %12.0f scans/s\n", kExpressions[which], rate);
        met = met && rate >= 1e6;
    }
    // The figures are read, not judged here: a short smoke run on a loaded
    // machine must not fail for them.
    std::printf("  goal %s\n", met ? "met" : "MISSED");
    return 0;
}
