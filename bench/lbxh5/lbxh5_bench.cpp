// The HDF5 export and the Python reader against the plain costs of the same
// bytes, in one run, on one recording made at start-up by the real writer:
// 16 channels, 1 GiB ($LUMBEX_LBXH5_BENCH_MIB overrides the size), in
// records of 4096 scans, in $LUMBEX_BENCH_DIR or the system's temporary
// directory, removed at the end. The file stays in the page cache, so every
// figure is the cost of the work, not of the disk.
// - ReadFile: read() of the whole file in 1 MiB pieces, nothing else.
// - CopyFile: read() and write() of the whole file to a new file beside it,
//   the least any export that writes its counts must do.
// - LbxReader: the .LBX reader through every record, checksums verified.
// - ExportCounts / ExportValues: lbxdump --hdf5 without and with --values,
//   the output written beside the recording (its size reported).
// - DumpCsv: lbxdump's CSV of the engineering values, into a sink that only
//   counts the bytes (no disk, which only flatters the CSV).
// - PythonReader: python/lbx.py's read() to `counts` with every checksum
//   verified; NumpyFromfile: numpy.fromfile of the file's bytes. Both timed
//   inside the interpreter, without its start-up.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/lbx/dump.h"
#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "platform/lbxh5/export.h"

namespace {

constexpr int kChannels = 16;
constexpr int kBlockScans = 4096;

std::string benchPath(const std::string& name) {
    const char* dir = std::getenv("LUMBEX_BENCH_DIR");
    const std::filesystem::path base =
        dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    return (base / ("lbxh5-" + std::to_string(::getpid()) + "-" + name)).string();
}

std::uint64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

/// The recording every benchmark reads, written once.
class Recording {
  public:
    Recording() : path_(benchPath("run.lbx")) {
        std::uint64_t mib = 1024;
        if (const char* s = std::getenv("LUMBEX_LBXH5_BENCH_MIB")) {
            std::from_chars(s, s + std::char_traits<char>::length(s), mib);
        }
        lbx::Writer w;
        w.setChannelCount(kChannels);
        w.setSampleRate(10000);
        for (int c = 0; c < kChannels; ++c) {
            w.setRange(10.0 * (c + 1), -10.0 * (c + 1), static_cast<std::int16_t>(c));
            w.setUnit("V", static_cast<std::int16_t>(c));
            w.setAnnotation(static_cast<std::int16_t>(c), "channel " + std::to_string(c));
        }
        w.setPath(path_);
        w.open();
        acq::CountBlock b(kChannels, kBlockScans);
        const std::uint64_t blocks = (mib << 20) / (2 * kChannels * kBlockScans);
        std::uint32_t x = 1;
        for (std::uint64_t k = 0; k < blocks; ++k) {
            for (auto& v : b.data()) {
                x = x * 1664525u + 1013904223u;  // varied counts, as measurements are
                v = static_cast<std::int16_t>(x >> 16);
            }
            w.append(b);
            if (k % 1000 == 999) {
                w.comment("marker " + std::to_string(k));
                w.gapMark(1);
            }
        }
        w.close();
        bytes_ = fileSize(path_);
    }
    ~Recording() { std::filesystem::remove(path_); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    const std::string& path() const { return path_; }
    std::uint64_t bytes() const { return bytes_; }

  private:
    std::string path_;
    std::uint64_t bytes_ = 0;
};

const Recording& recording() {
    static const Recording r;
    return r;
}

void report(benchmark::State& state, double outBytes = 0) {
    const auto& r = recording();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.bytes()));
    state.counters["in_MiB"] = static_cast<double>(r.bytes()) / (1 << 20);
    if (outBytes > 0) {
        state.counters["out_MiB"] = outBytes / (1 << 20);
    }
}

void BM_ReadFile(benchmark::State& state) {
    const auto& r = recording();
    std::vector<char> buf(1u << 20);
    for (auto _ : state) {
        const int fd = ::open(r.path().c_str(), O_RDONLY | O_CLOEXEC);
        std::uint64_t total = 0;
        for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) {
            total += static_cast<std::uint64_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(total);
        if (total != r.bytes()) {
            state.SkipWithError("short read");
        }
    }
    report(state);
}

