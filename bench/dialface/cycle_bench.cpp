// One 200 ms cycle of the meter at the largest data window the simulation's
// sixteen default channels allow (2047 scans: 16 × 2047 ≤ 32766), with the
// data method RMS and with an expression that uses statistics over the
// window ("#rms0*2+#freq7"): the read of the newest scans, the statistic or
// the compiled expression, the colour and the label text. Prints the CPU
// time of one cycle and its share of the 200 ms period.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "common/launcher/launcher.h"
#include "platform/acquisition/sim_control.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/idle/bench_run.h"
#include "tests/support/idle/idle_ports.h"
#include "tools/dialface/core/meter.h"

namespace {

class NoLauncher final : public launch::Launcher {
  public:
    std::optional<std::string> find(std::string_view) const override { return std::nullopt; }
    launch::Outcome start(const std::vector<std::string>&) override {
        return launch::Outcome::failed("no programs here");
    }
};

constexpr int kLargestWindow = 2047;

void runCycle(benchmark::State& state, dialface::Method method, const std::string& math) {
    // The meter reads its settings at load: an empty settings folder gives
    // the defaults, whatever the user keeps in theirs.
    const auto dir = std::filesystem::temp_directory_path() / "dialface_cycle_bench";
    std::filesystem::create_directories(dir);
    setenv("LUMBEX_CONFIG_DIR", dir.c_str(), 1);

    support::WarmSimulation run(std::chrono::seconds(5));
    acqsim::SimControl& control = run.control;
    eval::Evaluator evaluator;
    support::NoDialogs dialogs;
    support::IdleTimer cycle;  // the benchmark calls tick() itself
    NoLauncher launcher;
    clk::SteadyClock clock;
    dialface::Meter meter({control, evaluator, dialogs, cycle, launcher, clock}, "Bench", {"-dsim"},
                          "dialface");
    meter.load();
    dialface::ConfigForm form = meter.beginConfiguration();
    form.method = method;
    form.math = math;
    form.windowSize = std::to_string(kLargestWindow);
    meter.endConfiguration(form);
    if (!meter.running() || meter.dataWindow() != kLargestWindow || dialogs.shown != 0) {
        state.SkipWithError("the meter did not start with the largest window");
        return;
    }
    for (auto _ : state) {
        meter.tick();
    }
    if (meter.view().text.empty() || meter.view().text == "Error!") {
        state.SkipWithError("the cycle showed no value");
    }
    // CPU seconds per cycle as a percentage of the 200 ms period.
    support::reportPercentOfPeriod(state, std::chrono::milliseconds(200));
}

void BM_CycleRms(benchmark::State& state) {
    runCycle(state, dialface::Method::Rms, "#0");
}
BENCHMARK(BM_CycleRms)->Unit(benchmark::kMicrosecond);

void BM_CycleExpression(benchmark::State& state) {
    runCycle(state, dialface::Method::Math, "#rms0*2+#freq7");
}
BENCHMARK(BM_CycleExpression)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
