// The acquisition server's path from the source to the tools: sixteen
// channels in blocks of 1000 scans, the source unpaced. The server and its
// tools (client controls, each on a thread of its own as a tool would run in
// a process of its own) talk through the real socket and shared ring.
//
// - Sustained: the server produces as fast as the slowest tool lets it
//   without lapping it (it waits while a new block would overwrite unread
//   scans), so scans/s is the highest rate served to every tool without an
//   overrun; "overruns" counts any that still happened.
// - Latency: one block at a time; the time from a block entering the ring
//   to the new-data event in a tool, median and 99th percentile.
// - SharedMemoryCopy: the same bytes memcpy'd into a shared mapping and out
//   again, the limit of any shared-memory transport.
// - RingRead: one block copied out of the ring by a reader, the ring alone.

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/acquisition/server.h"
#include "platform/acquisition/server_control.h"

namespace {

constexpr int kChannels = 16;
constexpr int kBlockScans = 1000;
constexpr int kRingScans = 65536;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A source that hands out one block per produce() call while `gate` allows
// it, stamping the time it entered the ring into the first four channels of
// the block's last scan.
class UnpacedSource final : public acqserver::Source {
  public:
    explicit UnpacedSource(std::function<bool()> gate)
        : gate_(std::move(gate)), block_(kChannels, kBlockScans) {
        spec_.deviceString = "BENCH";
        spec_.sampleRate = 1e6;
        spec_.blockScans = kBlockScans;
        spec_.ringScans = kRingScans;
        for (int c = 0; c < kChannels; ++c) {
            spec_.channels.push_back({static_cast<std::int16_t>(c), "V", {}});
        }
        for (int s = 0; s < kBlockScans; ++s) {
            for (int c = 0; c < kChannels; ++c) {
                block_.at(c, s) = static_cast<std::int16_t>(s * kChannels + c);
            }
        }
    }
    const acqlink::RingSpec& spec() const override { return spec_; }
    std::string description() const override { return "unpaced"; }
    void produce(const std::function<void(const acq::CountBlock&)>& out) override {
        if (!gate_()) {
            return;
        }
        const std::int64_t t = nowNs();
        for (int i = 0; i < 4; ++i) {
            block_.at(i, kBlockScans - 1) = static_cast<std::int16_t>(t >> (16 * i));
        }
        out(block_);
        ++blocks;
    }
    void writeOutputs(std::int16_t) override {}
    void stop() override {}
    void restart() override {}
    std::atomic<long> blocks{0};

  private:
    std::function<bool()> gate_;
    acqlink::RingSpec spec_;
    acq::CountBlock block_;
};

struct Tool : acq::AcquisitionListener {
    acqlink::ServerControl* control = nullptr;
    std::vector<std::int64_t> latencies;
    std::atomic<long> overruns{0};
    std::atomic<long> scans{0};
    void onNewData() override {
        const std::int64_t arrived = nowNs();
        auto b = control->newestBlockCounts();
        if (!b || b->scans() == 0) {
            return;
        }
        std::int64_t stamp = 0;
        for (int i = 0; i < 4; ++i) {
            stamp |= static_cast<std::int64_t>(static_cast<std::uint16_t>(b->at(i, b->scans() - 1)))
                     << (16 * i);
        }
        latencies.push_back(arrived - stamp);
        scans += b->scans();
    }
    void onDataOverrun() override { ++overruns; }
};

struct Results {
    std::vector<std::int64_t> latencies;
    long overruns = 0;
};

// A server with `tools` tools on threads. It produces while no tool would be
// lapped (or, one at a time, once every tool has read everything).
class Rig {
  public:
    Rig(int tools, bool oneAtATime) : wanted_(tools) {
        static const std::string dir = [] {
            std::string t = (std::filesystem::temp_directory_path() / "acqbench-XXXXXX").string();
            return std::string(::mkdtemp(t.data()));
        }();
        ::setenv("LUMBEX_RUNTIME_DIR", dir.c_str(), 1);
        auto source = std::make_unique<UnpacedSource>([this, oneAtATime] {
            if (ready_.load() < wanted_) {
                return false;
            }
            const std::uint64_t produced = server_->produced();
            const std::uint64_t slowest = server_->slowestReader();
            return oneAtATime ? slowest == produced
                              : produced + kBlockScans - slowest <= kRingScans - kBlockScans;
        });
        source_ = source.get();
        std::string error;
        server_ =
            acqserver::Server::start(900 + tools + (oneAtATime ? 10 : 0), std::move(source), error);
        if (!server_) {
            std::fprintf(stderr, "acqserver_bench: %s\n", error.c_str());
            std::abort();
        }
        for (int i = 0; i < tools; ++i) {
            threads_.emplace_back([this] { runTool(); });
        }
        while (ready_.load() < tools) {
            server_->runOnce(1);
        }
    }
    ~Rig() { finish(); }

    void produce(long blocks) {
        const long target = source_->blocks + blocks;
        while (source_->blocks < target) {
            server_->runOnce(0);
        }
    }

