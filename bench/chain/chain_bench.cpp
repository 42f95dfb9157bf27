// The whole chain for 16 channels: kvdevsim scanning as fast as it is read,
// kvlink's scan companion moving the samples into the input ring, acqserver
// reading them out (--kvlink) and serving them to a tool, and this program as
// the tool, reading every block through the client control.
//
// The device is paced by the tool (kvdevsim --pace): it may run at most 2048
// scans ahead of what the tool has received, so no stage is ever lapped and
// the rate measured is the one the chain sustains without losing a scan (an
// unpaced device would outrun the server and the figure would count losses).
//
// ChainScanRate: the sustained scans per second that reach the tool (items),
// and where the processor time goes: the processor time of each process of
// the chain per 1000 scans delivered (device = kvdevsim serving the driver
// requests; companion = the scan companion's exchanges and ring writes;
// server = acqserver's status reads of the ring, block assembly and the
// shared ring for the tools; client = this process's reads). "lost" counts
// the scans the server lost to a kvlink ring overrun (the status line's
// count), "overruns" the tool's data overruns. The copy out of the ring alone
// is kvlink_bench's StatusRead, the server's hand-out to tools alone
// acqserver_bench's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "platform/acquisition/server_control.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kServerDevice = 42;
constexpr unsigned kKvDevice = 42;
constexpr int kChannels = 16;

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int r = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    return pid;
}

// Processor time of a process so far, in clock ticks (user + system).
double cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = close + 2; i < text.size(); ++i) {
        if (text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field.push_back(text[i]);
        }
    }
    // Fields from the state on: utime and stime are fields 14 and 15 of the
    // whole line, 12 and 13 here.
    return fields.size() > 13 ? std::stod(fields[11]) + std::stod(fields[12]) : 0;
}

// Scans the device may run ahead of the tool.
constexpr std::uint64_t kWindowScans = 2048;

void writeAllowance(const std::string& path, std::uint64_t samples) {
    const std::string temp = path + ".part";
    std::ofstream(temp) << samples;
    std::rename(temp.c_str(), path.c_str());
}

struct Counter final : acq::AcquisitionListener {
    acqlink::ServerControl* control = nullptr;
    std::string pace;
    std::uint64_t scans = 0;
    std::uint64_t overruns = 0;
    void onNewData() override {
        if (auto b = control->newestBlockCounts()) {
            scans += static_cast<std::uint64_t>(b->scans());
            benchmark::DoNotOptimize(b->data().data());
            writeAllowance(pace, (scans + kWindowScans) * kChannels);
        }
    }
    void onDataOverrun() override { ++overruns; }
    void onAcquisitionStopped() override {}
    void onServerClosed() override {}
};

