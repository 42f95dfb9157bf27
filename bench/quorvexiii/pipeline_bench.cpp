// Per-block processing of the calculated-channel recorder: 16 enabled slots
// of typical formulas over 16 acquired channels, 1000-scan blocks. Prints
// scans per second and the time of one slot evaluation (substitution,
// evaluation and conversion to a count together).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/chart/chart.h"
#include "common/datafile/data_file_writer.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/idle/idle_ports.h"
#include "tools/quorvexiii/core/recorder.h"

namespace {

// Must match the channel count the fixed acquisition reports and the channels #0 to #15 that the
// slot formulas use.
constexpr int kChannels = 16;
constexpr int kScans = 1000;

// An acquisition that hands out the same block on every new-data event.
class FixedBlockAcquisition final : public acq::AcquisitionControl {
  public:
    explicit FixedBlockAcquisition(acq::CountBlock block) : block_(std::move(block)) {}

    acq::Status setDeviceSelection(std::string_view) override { return {}; }
    acq::Result<std::string> deviceString() override { return std::string("BENCH"); }
    acq::Result<int> channelCount() override { return kChannels; }
    acq::Result<double> sampleRate() override { return 1000.0; }
    acq::Result<std::int32_t> blockScans() override { return kScans; }
    acq::Status setDeliveryMode(int) override { return {}; }
    acq::Result<std::int32_t> modelNumber() override { return 1; }
    acq::Result<double> rangeHigh(int) override { return 10.0; }
    acq::Result<double> rangeLow(int) override { return -10.0; }
    acq::Result<double> currentValue(int) override { return 0.0; }
    // With value = count * slope / 4 + intercept, this slope gives 20/65536 per count, so a count
    // of 32768 maps to 10.0 and -32768 to -10.0, matching rangeHigh and rangeLow.
    acq::Result<double> slope(int) override { return 20.0 / 65536 * 4; }
    acq::Result<double> intercept(int) override { return 0.0; }
    acq::Result<std::int16_t> physicalChannel(int c) override {
        return static_cast<std::int16_t>(c);
    }
    acq::Result<std::string> unitName(int) override { return std::string("V"); }
    acq::Status attach() override { return {}; }
    acq::Status detach() override { return {}; }
    acq::Status writeDigitalOutputs(std::int16_t) override { return {}; }
    // Returns a copy of the stored block on every call, so every new-data event delivers the same
    // 1000 scans. The cost of that copy falls inside the measured loop.
    acq::Result<acq::CountBlock> newestBlockCounts() override { return block_; }
    // The block-value read and the newest-N count read always fail with Error::Failed; only counts
    // by block and values by newest scans give data.
    acq::Result<acq::ValueBlock> newestBlockValues() override { return acq::Error::Failed; }
    acq::Result<acq::CountBlock> newestScansCounts(int) override { return acq::Error::Failed; }
    // Any requested count gets a block of that many scans with every sample set to 1.25.
    acq::Result<acq::ValueBlock> newestScansValues(int count) override {
        acq::ValueBlock b(kChannels, count);
        for (double& v : b.data()) {
            v = 1.25;
        }
        return b;
    }
    void setListener(acq::AcquisitionListener*) override {}

  private:
    acq::CountBlock block_;
};

// A chart that only keeps the latest block's first count, so nothing grows.
class DiscardingChart final : public chart::Chart {
  public:
    void setActiveTrace(std::int16_t) override {}
    void setMarkActiveTrace(bool) override {}
    // All bits are set, so every trace reads as enabled.
    std::int32_t channelMask() const override { return -1; }
    void setChannelMask(std::int32_t) override {}
    void setSourceChannel(std::int32_t) override {}
    chart::Colour traceColour(std::int16_t) const override { return 0; }
    void setTraceColour(std::int16_t, chart::Colour) override {}
    std::int32_t traceTop(std::int16_t) const override { return chart::kFullTop; }
    void setTraceTop(std::int16_t, std::int32_t) override {}
    std::int32_t traceBottom(std::int16_t) const override { return chart::kFullBottom; }
    void setTraceBottom(std::int16_t, std::int32_t) override {}
    void setTraceBaseline(std::int16_t, std::int32_t) override {}
    void setScrollMode(bool) override {}
    void setEraseBar(bool) override {}
    double step() const override { return 1; }
    void setStep(double) override {}
    std::int32_t pointsAcross() const override { return 1000; }
    void setGrid(bool) override {}
    void setMarkers(std::int32_t, std::int32_t) override {}
    void setBitMask(std::int32_t) override {}
    void setBitBandHeight(std::int32_t) override {}
    // Keeps only a counter and the first count of the newest block, so memory stays flat however
    // many iterations run. The benchmark passes last to DoNotOptimize so that the append cannot be
    // dropped.
    void append(const acq::CountBlock& block) override {
        ++blocks;
        last = block.at(0, 0);
    }
    void command(std::string_view) override {}
    std::string commandResult() const override { return {}; }
    void copyToClipboard() override {}

