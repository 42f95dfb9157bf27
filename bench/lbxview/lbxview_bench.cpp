// lbxview on a recording of 16 channels at 10,000 scans/s, generated with
// the recorders' writer in a temporary folder (free space checked first,
// the file deleted at the end):
// - OverviewVsRead/cold and /warm: the time to the complete overview (the
//   file opened and read to its end by the viewer's reader thread) against
//   reading the same file with plain read() in 1 MiB pieces. Cold drops the
//   file's pages (posix_fadvise) before each of the two reads; warm reads the
//   file once beforehand. Counter `ratio` = overview time / read time.
//   Goal: within 1.5.
// - Repaint/whole, /finest_from_file and /single_scan: one frame of
//   1600 x 900 pixels painted offscreen, query and drawing: the whole file,
//   63 scans per pixel (the coarsest zoom read from the file instead of the
//   overview), one scan per pixel in the middle of the file. Goal: under 40 ms.
// - OverviewMemory: the bytes still allocated after the file is read (counted
//   by the program's own operator new), as a share of the file size, in
//   counter `share`. Goal: under 5 %.
//
// Size: 16 MiB by default, a smoke run of a few seconds; the figures in
// docs/performance.md are for 1 GiB: `lbxview_bench --lbxview-mib=1024`
// (or LUMBEX_LBXVIEW_BENCH_MIB=1024). Folder: $LUMBEX_BENCH_DIR, else the
// system's temporary folder.
//
// `lbxview_bench --write FILE SECONDS` only writes such a recording (with a
// pressure spike, comments and a pause) to FILE and keeps it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "platform/lbx/writer.h"
#include "platform/lbxview/chart_painter.h"
#include "platform/lbxview/core/recording.h"

// Every allocation of the program counted, for the overview's memory.
namespace {
std::atomic<long long> gLive{0};
}

