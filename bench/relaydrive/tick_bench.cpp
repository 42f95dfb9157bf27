// One 10 ms tick of the output controller with equations on all nine rows
// that take part (D0 to D7 and the sound row) using statistics over a
// 1000-scan window and history references, on the simulated acquisition with
// its sixteen default channels: the hot keys, the read of the scans, the
// statistics and evaluation of every equation, indicators, the sound row and
// the output write. Prints the CPU time of one tick and its share of the
// 10 ms period.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/acquisition/sim_control.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/idle/bench_run.h"
#include "tests/support/idle/idle_ports.h"
#include "tests/support/keyboard/held_keys.h"
#include "tests/support/recording_launcher.h"
#include "tools/relaydrive/core/controller.h"

namespace {

const char* const kEquations[9] = {
    "#rms0>3.3",
    "(#ave1<3)&(#5<5)",
    "(#max4-#min4)>3",
    "#acrms2>0.5",
    "max(#rms1,#rms2,#rms4)>3.3",
    "avg(#ave0,#ave2,#ave5)<8",
    "20*log10(abs(#rms10)+0.001)>23",
    "#min3^2>=(#A4+#D5)",
    "#dig0==1",
};

void BM_TickNineStatisticEquations(benchmark::State& state) {
    support::WarmSimulation run(std::chrono::seconds(2));
    acqsim::SimControl& control = run.control;
    eval::Evaluator evaluator;
    support::NoDialogs dialogs;
    support::Silence silence;
    support::RecordingLauncher launcher;
    support::HeldKeys keys;
    support::IdleTimer cycle, repeat, holdOff, keepAlive;
    relaydrive::Controller controller({control, evaluator, dialogs, silence, launcher, keys,
                                       run.clock, cycle, repeat, holdOff, keepAlive},
                                      "Bench");
    for (int i = 0; i < 9; ++i) {
        controller.setEquation(i, kEquations[i]);
    }
    // The hot keys are read in every tick.
    controller.setGlobalKey(true);
    controller.setDataWindowText("1000");
    if (!controller.start() || controller.scansPerTick() != 1000) {
        state.SkipWithError("the equations did not start");
        return;
    }
    for (auto _ : state) {
        controller.tick();
    }
    if (!controller.running()) {
        state.SkipWithError("the controller stopped");
    }
    // CPU seconds per tick as a percentage of the 10 ms period.
    support::reportPercentOfPeriod(state, std::chrono::milliseconds(10));
}
BENCHMARK(BM_TickNineStatisticEquations)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