class Chain {
  public:
    Chain() {
        char dir[] = "/tmp/chainbench-XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        root_ = dir;
        fs::create_directory(root_ + "/run");
        fs::create_directory(root_ + "/cfg");
        ::setenv("LUMBEX_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
        ::setenv("LUMBEX_CONFIG_DIR", (root_ + "/cfg").c_str(), 1);
        // The rate asked of the library sets the block size (1000 scans);
        // the device runs as fast as it is read whatever it is.
        std::ofstream(root_ + "/cfg/kvdevice.ini")
            << "[Device]\nDeviceNumber=" << kKvDevice << "\nSampleRate=20000\nBlockPeriod=50\n"
            << "Channels=" << kChannels << "\n";
        std::string ramps;
        for (int c = 0; c < kChannels; ++c) {
            ramps += (c == 0 ? "" : ",") + std::string("1");
        }
        counter_.pace = root_ + "/pace";
        writeAllowance(counter_.pace, 0);  // nothing before the tool is attached
        device_ = spawn({KVDEVSIM_PATH, "--scan-rate", "0", "--ramp", ramps, "--pace",
                         counter_.pace, std::to_string(kKvDevice)});
        waitFor([&] {
            return fs::exists(root_ + "/run/lumbex-WRTdev" + std::to_string(kKvDevice) + ".sock");
        });
        server_ =
            spawn({ACQSERVER_PATH, "--headless", "-d" + std::to_string(kServerDevice), "--kvlink"});
        std::string error;
        waitFor([&] {
            control_ = acqlink::ServerControl::connect(kServerDevice, error, 200);
            return control_ != nullptr;
        });
        const std::string records = root_ + "/run/kvlink-" + std::to_string(::geteuid());
        waitFor([&] {
            for (const auto& e : fs::directory_iterator(records)) {
                const std::string n = e.path().filename().string();
                if (n.rfind("KVSCN000.EXE-", 0) == 0 && n.size() > 17 &&
                    n.substr(n.size() - 4) == ".txt") {
                    companion_ = static_cast<pid_t>(std::stol(n.substr(13, n.size() - 17)));
                    return true;
                }
            }
            return false;
        });
        counter_.control = control_.get();
        control_->setListener(&counter_);
        (void)control_->setDeliveryMode(1);
        (void)control_->attach();
        writeAllowance(counter_.pace, kWindowScans * kChannels);
    }
    ~Chain() {
        control_.reset();
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
        if (device_ > 0) {
            ::kill(device_, SIGTERM);
            ::waitpid(device_, nullptr, 0);
        }
        // The companion ends with its server; give it a moment to unload.
        for (int i = 0; i < 200 && ::kill(companion_, 0) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Reads until at least `scans` more scans arrived.
    void read(std::uint64_t scans) {
        const std::uint64_t until = counter_.scans + scans;
        auto last = std::chrono::steady_clock::now();
        std::uint64_t seen = counter_.scans;
        while (counter_.scans < until) {
            pollfd p{control_->eventFd(), POLLIN, 0};
            (void)::poll(&p, 1, 1000);
            control_->service();
            if (control_->closed()) {
                throw std::runtime_error("the server ended");
            }
            if (counter_.scans != seen) {
                seen = counter_.scans;
                last = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - last > std::chrono::seconds(30)) {
                throw std::runtime_error("the chain delivers nothing");
            }
        }
    }

    std::uint64_t scans() const { return counter_.scans; }
    std::uint64_t overruns() const { return counter_.overruns; }
    pid_t device() const { return device_; }
    pid_t companion() const { return companion_; }
    pid_t server() const { return server_; }

  private:
    template <typename F>
    static void waitFor(F ready) {
        for (int i = 0; i < 3000; ++i) {
            if (ready()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("the chain did not come up");
    }

    std::string root_;
    pid_t device_ = -1;
    pid_t server_ = -1;
    pid_t companion_ = -1;
    std::unique_ptr<acqlink::ServerControl> control_;
    Counter counter_;
};

void ChainScanRate(benchmark::State& state) {
    std::unique_ptr<Chain> chain;
    try {
        chain = std::make_unique<Chain>();
        chain->read(20000);  // under way
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const pid_t self = ::getpid();
    const double before[4] = {cpuTicks(chain->device()), cpuTicks(chain->companion()),
                              cpuTicks(chain->server()), cpuTicks(self)};
    const std::uint64_t first = chain->scans();
    const std::uint64_t overruns = chain->overruns();
    for (auto _ : state) {
        try {
            chain->read(1000);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    const double scans = static_cast<double>(chain->scans() - first);
    const double perKscan = 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK)) / (scans / 1000.0);
    state.SetItemsProcessed(static_cast<std::int64_t>(scans));
    state.counters["device_us_per_kscan"] = (cpuTicks(chain->device()) - before[0]) * perKscan;
    state.counters["companion_us_per_kscan"] =
        (cpuTicks(chain->companion()) - before[1]) * perKscan;
    state.counters["server_us_per_kscan"] = (cpuTicks(chain->server()) - before[2]) * perKscan;
    state.counters["client_us_per_kscan"] = (cpuTicks(self) - before[3]) * perKscan;
    state.counters["overruns"] = static_cast<double>(chain->overruns() - overruns);
}
BENCHMARK(ChainScanRate)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