void BM_CopyFile(benchmark::State& state) {
    const auto& r = recording();
    const std::string out = benchPath("copy.bin");
    std::vector<char> buf(1u << 20);
    for (auto _ : state) {
        const int in = ::open(r.path().c_str(), O_RDONLY | O_CLOEXEC);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::uint64_t total = 0;
        for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;) {
            if (::write(fd, buf.data(), static_cast<std::size_t>(n)) != n) {
                state.SkipWithError("write failed");
                break;
            }
            total += static_cast<std::uint64_t>(n);
        }
        ::close(in);
        ::close(fd);
        state.PauseTiming();
        if (total != r.bytes()) {
            state.SkipWithError("short copy");
        }
        std::filesystem::remove(out);
        state.ResumeTiming();
    }
    report(state, static_cast<double>(r.bytes()));
}

class NullHandler final : public lbx::ReadHandler {};

void BM_LbxReader(benchmark::State& state) {
    const auto& r = recording();
    for (auto _ : state) {
        NullHandler h;
        const auto result = lbx::readFile(r.path(), h);
        if (result.ending != lbx::Ending::Complete) {
            state.SkipWithError(result.problem.c_str());
        }
    }
    report(state);
}

void exportBench(benchmark::State& state, bool values) {
    const auto& r = recording();
    const std::string out = benchPath(values ? "values.h5" : "counts.h5");
    lbxh5::ExportOptions options;
    options.values = values;
    double outBytes = 0;
    for (auto _ : state) {
        const auto result = lbxh5::exportFile(r.path(), out, options);
        state.PauseTiming();
        if (!result.written) {
            state.SkipWithError(result.problem.c_str());
        }
        outBytes = static_cast<double>(fileSize(out));
        std::filesystem::remove(out);
        state.ResumeTiming();
    }
    report(state, outBytes);
}

void BM_ExportCounts(benchmark::State& state) {
    exportBench(state, false);
}

void BM_ExportValues(benchmark::State& state) {
    exportBench(state, true);
}

void BM_DumpCsv(benchmark::State& state) {
    const auto& r = recording();
    double outBytes = 0;
    for (auto _ : state) {
        std::uint64_t text = 0;
        lbx::DumpOptions options;
        options.info = false;
        const int status = lbx::dump(
            r.path(), options, [&](std::string_view s) { text += s.size(); },
            [](std::string_view) {});
        if (status != 0) {
            state.SkipWithError("lbxdump failed");
        }
        outBytes = static_cast<double>(text);
    }
    report(state, outBytes);
}

/// Runs the system's Python on `script` with `args` (argv, no shell) and
/// returns the seconds it prints, or a negative number on failure.
double python(const char* script, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return -1;
    }
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return -1;
    }
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    double seconds = -1;
    std::from_chars(out.data(), out.data() + out.size(), seconds);
    return seconds;
}

constexpr const char* kTimed = R"(
import sys, time
sys.path.insert(0, sys.argv[1])
import numpy as np
import lbx
path, what = sys.argv[2], sys.argv[3]
t = time.perf_counter()
if what == "reader":
    rec = lbx.read(path, strict=True)
    assert rec.counts.shape[1] == 16
else:
    data = np.fromfile(path, dtype=np.uint8)
    assert data.size > 0
print(time.perf_counter() - t)
)";

void pythonBench(benchmark::State& state, const char* what) {
    const auto& r = recording();
    for (auto _ : state) {
        const double s = python(kTimed, {LBXH5_PYTHON_DIR, r.path(), what});
        if (s < 0) {
            state.SkipWithError("python3 failed (numpy and xxhash installed?)");
            break;
        }
        state.SetIterationTime(s);
    }
    report(state);
}

void BM_PythonReader(benchmark::State& state) {
    pythonBench(state, "reader");
}

void BM_NumpyFromfile(benchmark::State& state) {
    pythonBench(state, "fromfile");
}

}  // namespace

BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LbxReader)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportCounts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportValues)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DumpCsv)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PythonReader)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_NumpyFromfile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
