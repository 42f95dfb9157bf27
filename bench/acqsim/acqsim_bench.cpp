// Cost of the built-in simulation per delivered block: sixteen channels at
// 100,000 scans per second in 50 ms blocks (5000 scans), with one consumer
// reading each block in the new-data event as a recorder does. The figure to
// compare with the 50 ms block period is the time per iteration.

#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/acquisition/sim_control.h"

namespace {

class BenchClock final : public clk::Clock {
  public:
    TimePoint now() const override { return now_; }
    WallTime wallTime() const override { return {}; }
    void advance(std::chrono::nanoseconds d) { now_ += d; }

  private:
    TimePoint now_{};
};

acqsim::Config benchConfig() {
    acqsim::Config config = acqsim::Config::defaults();  // 16 channels, every signal kind
    config.sampleRate = 100'000.0;
    config.blockPeriodMs = 50.0;
    return config;
}

template <bool Values>
struct Reader : acq::AcquisitionListener {
    acq::AcquisitionControl* control = nullptr;
    long scans = 0;
    void onNewData() override {
        if constexpr (Values) {
            auto b = control->newestBlockValues();
            scans += b ? b->scans() : 0;
            benchmark::DoNotOptimize(b);
        } else {
            auto b = control->newestBlockCounts();
            scans += b ? b->scans() : 0;
            benchmark::DoNotOptimize(b);
        }
    }
};

template <bool Values>
void BM_BlockDelivered(benchmark::State& state) {
    BenchClock clock;
    auto sim = acqsim::Simulation::create(benchConfig(), clock);
    acqsim::SimControl control(sim);
    Reader<Values> reader;
    reader.control = &control;
    control.setListener(&reader);
    (void)control.setDeliveryMode(1);
    (void)control.attach();
    for (auto _ : state) {
        clock.advance(std::chrono::milliseconds(50));
        sim->tick();
    }
    if (reader.scans != static_cast<long>(state.iterations()) * sim->blockScans()) {
        state.SkipWithError("a block went missing");
    }
    state.counters["scans_per_block"] = sim->blockScans();
    state.counters["channels"] = sim->channelCount();
    state.SetItemsProcessed(reader.scans);
}
BENCHMARK(BM_BlockDelivered<false>)
    ->Name("BM_BlockDelivered/counts")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockDelivered<true>)->Name("BM_BlockDelivered/values")->Unit(benchmark::kMillisecond);

// A polling tool's read: the newest N scans as engineering values.
void BM_NewestScansValues(benchmark::State& state) {
    BenchClock clock;
    auto sim = acqsim::Simulation::create(benchConfig(), clock);
    acqsim::SimControl control(sim);
    (void)control.attach();
    clock.advance(std::chrono::seconds(1));
    sim->tick();
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto b = control.newestScansValues(n);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_NewestScansValues)->Arg(1)->Arg(1000)->Arg(32767)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
