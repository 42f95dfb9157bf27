// One 10 ms tick of the first-generation alarm monitor on the simulated
// acquisition with its sixteen default channels: the read of the newest
// scan, the eight channel-condition rows ("ANY" and "ALL" over every
// channel among them), the indicators and the output writes. The simulated
// signal moves on by 10 ms between ticks, outside the measurement. Prints the
// CPU time of one tick and its share of the 10 ms period.

#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/acquisition/sim_control.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/idle/bench_run.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/timer/manual_timers.h"
#include "tools/vigil/core/monitor.h"

namespace {

struct Row {
    const char* channel;
    const char* condition;
    const char* first;
    const char* second;
    const char* mode;
};

constexpr Row kRows[vigil::kRowCount] = {
    {"0", "Above", "0", "0", "Set"},    {"1", "Below", "2.5", "0", "Reset"},
    {"ANY", "Above", "4", "0", "Set"},  {"ALL", "Outside", "-9", "9", "Set"},
    {"8", "Between", "1", "4", "Set"},  {"3", "Outside", "-1", "1", "Reset"},
    {"None", "Above", "0", "0", "Set"}, {"15", "Above", "0.5", "0", "Set"},
};

void BM_TickEightConditionRows(benchmark::State& state) {
    clk::ManualClock clock;
    auto sim = acqsim::Simulation::create(acqsim::Config::defaults(), clock);
    acqsim::SimControl control(sim);
    support::ScriptedDialogs dialogs;
    support::ManualTimers timers(clock);
    vigil::Monitor monitor({control, dialogs, timers.make(), clock}, "Bench");
    monitor.load();
    for (int i = 0; i < vigil::kRowCount; ++i) {
        const Row& r = kRows[i];
        monitor.edit(i, vigil::Field::Channel, r.channel);
        monitor.edit(i, vigil::Field::Condition, r.condition);
        monitor.edit(i, vigil::Field::First, r.first);
        monitor.edit(i, vigil::Field::Second, r.second);
        monitor.edit(i, vigil::Field::Mode, r.mode);
    }
    monitor.start();
    int steps = 0;
    for (auto _ : state) {
        // 10 ms of simulated signal every tick, outside the measurement.
        state.PauseTiming();
        clock.advance(std::chrono::milliseconds(10));
        sim->tick();
        state.ResumeTiming();
        monitor.tick();
        ++steps;
    }
    if (!monitor.running()) {
        state.SkipWithError("monitoring stopped");
    }
    support::reportPercentOfPeriod(state, std::chrono::milliseconds(10));
    benchmark::DoNotOptimize(steps);
}
BENCHMARK(BM_TickEightConditionRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
