// Writer throughput against plain write() of the same sample bytes to the
// same directory, in one run:
// - Append: the cost of one append, which lands in the page cache. Both
//   rotate to a fresh file every 64 MiB (flushed to disk and removed, outside
//   the timing), so page-cache pressure is the same.
// - ToDisk: a whole 32 MiB recording in 3.2 KB blocks, written and flushed
//   to disk (fsync; the writer's close does it), as a recording ends up.
// - Checksum: the record checksum alone, the writer's main extra work.
// Directory: $LUMBEX_BENCH_DIR, else the system's temporary directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/lbx/format.h"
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

constexpr std::size_t kRecordingBytes = 32u << 20;
constexpr int kRecordingScans = 100;

void BM_PlainWriteToDisk(benchmark::State& state) {
    const auto b = block(kRecordingScans);
    const auto bytes = b.data().size_bytes();
    const auto path = benchFile("plain-disk");
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (std::size_t done = 0; done < kRecordingBytes; done += bytes) {
            if (::write(fd, b.data().data(), bytes) != static_cast<ssize_t>(bytes)) {
                state.SkipWithError("write failed");
            }
        }
        ::fsync(fd);
        ::close(fd);
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordingBytes));
}

void BM_LbxWriterToDisk(benchmark::State& state) {
    const auto b = block(kRecordingScans);
    const auto bytes = b.data().size_bytes();
    const auto path = benchFile("writer-disk");
    bool failed = false;
    lbx::Writer w;
    w.onOpenError([&](const datafile::WriterError&) { failed = true; });
    w.onWriteError([&](const datafile::WriterError&) { failed = true; });
    w.setChannelCount(kChannels);
    w.setPath(path);
    w.setSampleRate(10000.0);
    ::unlink(path.c_str());
    for (auto _ : state) {
        w.open();
        for (std::size_t done = 0; done < kRecordingBytes; done += bytes) {
            w.append(b);
        }
        w.close();
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
        if (failed) {
            state.SkipWithError("writer failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordingBytes));
}

void BM_Checksum(benchmark::State& state) {
    const auto b = block(static_cast<int>(state.range(0)));
    const auto d = b.data();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(d.data()),
                                              d.size_bytes());
    for (auto _ : state) {
        benchmark::DoNotOptimize(lbx::checksum(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Scans per block: 100 (3.2 KB, a typical recorder block), 1000 (32 KB) and
// 2048 (exactly 64 KiB, the size the page cache handles best for a plain
// write(); the writer's records are 24 bytes longer and never hit it).
BENCHMARK(BM_PlainWrite)->Arg(100)->Arg(1000)->Arg(2048)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LbxWriter)->Arg(100)->Arg(1000)->Arg(2048)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PlainWriteToDisk)->MinTime(3.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LbxWriterToDisk)->MinTime(3.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Checksum)->Arg(100)->Arg(2048);

}  // namespace

BENCHMARK_MAIN();
