// Writer throughput against plain write() of the same sample bytes to the
// same directory. Both rotate to a fresh file every 64 MiB (flushed to disk
// and removed, outside the timing), so page-cache pressure is the same.
// Directory: $LUMBEX_BENCH_DIR, else the system's temporary directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/lbx/writer.h"

namespace {

constexpr std::size_t kRotateBytes = 64u << 20;
constexpr int kChannels = 16;

std::string benchFile(const char* name) {
    const char* dir = std::getenv("LUMBEX_BENCH_DIR");
    const std::filesystem::path base =
        dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    return (base / (std::string(name) + "-" + std::to_string(::getpid()) + ".bin")).string();
}

acq::CountBlock block(int scans) {
    acq::CountBlock b(kChannels, scans);
    auto d = b.data();
    for (std::size_t i = 0; i < d.size(); ++i) {
        d[i] = static_cast<std::int16_t>(i * 7919u);
    }
    return b;
}

void BM_PlainWrite(benchmark::State& state) {
    const auto b = block(static_cast<int>(state.range(0)));
    const auto bytes = b.data().size_bytes();
    const auto path = benchFile("plain");
    const auto openFile = [&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    };
    int fd = openFile();
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    std::size_t written = 0;
    for (auto _ : state) {
        if (::write(fd, b.data().data(), bytes) != static_cast<ssize_t>(bytes)) {
            state.SkipWithError("write failed");
            break;
        }
        written += bytes;
        if (written >= kRotateBytes) {
            state.PauseTiming();
            ::fsync(fd);
            ::close(fd);
            ::unlink(path.c_str());
            fd = openFile();
            written = 0;
            state.ResumeTiming();
        }
    }
    ::fsync(fd);
    ::close(fd);
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_LbxWriter(benchmark::State& state) {
    const auto b = block(static_cast<int>(state.range(0)));
    const auto bytes = b.data().size_bytes();
    const auto path = benchFile("writer");
    bool failed = false;
    lbx::Writer w;
    w.onOpenError([&](const datafile::WriterError&) { failed = true; });
    w.onWriteError([&](const datafile::WriterError&) { failed = true; });
    w.setChannelCount(kChannels);
    w.setPath(path);
    w.setSampleRate(10000.0);
    ::unlink(path.c_str());
    w.open();
    std::size_t written = 0;
    for (auto _ : state) {
        w.append(b);
        written += bytes;
        if (written >= kRotateBytes) {
            state.PauseTiming();
            w.close();  // flushes to disk
            ::unlink(path.c_str());
            w.open();
            written = 0;
            state.ResumeTiming();
        }
        if (failed) {
            state.SkipWithError("writer failed");
            break;
        }
    }
    w.close();
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Scans per block: 100 (3.2 KB, a typical recorder block) and 2048 (64 KiB).
BENCHMARK(BM_PlainWrite)->Arg(100)->Arg(2048)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LbxWriter)->Arg(100)->Arg(2048)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
