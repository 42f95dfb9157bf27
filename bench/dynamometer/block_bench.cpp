// Per-block processing of the dynamometer recorder: the replies of one block
// collected and parsed (200 reply lines waiting, the most a block takes),
// the readings spread over the block's scans, and the output block built
// with 14 acquired channels beside torque and speed. Prints scans per second
// for 1000-scan and 100-scan blocks.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/clock/clock.h"
#include "common/serial/serial_link.h"
#include "tests/support/idle/idle_ports.h"
#include "tools/dynamometer/core/channels.h"
#include "tools/dynamometer/core/link.h"

namespace {

constexpr int kAcquired = 14;

// A port whose device has sent the same 200 reply lines before every block.
class RepliesPort final : public serial::SerialLink {
  public:
    RepliesPort() {
        for (int i = 0; i < 200; ++i) {
            lines_ += "S" + std::to_string(1500 + i) + ".25T" + std::to_string(i % 90) + ".5" +
                      (i % 2 ? "R" : "L") + "\r\n";
        }
    }
    bool isOpen() const override { return open_; }
    bool open(int, std::string_view) override { return open_ = true; }
    void close() override { open_ = false; }
    bool write(std::string_view) override { return open_; }
    std::size_t unsent() const override { return 0; }
    void flush() override {}
    bool takeReceived(std::string& out) override {
        out += lines_;
        return open_;
    }

  private:
    std::string lines_;
    bool open_ = false;
};

void BM_DynoBlock(benchmark::State& state) {
    const int scans = static_cast<int>(state.range(0));
    RepliesPort port;
    clk::SteadyClock clock;
    support::IdleTimer timer;
    support::NoDialogs dialogs;
    dynamometer::Link link({port, clock, timer, [](std::chrono::milliseconds) {}, dialogs},
                           "Dynamometer");
    dynamometer::LinkSettings settings;
    settings.init.clear();
    if (!link.open(settings)) {
        state.SkipWithError("port refused");
        return;
    }
    acq::CountBlock acquired(16, scans);
    for (int s = 0; s < scans; ++s) {
        for (int c = 0; c < 16; ++c) {
            acquired.at(c, s) = static_cast<std::int16_t>(s * 16 + c);
        }
    }
    std::vector<int> included;
    for (int c = 0; c < kAcquired; ++c) {
        included.push_back(c);
    }
    const std::array<dynamometer::Scaling, 2> scalings{dynamometer::scalingFor(100, -100),
                                                       dynamometer::scalingFor(8000, 0)};
    acq::CountBlock out;
    for (auto _ : state) {
        const dynamometer::Collection& c = link.collect();
        dynamometer::Reading last = link.last();
        dynamometer::assembleBlock(acquired, included, c.readings, {true, true}, scalings, out,
                                   last);
        link.setLast(last);
        benchmark::DoNotOptimize(out.data().data());
        if (c.readings.size() != 200 || c.stale) {
            state.SkipWithError("the replies did not give 200 good readings");
            return;
        }
    }
    state.counters["scans_per_s"] =
        benchmark::Counter(scans, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DynoBlock)->Arg(1000)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
