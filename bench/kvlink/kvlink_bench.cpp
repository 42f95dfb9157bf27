// kvlink's data path, in one run:
// - StatusRead: samples per second a consumer copies out of the input ring
//   with kv_status_read (the writer's position is moved on by the benchmark
//   itself, two position exports per read), against Memcpy of the same
//   samples.
// - CompanionScanRate: the scan companion stand-in moving the samples of a
//   16-channel scan list from kvdevsim, scanning as fast as it is read, into
//   a 65536-sample input ring; samples and scans per second of wall time.
// The library runs from a private copy (tag "b77") with its own runtime
// directory under the system's temporary directory, removed at the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kvlink/include/kvlink.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr unsigned kDevice = 7;
constexpr std::uint32_t kRing = 65536;
constexpr std::uint32_t kRingLength = 65535;  // the size word of a 65536-sample ring

// The private installation: the library, the scan companion beside it and,
// for the scan rate, kvdevsim.
class Installation {
  public:
    Installation() {
        char dir[] = "/tmp/kvbench-XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        root_ = dir;
        fs::create_directory(root_ + "/run");
        ::setenv("LUMBEX_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
        library_ = root_ + "/kvb77.so";
        fs::copy_file(std::string(KVLINK_BIN_DIR) + "/kv000.so", library_);
        handle_ = ::dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            throw std::runtime_error(::dlerror());
        }
    }
    ~Installation() {
        stopDevice();
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    template <typename F>
    F* fn(const char* name) const {
        auto* f = reinterpret_cast<F*>(::dlsym(handle_, name));
        if (f == nullptr) {
            throw std::runtime_error(std::string("no export ") + name);
        }
        return f;
    }

    // kvdevsim scanning as fast as it is read, without log or trace, and the
    // scan companion beside the library for open to start.
    void startDevice() {
        fs::copy_file(std::string(KVLINK_BIN_DIR) + "/KVSCN500.EXE", root_ + "/KVSCNb77.EXE",
                      fs::copy_options::overwrite_existing);
        const std::string socket = root_ + "/run/lumbex-WRTdev" + std::to_string(kDevice) + ".sock";
        std::vector<std::string> args = {
            KVDEVSIM_PATH,          "--scan-rate", "0", "--ramp", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1",
            std::to_string(kDevice)};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&device_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start kvdevsim");
        }
        for (int i = 0; i < 2000; ++i) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        throw std::runtime_error("kvdevsim did not come up");
    }
    void stopDevice() {
        if (device_ > 0) {
            ::kill(device_, SIGTERM);
            ::waitpid(device_, nullptr, 0);
            device_ = -1;
        }
    }

  private:
    std::string root_, library_;
    void* handle_ = nullptr;
    pid_t device_ = -1;
};

Installation& installation() {
    static Installation inst;
    return inst;
}

void StatusRead(benchmark::State& state) {
    Installation& in = installation();
    // The channel mutex and device semaphores, as open makes them (no device
    // is needed to copy out of the ring, and no companion lies beside the
    // library yet, so only the launch fails).
    static const bool objects = [&in] {
        in.fn<decltype(ExecKVScan45)>("ExecKVScan45")("kvb77.so", "KVDevSem1b77", "KVDevSem2b77",
                                                      "CirchdMutexb77");
        return true;
    }();
    (void)objects;
    auto alloc = in.fn<decltype(kv_buffer_alloc)>("kv_buffer_alloc");
    auto* ring = static_cast<std::uint16_t*>(alloc(0, kRing));
    if (ring == nullptr) {
        state.SkipWithError("no ring");
        return;
    }
    for (std::uint32_t i = 0; i < kRing; ++i) {
        ring[i] = static_cast<std::uint16_t>(i);
    }
    auto putIndex = in.fn<decltype(putibficx)>("putibficx");
    auto putWrap = in.fn<decltype(putibfwct)>("putibfwct");
    auto incWrap = in.fn<decltype(incibfwct)>("incibfwct");
    auto read = in.fn<decltype(kv_status_read)>("kv_status_read");
    putWrap(0);
    putIndex(0);
    in.fn<decltype(kv_status_reset)>("kv_status_reset")();

    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::uint16_t> dest(n);
    std::uint32_t p = 0;
    for (auto _ : state) {
        p += n;
        if (p >= kRingLength) {
            p -= kRingLength;
            incWrap();
        }
        putIndex(p);
        if (read(dest.data(), n) == 0xFFFF) {
            state.SkipWithError("overrun");
            break;
        }
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
    in.fn<decltype(kv_buffer_free)>("kv_buffer_free")(0);
}
BENCHMARK(StatusRead)->Arg(1024)->Arg(16384);

void Memcpy(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint16_t> ring(kRing);
    std::vector<std::uint16_t> dest(n);
    std::size_t p = 0;
    for (auto _ : state) {
        // The same split at the end of the ring as the status read makes.
        const std::size_t first = std::min(n, kRingLength - p);
        std::memcpy(dest.data(), ring.data() + p, 2 * first);
        std::memcpy(dest.data() + first, ring.data(), 2 * (n - first));
        p = (p + n) % kRingLength;
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
BENCHMARK(Memcpy)->Arg(1024)->Arg(16384);

void CompanionScanRate(benchmark::State& state) {
    Installation& in = installation();
    in.startDevice();
    if (in.fn<decltype(kv_open)>("kv_open")(kDevice) != 0) {
        state.SkipWithError("kv_open failed");
        return;
    }
    in.fn<decltype(kv_list_length)>("kv_list_length")(16, 0);
    std::vector<std::uint16_t> entries(16 * 8, 0);
    for (std::uint16_t c = 0; c < 16; ++c) {
        entries[8 * c] = c;
    }
    in.fn<decltype(kv_inlist)>("kv_inlist")(entries.data());
    in.fn<decltype(kv_buffer_alloc)>("kv_buffer_alloc")(0, kRing);
    if (in.fn<decltype(kv_start_scan)>("kv_start_scan")() != 0) {
        state.SkipWithError("kv_start_scan failed");
        return;
    }
    auto check = in.fn<decltype(kv_buffer_check)>("kv_buffer_check");
    auto wrap = in.fn<decltype(getibfwct)>("getibfwct");
    auto position = [&] {
        return static_cast<std::uint64_t>(wrap()) * kRingLength + (check(0) & 0xFFFF);
    };
    std::uint64_t moved = 0;
    double seconds = 0;
    for (auto _ : state) {
        const std::uint64_t before = position();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::uint64_t after = position();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        moved += after - before;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["samples/s"] = static_cast<double>(moved) / seconds;
    state.counters["scans/s"] = static_cast<double>(moved) / 16 / seconds;
    in.fn<decltype(kv_stop_scan)>("kv_stop_scan")();
    in.fn<decltype(kv_close)>("kv_close")();
    in.stopDevice();
}
BENCHMARK(CompanionScanRate)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