void* operator new(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    gLive.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    if (p != nullptr) {
        gLive.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
        std::free(p);
    }
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

constexpr int kChannels = 16;
constexpr double kRate = 10000.0;
constexpr int kBlockScans = 1000;
constexpr int kWidth = 1600;
constexpr int kHeight = 900;

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

/// Writes `scans` scans of 16 made-up channels: slow waves with noise, a
/// step, a ramp, and on "pressure" a spike of three scans at 62 % of the
/// run; comments along the way and a pause at half time.
bool writeRecording(const std::string& path, std::uint64_t scans) {
    lbx::Writer w;
    bool failed = false;
    w.onOpenError([&](const datafile::WriterError&) { failed = true; });
    w.onWriteError([&](const datafile::WriterError&) { failed = true; });
    w.setChannelCount(kChannels);
    w.setPath(path);
    w.setSampleRate(kRate);
    const char* names[kChannels] = {
        "pressure", "temperature", "flow", "speed", "torque", "valve", "vibration", "level",
        "voltage",  "current",     "p2",   "t2",    "f2",     "s2",    "q2",        "ramp"};
    const char* units[kChannels] = {"bar",
                                    "\xc2\xb0"
                                    "C",
                                    "l/min",
                                    "rpm",
                                    "Nm",
                                    "",
                                    "g",
                                    "mm",
                                    "V",
                                    "A",
                                    "bar",
                                    "\xc2\xb0"
                                    "C",
                                    "l/min",
                                    "rpm",
                                    "Nm",
                                    ""};
    for (int c = 0; c < kChannels; ++c) {
        w.setRange(c == 0 ? 250.0 : 100.0 * (c + 1), c == 0 ? 0.0 : -100.0 * (c + 1),
                   static_cast<std::int16_t>(c));
        w.setUnit(units[c], static_cast<std::int16_t>(c));
        w.setAnnotation(static_cast<std::int16_t>(c), names[c]);
    }
    w.open();
    std::vector<std::vector<std::int16_t>> wave(kChannels);
    for (int c = 0; c < kChannels; ++c) {
        const int period = 20000 + 7919 * c;
        wave[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(period));
        for (int i = 0; i < period; ++i) {
            wave[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * i / period) -
                                          8000 + 1500 * c);
        }
    }
    const std::uint64_t spike = scans * 62 / 100;
    const std::uint64_t marks[] = {scans / 10, scans * 35 / 100,
                                   spike - 2 * static_cast<std::uint64_t>(kRate), scans * 80 / 100};
    const char* notes[] = {"pump on", "valve V2 open", "valve V3 closed", "cool-down"};
    std::uint32_t noise = 12345;
    acq::CountBlock block(kChannels, kBlockScans);
    std::uint64_t done = 0;
    std::size_t nextMark = 0;
    bool paused = false;
    while (done < scans && !failed) {
        const int n = static_cast<int>(std::min<std::uint64_t>(kBlockScans, scans - done));
        if (block.scans() != n) {
            block.resize(kChannels, n);
        }
        for (int s = 0; s < n; ++s) {
            const std::uint64_t scan = done + static_cast<std::uint64_t>(s);
            auto row = block.scan(s);
            for (int c = 0; c < kChannels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const auto& wv = wave[static_cast<std::size_t>(c)];
                int v = wv[scan % wv.size()] + static_cast<int>((noise >> 24) % 400) - 200;
                if (c == 5) {
                    v = (scan / 40000) % 2 == 0 ? -20000 : 12000;  // a valve, open and shut
                } else if (c == kChannels - 1) {
                    v = static_cast<int>(scan % 60000) - 30000;
                }
                row[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(v);
            }
            if (scan >= spike && scan < spike + 3) {
                row[0] = static_cast<std::int16_t>(30000 - 2000 * static_cast<int>(scan - spike));
            }
        }
        w.append(block);
        done += static_cast<std::uint64_t>(n);
        if (nextMark < std::size(marks) && done >= marks[nextMark]) {
            w.comment(notes[nextMark++]);
        }
        if (!paused && done >= scans / 2) {
            paused = true;
            w.comment("resumed after a pause");
            w.gapMark(1);
        }
    }
    w.close();
    return !failed;
}

std::uint64_t benchMib() {
    if (const char* env = std::getenv("LUMBEX_LBXVIEW_BENCH_MIB")) {
        return std::strtoull(env, nullptr, 10);
    }
    return 16;
}

struct Fixture {
    std::string path;
    std::string problem;
    std::uint64_t bytes = 0;
    std::unique_ptr<lbxview::Recording> recording;  // read once, for the repaints
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool setUp(std::uint64_t mib) {
    Fixture& f = fixture();
    const char* dir = std::getenv("LUMBEX_BENCH_DIR");
    const std::filesystem::path base =
        dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    struct statvfs vfs {};
    const std::uint64_t need =
        (mib << 20) + (mib << 18) + (256u << 20);  // the file, a quarter more, 256 MiB
    if (::statvfs(base.c_str(), &vfs) != 0 ||
        static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < need) {
        f.problem = "not enough free space in " + base.string();
        return false;
    }
    f.path = (base / ("lbxview-bench-" + std::to_string(::getpid()) + ".lbx")).string();
    const std::uint64_t scans = (mib << 20) / (2 * kChannels + 1);
    const double t0 = now();
    if (!writeRecording(f.path, scans)) {
        f.problem = "cannot write " + f.path;
        return false;
    }
    f.bytes = std::filesystem::file_size(f.path);
    std::fprintf(stderr, "lbxview_bench: %s, %.1f MiB, %llu scans, written in %.1f s\n",
                 f.path.c_str(), static_cast<double>(f.bytes) / (1 << 20),
                 static_cast<unsigned long long>(scans), now() - t0);
    return true;
}

void dropPages(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

double plainRead(const std::string& path) {
    const double t0 = now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buf(1u << 20);
    long long sum = 0;
    while (true) {
        const ssize_t r = ::read(fd, buf.data(), buf.size());
        if (r <= 0) {
            break;
        }
        sum += buf[0];
    }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
    return now() - t0;
}

double overview(const std::string& path) {
    const double t0 = now();
    lbxview::Recording r(path);
    r.wait();
    benchmark::DoNotOptimize(r.status().scans);
    return now() - t0;
}

void BM_OverviewVsRead(benchmark::State& state) {
    const Fixture& f = fixture();
    const bool cold = state.range(0) == 0;
    double readTotal = 0;
    double overviewTotal = 0;
    if (!cold) {
        plainRead(f.path);
    }
    for (auto _ : state) {
        if (cold) {
            dropPages(f.path);
        }
        const double read = plainRead(f.path);
        if (cold) {
            dropPages(f.path);
        }
        const double built = overview(f.path);
        state.SetIterationTime(built);
        readTotal += read;
        overviewTotal += built;
    }
    state.counters["read_s"] = readTotal / static_cast<double>(state.iterations());
    state.counters["overview_s"] = overviewTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = overviewTotal / readTotal;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    state.SetLabel(cold ? "cold page cache" : "warm page cache");
}

void BM_Repaint(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!f.recording) {
        fixture().recording = std::make_unique<lbxview::Recording>(f.path);
        fixture().recording->wait();
    }
    const auto& rec = *f.recording;
    lbxview::ChartState chart;
    chart.view.setWidth(lbxview::ChartLayout(QRect(0, 0, kWidth, kHeight)).plot.width());
    chart.view.setBase(rec.baseScans());
    chart.view.setScans(rec.status().scans);
    const std::uint64_t middle = rec.status().scans * 62 / 100;
    switch (state.range(0)) {
        case 0:
            chart.view.showWhole();
            state.SetLabel("whole file");
            break;
        case 1:
            chart.view.show(middle, 63);
            state.SetLabel("63 scans per pixel, from the file");
            break;
        default:
            chart.view.show(middle, 1);
            state.SetLabel("one scan per pixel");
            break;
    }
    chart.cursorA = middle;
    rec.scan(middle, chart.countsA);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    lbxview::ChartPainter painter;
    for (auto _ : state) {
        QPainter p(&image);
        painter.paint(p, image.rect(), rec, chart);
    }
}

void BM_OverviewMemory(benchmark::State& state) {
    const Fixture& f = fixture();
    double share = 0;
    double own = 0;
    for (auto _ : state) {
        const long long before = gLive.load();
        auto r = std::make_unique<lbxview::Recording>(f.path);
        r->wait();
        const long long held = gLive.load() - before;
        share = static_cast<double>(held) / static_cast<double>(f.bytes);
        own = static_cast<double>(r->overviewBytes()) / static_cast<double>(f.bytes);
    }
    state.counters["share_pct"] = 100 * share;
    state.counters["counted_by_itself_pct"] = 100 * own;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--write") {
        const double seconds = std::atof(argv[3]);
        return writeRecording(argv[2], static_cast<std::uint64_t>(seconds * kRate)) ? 0 : 1;
    }
    std::uint64_t mib = benchMib();
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--lbxview-mib=", 0) == 0) {
            mib = std::strtoull(a.c_str() + 14, nullptr, 10);
        } else {
            args.push_back(argv[i]);
        }
    }
    int n = static_cast<int>(args.size());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(n, args.data());
    benchmark::Initialize(&n, args.data());
    if (!setUp(std::max<std::uint64_t>(mib, 1))) {
        std::fprintf(stderr, "lbxview_bench: %s\n", fixture().problem.c_str());
        if (!fixture().path.empty()) {
            std::filesystem::remove(fixture().path);
        }
        return 1;
    }
    benchmark::RegisterBenchmark("OverviewVsRead/cold", BM_OverviewVsRead)
        ->Arg(0)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("OverviewVsRead/warm", BM_OverviewVsRead)
        ->Arg(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("Repaint/whole", BM_Repaint)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Repaint/finest_from_file", BM_Repaint)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Repaint/single_scan", BM_Repaint)
        ->Arg(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("OverviewMemory", BM_OverviewMemory)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture().recording.reset();
    std::filesystem::remove(fixture().path);
    return 0;
}