    /// Lets the tools take what is left, stops them and gathers what they saw.
    Results finish() {
        if (!threads_.empty()) {
            while (server_->slowestReader() < server_->produced()) {
                server_->runOnce(1);
            }
            stop_ = true;
            for (auto& t : threads_) {
                t.join();
            }
            threads_.clear();
        }
        return results_;
    }

  private:
    void runTool() {
        std::string error;
        std::unique_ptr<acqlink::ServerControl> control;
        while (!control) {
            control = acqlink::ServerControl::connect(server_->device(), error);
        }
        Tool tool;
        tool.control = control.get();
        control->setListener(&tool);
        (void)control->setDeliveryMode(1);
        (void)control->attach();
        ++ready_;
        while (!stop_) {
            pollfd p{control->eventFd(), POLLIN, 0};
            (void)::poll(&p, 1, 20);
            control->service();
        }
        std::lock_guard lock(mutex_);
        results_.latencies.insert(results_.latencies.end(), tool.latencies.begin(),
                                  tool.latencies.end());
        results_.overruns += tool.overruns.load();
    }

    int wanted_;
    std::unique_ptr<acqserver::Server> server_;
    UnpacedSource* source_ = nullptr;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    Results results_;
    std::atomic<int> ready_{0};
    std::atomic<bool> stop_{false};
};

void Sustained(benchmark::State& state) {
    const int tools = static_cast<int>(state.range(0));
    Rig rig(tools, false);
    constexpr long kBlocks = 200;
    for (auto _ : state) {
        rig.produce(kBlocks);
    }
    const Results r = rig.finish();
    // Scans per second delivered to every tool.
    state.SetItemsProcessed(state.iterations() * kBlocks * kBlockScans);
    state.counters["overruns"] = static_cast<double>(r.overruns);
    state.counters["tools"] = tools;
}
BENCHMARK(Sustained)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

void Latency(benchmark::State& state) {
    const int tools = static_cast<int>(state.range(0));
    Rig rig(tools, true);
    for (auto _ : state) {
        rig.produce(1);
    }
    Results r = rig.finish();
    std::sort(r.latencies.begin(), r.latencies.end());
    const auto at = [&](double q) {
        return r.latencies.empty() ? 0.0
                                   : static_cast<double>(r.latencies[static_cast<std::size_t>(
                                         q * static_cast<double>(r.latencies.size() - 1))]) /
                                         1000.0;
    };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["overruns"] = static_cast<double>(r.overruns);
    state.SetItemsProcessed(state.iterations() * kBlockScans);
}
BENCHMARK(Latency)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The limit: one block's bytes into a shared mapping and out again.
void SharedMemoryCopy(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(kRingScans) * kChannels * 2;
    const int fd = ::memfd_create("acqbench", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        state.SkipWithError("no shared memory");
        return;
    }
    void* ring = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    std::vector<std::int16_t> in(static_cast<std::size_t>(kBlockScans) * kChannels, 7);
    std::vector<std::int16_t> out(in.size());
    const std::size_t block = in.size() * 2;
    std::size_t at = 0;
    for (auto _ : state) {
        std::memcpy(static_cast<char*>(ring) + at, in.data(), block);
        std::memcpy(out.data(), static_cast<char*>(ring) + at, block);
        benchmark::DoNotOptimize(out.data());
        at = (at + block) % (bytes - block);
    }
    state.SetItemsProcessed(state.iterations() * kBlockScans);
    ::munmap(ring, bytes);
    ::close(fd);
}
BENCHMARK(SharedMemoryCopy);

// A tool's read of one block from the ring alone (the writer in the same
// process, one block ahead), without the socket: what each newest-block read
// costs a tool.
void RingRead(benchmark::State& state) {
    acqlink::RingSpec spec;
    spec.deviceString = "BENCH";
    spec.blockScans = kBlockScans;
    spec.ringScans = kRingScans;
    for (int c = 0; c < kChannels; ++c) {
        spec.channels.push_back({static_cast<std::int16_t>(c), "V", {}});
    }
    std::string error;
    auto writer = acqlink::RingWriter::create(spec, "acqbench", error);
    auto reader = writer ? acqlink::RingReader::map(writer->readOnlyFd(), error) : nullptr;
    if (!reader) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::int16_t> block(static_cast<std::size_t>(kBlockScans) * kChannels, 7);
    for (int i = 0; i < kRingScans / kBlockScans; ++i) {
        writer->append(block.data(), kBlockScans);
    }
    acq::CountBlock out;
    std::uint64_t first = writer->produced() - kRingScans / 2;
    for (auto _ : state) {
        if (reader->copy(first, first + kBlockScans, out) != first) {
            state.SkipWithError("lapped");
            return;
        }
        benchmark::DoNotOptimize(out.data().data());
        first = writer->produced() - kRingScans / 2 + (first + kBlockScans) % (kRingScans / 4);
    }
    state.SetItemsProcessed(state.iterations() * kBlockScans);
}
BENCHMARK(RingRead);

}  // namespace

BENCHMARK_MAIN();
