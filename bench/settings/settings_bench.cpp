// The cost of storing a hundred keys, as a tool does when its window closes:
// one durable file replacement per key against one for the whole batch. The
// file starts with the keys present (a later close) and every write changes a
// value, so no write is skipped. The settings directory is a fresh folder
// under the temporary directory ($TMPDIR), made $LUMBEX_CONFIG_DIR; the time
// is wall time, since the cost is waiting for the disk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/settings/profile.h"

namespace {

constexpr int kKeys = 100;
constexpr char kFile[] = "Bench.ini";
constexpr char kSection[] = "Station";

std::string keyName(int i) {
    return "Key" + std::to_string(i);
}

std::string valueText(int i, long long round) {
    return std::to_string(round) + "-" + std::to_string(i);
}

// A settings file holding another section and all the keys, as left by an
// earlier close.
bool prepare(settings::Profile& profile) {
    std::error_code ec;
    std::filesystem::remove(profile.path(), ec);
    settings::Batch batch;
    batch.put("Other", "Kept", "1");
    for (int i = 0; i < kKeys; ++i) {
        batch.put(kSection, keyName(i), valueText(i, -1));
    }
    return profile.put(batch);
}

bool lastKeyReads(const settings::Profile& profile, long long round) {
    return profile.get(kSection, keyName(kKeys - 1), "") == valueText(kKeys - 1, round);
}

void BM_HundredKeysOnePutEach(benchmark::State& state) {
    settings::Profile profile(kFile);
    if (!prepare(profile)) {
        state.SkipWithError("cannot write the settings file");
        return;
    }
    long long round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kKeys; ++i) {
            if (!profile.put(kSection, keyName(i), valueText(i, round))) {
                state.SkipWithError("a put failed");
                return;
            }
        }
        ++round;
    }
    if (round > 0 && !lastKeyReads(profile, round - 1)) {
        state.SkipWithError("the last key does not read back");
    }
    state.counters["keys/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kKeys),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HundredKeysOnePutEach)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HundredKeysOneBatch(benchmark::State& state) {
    settings::Profile profile(kFile);
    if (!prepare(profile)) {
        state.SkipWithError("cannot write the settings file");
        return;
    }
    long long round = 0;
    for (auto _ : state) {
        settings::Batch batch;
        for (int i = 0; i < kKeys; ++i) {
            batch.put(kSection, keyName(i), valueText(i, round));
        }
        if (!profile.put(batch)) {
            state.SkipWithError("the batch failed");
            return;
        }
        ++round;
    }
    if (round > 0 && !lastKeyReads(profile, round - 1)) {
        state.SkipWithError("the last key does not read back");
    }
    state.counters["keys/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kKeys),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HundredKeysOneBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::string dir = (std::filesystem::temp_directory_path() / "settings-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    ::setenv("LUMBEX_CONFIG_DIR", dir.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