    long blocks = 0;
    std::int16_t last = 0;
};

// Accepts every call and keeps nothing; makeDirectories reports success so that starting does not
// stop on the data path.
class NullWriter final : public datafile::DataFileWriter {
  public:
    void setChannelCount(std::int16_t) override {}
    void setPath(const std::string&) override {}
    bool makeDirectories(const std::string&) override { return true; }
    void setSampleRate(double) override {}
    void setRange(double, double, std::int16_t) override {}
    void setUnit(const std::string&, std::int16_t) override {}
    void setAnnotation(std::int16_t, const std::string&) override {}
    void open() override {}
    void append(const acq::CountBlock&) override {}
    void comment(const std::string&) override {}
    void gapMark(std::int32_t) override {}
    void close() override {}
};

// One formula for each slot, mixing arithmetic, functions and history or special references so
// that every slot does real work per scan.
const char* const kFormulas[quorvexiii::kSlotCount] = {
    "#0*2+1",      "(#1+#2)/2",           "sqrt(abs(#3))", "#4-#A4",
    "#intg5/1000", "max(#6,#7)",          "#8^2",          "log10(abs(#9)+1)",
    "#10*#11",     "#12/#@*1000",         "abs(#13-#14)",  "avg(#15,#0,#1)",
    "#2-#B2",      "20*log10(abs(#3)+1)", "(#4>#5)*5",     "round(#6*10)/10",
};

// An amplitude of 30000 keeps every sample inside int16. For example, s = 0 and c = 1 gives
// lround(30000 * sin(0.4)) = 11683. The phase step of 0.4 per channel makes the channels differ.
acq::CountBlock sineBlock() {
    acq::CountBlock b(kChannels, kScans);
    for (int s = 0; s < kScans; ++s) {
        for (int c = 0; c < kChannels; ++c) {
            b.at(c, s) =
                static_cast<std::int16_t>(std::lround(30000 * std::sin(0.01 * s + 0.4 * c)));
        }
    }
    return b;
}

void BM_BlockOf16Slots(benchmark::State& state) {
    FixedBlockAcquisition acquisition(sineBlock());
    eval::Evaluator evaluator;
    DiscardingChart chart;
    NullWriter writer;
    support::NoDialogs dialogs;
    // Defaults only: a settings directory that does not exist (nothing is written).
    setenv("LUMBEX_CONFIG_DIR", "/nonexistent/quorvexiii-bench", 1);
    quorvexiii::Recorder recorder({acquisition, evaluator, chart, writer, dialogs}, "Bench",
                                  "/tmp/DATA/");
    recorder.load();
    // Each slot is chosen with selectEntry and then given its formula through setBoxes; the edits
    // follow load, so start sees them.
    for (int k = 0; k < quorvexiii::kSlotCount; ++k) {
        recorder.selectEntry(k);
        recorder.setBoxes({"100", "-100", kFormulas[k], "V", "b"});
    }
    recorder.selectEntry(0);
    if (!recorder.start()) {
        state.SkipWithError("Start refused");
        return;
    }
    // Each iteration is one new-data event, which reads one 1000-scan block and runs all 16 slots
    // over it.
    for (auto _ : state) {
        recorder.onNewData();
        benchmark::DoNotOptimize(chart.last);
    }
    // A recorder that stopped, showed a dialog or lost an output channel would have timed less
    // work, so the result is discarded in those cases.
    if (!recorder.running() || dialogs.shown != 0 ||
        recorder.outputChannels().size() != quorvexiii::kSlotCount) {
        state.SkipWithError("the run stopped");
        return;
    }
    // The rate is scans per iteration divided by time per iteration. For example, 2 ms per block
    // gives 1000 / 0.002 = 500,000 scans per second.
    state.counters["scans_per_s"] =
        benchmark::Counter(kScans, benchmark::Counter::kIsIterationInvariantRate);
    // The inverted rate is seconds per single slot evaluation. For example, 2 ms per block over
    // 1000 * 16 evaluations is 125 ns.
    state.counters["time_per_slot_eval"] = benchmark::Counter(
        kScans * quorvexiii::kSlotCount,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BlockOf16Slots)->Unit(benchmark::kMillisecond);

// The evaluator alone on texts like those the slots produce, for comparison.
void BM_EvaluatorAlone(benchmark::State& state) {
    eval::Evaluator evaluator;
    // Numbers in the style that substitution writes, including leading dots and a sign after an
    // operator.
    const std::string texts[] = {"1.2345678901234567*2+1", "(.5+-.25)/2",
                                 "20*log10(abs(3.3000000000000003)+1)", "avg(1.5,2.5,-3.)"};
    std::size_t i = 0;
    for (auto _ : state) {
        // Masking with 3 cycles through the four texts in turn.
        benchmark::DoNotOptimize(evaluator.evaluate(texts[i++ & 3]));
    }
    // The inverted rate gives seconds per evaluate call, for comparison with time_per_slot_eval.
    state.counters["time_per_eval"] = benchmark::Counter(
        1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvaluatorAlone);

}  // namespace

// Supplies main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
