// A second process of the library under test, started by the tests with
// posix_spawn: `kvlink_channel_peer <library> probe <file>` takes and releases
// the channel mutex in a loop until <file>.stop appears, then writes the
// monotonic time (ns) of every acquisition to <file>; `... com <file> <code>
// <parameter> [times]` opens the device and writes the results of kv_com calls.

#include <dlfcn.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

template <typename F>
F* fn(void* lib, const char* name) {
    return reinterpret_cast<F*>(::dlsym(lib, name));
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Decimal or 0x-prefixed hexadecimal, without the locale.
std::uint32_t number(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && text[1] == 'x') {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint32_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v, base);
    return v;
}

void writeNumbers(const std::string& path, const std::vector<std::int64_t>& values) {
    std::string text;
    for (std::int64_t v : values) {
        char buf[24];
        text.append(buf, std::to_chars(buf, buf + sizeof(buf), v).ptr);
        text.push_back('\n');
    }
    std::FILE* f = std::fopen((path + ".tmp").c_str(), "w");
    if (f == nullptr) {
        return;
    }
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::filesystem::rename(path + ".tmp", path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return 2;
    }
    void* lib = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "peer: %s\n", ::dlerror());
        return 3;
    }
    const std::string action = argv[2];
    const std::string out = argv[3];
    if (action == "probe") {
        auto wait = fn<std::uint32_t()>(lib, "WaitForCirchdMutex");
        auto release = fn<std::uint32_t()>(lib, "ReleaseCirchdMutex");
        std::vector<std::int64_t> taken;
        writeNumbers(out + ".ready", {});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(out + ".stop") &&
               std::chrono::steady_clock::now() < deadline) {
            if (wait() != 0) {
                return 4;
            }
            taken.push_back(nowNs());
            release();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writeNumbers(out, taken);
        ::dlclose(lib);
        return 0;
    }
    if (action == "com" && (argc == 6 || argc == 7)) {
        // An optional seventh argument repeats the call; every result is written.
        fn<std::uint32_t()>(lib, "kv_sopen")();
        const auto com = fn<std::uint32_t(std::uint32_t, std::uint32_t)>(lib, "kv_com");
        const std::uint32_t times = argc == 7 ? number(argv[6]) : 1;
        std::vector<std::int64_t> results;
        for (std::uint32_t i = 0; i < times; ++i) {
            results.push_back(com(number(argv[4]), number(argv[5])));
        }
        writeNumbers(out, results);
        fn<std::uint32_t()>(lib, "kv_sclose")();
        ::dlclose(lib);
        return 0;
    }
    return 2;
}
