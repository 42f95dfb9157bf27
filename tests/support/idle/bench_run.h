#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "platform/acquisition/sim_control.h"
#include "platform/acquisition/simulation.h"
#include "tests/support/clock/manual_clock.h"

namespace support {

/// The built-in simulation with its sixteen default channels on a manual
/// clock, already `warmUp` into its signal, so that a tool's first window of
/// data is full.
struct WarmSimulation {
    explicit WarmSimulation(std::chrono::seconds warmUp)
        : simulation(acqsim::Simulation::create(acqsim::Config::defaults(), clock)),
          control((clock.advance(warmUp), simulation->tick(), simulation)) {}

    clk::ManualClock clock;
    std::shared_ptr<acqsim::Simulation> simulation;
    acqsim::SimControl control;
};

/// Reports the CPU time of one iteration as a percentage of `period` (the
/// counter "percent_of_period").
inline void reportPercentOfPeriod(benchmark::State& state, std::chrono::duration<double> period) {
    state.counters["percent_of_period"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * period.count() / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace support
