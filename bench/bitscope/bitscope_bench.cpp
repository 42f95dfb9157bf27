// bitscope's cost at 100,000 scans per second: the polling ticks on the
// simulated acquisition (16 channels, the digital word one of them) append
// into the scope widget in bit-plot mode, all sixteen bits drawn, and the
// widget paints one frame per 40 ms, offscreen.
//
// One iteration is one frame period: four 10 ms ticks (the simulation
// produces its 1000-scan block, the plotter reads, fixes the low bits, packs
// the value label and appends) and one frame painted. The share of one core
// is the thread's CPU time per iteration over 40 ms; goal: under 20 %. The
// program prints whether the goal is met.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cstdio>

#include "platform/acquisition/sim_control.h"
#include "platform/acquisition/simulation.h"
#include "platform/chart/scope_widget.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/idle/idle_ports.h"
#include "tools/bitscope/core/plotter.h"

namespace {

constexpr double kFrameSeconds = 0.040;
constexpr int kTicksPerFrame = 4;
double share = -1;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_ScrollAt100kScansPerSecond(benchmark::State& state) {
    // Time moves only when the benchmark says so, so the simulation produces
    // exactly one block per 10 ms tick whatever the machine's speed.
    clk::ManualClock clock;
    acqsim::Config config = acqsim::Config::defaults();  // channel 14 is the digital word
    config.sampleRate = 100000;
    config.blockPeriodMs = 10;
    config.channels[14].frequency = 5000;  // the low bits toggle fast
    auto simulation = acqsim::Simulation::create(config, clock);
    acqsim::SimControl acquisition(simulation);
    scopewidget::ScopeWidget chart;
    chart.resize(800, 400);
    support::NoDialogs dialogs;
    bitscope::Plotter plotter({acquisition, chart, dialogs}, "Bitscope bench", {});
    plotter.load();
    plotter.resized(0, 400);
    plotter.setHiRes(true);
    if (!plotter.start()) {
        state.SkipWithError("no digital channel");
        return;
    }
    QImage image(800, 400, QImage::Format_RGB32);
    for (int i = 0; i < 100; ++i) {  // a full chart first
        clock.advance(std::chrono::milliseconds(10));
        simulation->tick();
        plotter.tick();
    }

    double cpu = 0;
    long scans = 0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        for (int t = 0; t < kTicksPerFrame; ++t) {
            clock.advance(std::chrono::milliseconds(10));
            simulation->tick();
            plotter.tick();
        }
        chart.render(&image);
        cpu += threadCpuSeconds() - t0;
        scans += 4000;
        benchmark::DoNotOptimize(image.constBits());
    }
    share = cpu / static_cast<double>(state.iterations()) / kFrameSeconds;
    state.counters["cpu_pct"] = 100 * share;
    state.SetItemsProcessed(scans);
}
BENCHMARK(BM_ScrollAt100kScansPerSecond)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (share < 0) {
        return 0;
    }
    std::printf(
        "\nbitscope at 100000 scans/s, 16 bits drawn: %.2f %% of one core (goal under 20 %%)\n",
        100 * share);
    const bool met = share < 0.20;
    // The figures are read, not judged here: a short smoke run on a loaded
    // machine must not fail for them.
    std::printf("  goal %s\n", met ? "met" : "MISSED");
    return 0;
}
