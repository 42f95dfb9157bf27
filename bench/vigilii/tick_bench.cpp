// One 10 ms tick of the alarm monitor with nine math rules that use
// statistics over a 1000-scan window, on the simulated acquisition with its
// sixteen default channels: the read of the window block, the statistics,
// substitution and evaluation of every rule, indicators and the output write.
// Prints the CPU time of one tick and its share of the 10 ms period.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/acquisition/sim_control.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/idle/bench_run.h"
#include "tests/support/idle/idle_ports.h"
#include "tools/vigilii/core/monitor.h"

namespace {

using support::IdleTimer;
using support::NoDialogs;
using support::Silence;

const char* const kRules[vigilii::kRowCount] = {
    "#rms0>3.3",
    "(#ave1<3)&(#5<5)",
    "(#max4-#min4)>3",
    "#acrms2>0.5",
    "max(#rms1,#rms2,#rms4)>3.3",
    "avg(#ave0,#ave2,#ave5)<8",
    "20*log10(abs(#rms10)+0.001)>23",
    "#min3^2>=(#A4+#B5)",
    "#dig0==1",
};

void BM_TickNineStatisticRules(benchmark::State& state) {
    support::WarmSimulation run(std::chrono::seconds(2));
    acqsim::SimControl& control = run.control;
    eval::Evaluator evaluator;
    NoDialogs dialogs;
    Silence silence;
    IdleTimer cycle;
    IdleTimer repeat;
    vigilii::Monitor monitor({control, evaluator, dialogs, silence, cycle, repeat, run.clock},
                             "Bench");
    for (int i = 0; i < vigilii::kRowCount; ++i) {
        monitor.setExpression(i, kRules[i]);
    }
    monitor.setDataWindowText("1000");
    if (!monitor.start() || monitor.scansPerTick() != 1000) {
        state.SkipWithError("the rules did not start");
        return;
    }
    for (auto _ : state) {
        monitor.tick();
    }
    if (!monitor.running()) {
        state.SkipWithError("monitoring stopped");
    }
    // CPU seconds per tick as a percentage of the 10 ms period.
    support::reportPercentOfPeriod(state, std::chrono::milliseconds(10));
}
BENCHMARK(BM_TickNineStatisticRules)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
