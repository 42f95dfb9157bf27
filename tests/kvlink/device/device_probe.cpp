// A process of the device tests: loads one copy of kvlink and runs the
// commands the test writes to its standard input, one reply line each (the
// protocol of the kvlink probe, so the tests drive it through kvtest::Probe).
// Opening the device pins the process to one processor, so the tests open it
// only here, in a process started with exec.
//
//   call <export> [n...]          an export with integer arguments; its result
//   info | info32                 "<result> <record in hex>" (record prefilled with ee)
//   text <export>                 a KvInfo text export, as [text] with \n for a line feed
//   mux <export>                  kv_copy_mux or KvCopyMux: "<result> <16 words>"
//   inlist <entry>...             kv_inlist; an entry is eight comma-separated words
//   outlist <entry>...            kv_outlist; an entry is five words
//   KvInList <n> <entry>...       KvInList with arrays of exactly n elements
//   KvOutList <n> <entry>...      KvOutList likewise
//   mode <b0,...,b9>              kv_mode with a 10-byte record
//   anin <w0,w1,w2,w3>            kv_anin
//   maxrate <x>                   kv_maximum_rate
//   samplerate <x> [null]         kv_sample_rate: "<rate> <count> <divisor>"
//   thread                        starts a thread that lives until exit
//   affinity                      the affinity mask of every thread, in hex
//   exit                          unloads the library and ends
// Numbers are decimal, negative or 0x-prefixed; "-" as a whole line answer
// means the command was not understood.
#include <dirent.h>
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "kvlink/include/kvlink.h"

namespace {

void* gLibrary = nullptr;

std::optional<std::int64_t> parseInt(std::string_view t) {
    bool negative = !t.empty() && t.front() == '-';
    if (negative) {
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    std::uint64_t v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (t.empty() || r.ec != std::errc{} || r.ptr != t.data() + t.size()) {
        return std::nullopt;
    }
    return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

std::vector<std::int64_t> parseList(std::string_view t) {
    std::vector<std::int64_t> out;
    while (!t.empty()) {
        auto comma = t.find(',');
        out.push_back(parseInt(t.substr(0, comma)).value_or(0));
        if (comma == std::string_view::npos) {
            break;
        }
        t.remove_prefix(comma + 1);
    }
    return out;
}

std::string number(double v) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

template <typename T>
std::string number(T v) {
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string hex(const std::uint8_t* p, std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(kDigits[p[i] >> 4]);
        s.push_back(kDigits[p[i] & 0xF]);
    }
    return s;
}

template <typename F>
F* symbol(const char* name) {
    return reinterpret_cast<F*>(::dlsym(gLibrary, name));
}

// Calls an export of integer arguments with the given values, each narrowed
// to the argument's own type as a caller of that declaration would.
template <typename R, typename... A, std::size_t... I>
R invokeWith(R (*f)(A...), const std::vector<std::int64_t>& v, std::index_sequence<I...>) {
    return f(static_cast<A>(I < v.size() ? v[I] : 0)...);
}

template <typename R, typename... A>
std::string invoke(R (*f)(A...), const std::vector<std::int64_t>& v) {
    if (f == nullptr) {
        return "no such export";
    }
    if constexpr (std::is_void_v<R>) {
        invokeWith(f, v, std::index_sequence_for<A...>{});
        return "done";
    } else {
        return number(invokeWith(f, v, std::index_sequence_for<A...>{}));
    }
}

using Call = std::string (*)(const std::vector<std::int64_t>&);

#define KV_CALL(name)                                                         \
    {                                                                         \
#name, [](const std::vector <std::int64_t>&                           \
                      v) { return invoke(symbol<decltype(name)>(#name), v); } \
    }

const std::map<std::string, Call>& calls() {
    static const std::map<std::string, Call> table = {
        KV_CALL(kv_open),
        KV_CALL(KvOpen),
        KV_CALL(KvOpenNT),
        KV_CALL(KvOpenIP),
        KV_CALL(kv_close),
        KV_CALL(KvClose),
        KV_CALL(kv_list_length),
        KV_CALL(KvListLength),
        KV_CALL(kv_burst_rate),
        KV_CALL(KvBurstRate),
        KV_CALL(kv_anout),
        KV_CALL(KvAnOut),
        KV_CALL(KvAnIn),
        KV_CALL(KvMode),
        KV_CALL(kv_digin),
        KV_CALL(KvDigIn),
        KV_CALL(kv_digout),
        KV_CALL(KvDigOut),
        KV_CALL(kv_trigger_status),
        KV_CALL(KvTriggerStatus),
        KV_CALL(getwTriggerCondition),
        KV_CALL(getTriggerLengths),
        KV_CALL(getchnenb),
        KV_CALL(kvgetinplen),
        KV_CALL(KvInfoPort),
        KV_CALL(KvInfoBufInChn),
        KV_CALL(KvInfoBufOutChn),
        KV_CALL(KvInfoSftLvl),
        KV_CALL(KvInfoHdrLvl),
        KV_CALL(KvInfoBufInSize),
        KV_CALL(KvInfoBufOutSize),
        KV_CALL(KvInfoSerialNo),
        KV_CALL(KvInfoPghPgl),
        KV_CALL(KvInfoHrdwrRev),
        KV_CALL(KvInfoPal0Rev),
        KV_CALL(KvInfoPal1Rev),
        KV_CALL(GetWinRTHandle),
        KV_CALL(ReleaseKVDevSem1),
        KV_CALL(WaitForCirchdMutex),
        KV_CALL(kv_com),
    };
    return table;
}

const std::map<std::string, const char* (*)()>& texts() {
    static const std::map<std::string, const char* (*)()> table = {
        {"KvInfoTsrVersion", symbol<decltype(KvInfoTsrVersion)>("KvInfoTsrVersion")},
        {"KvInfoDspVersion", symbol<decltype(KvInfoDspVersion)>("KvInfoDspVersion")},
        {"KvInfoSdkVersion", symbol<decltype(KvInfoSdkVersion)>("KvInfoSdkVersion")},
        {"KvInfoBoardId", symbol<decltype(KvInfoBoardId)>("KvInfoBoardId")},
        {"KvInfoLastCal", symbol<decltype(KvInfoLastCal)>("KvInfoLastCal")},
    };
    return table;
}

// Entries of `width` words from "a,b,c ..." words; missing words are 0.
std::vector<std::uint16_t> entries(std::istringstream& in, std::size_t width) {
    std::vector<std::uint16_t> out;
    for (std::string e; in >> e;) {
        auto words = parseList(e);
        words.resize(width, 0);
        for (std::int64_t w : words) {
            out.push_back(static_cast<std::uint16_t>(w));
        }
    }
    return out;
}

// Per-word arrays of exactly n elements each (on the heap, so that a read
// past the end is caught by the address sanitizer).
std::vector<std::vector<std::int16_t>> arrays(const std::vector<std::uint16_t>& flat,
                                              std::size_t width, std::size_t n) {
    std::vector<std::vector<std::int16_t>> out(width, std::vector<std::int16_t>(n, 0));
    for (std::size_t i = 0; i < flat.size() / width && i < n; ++i) {
        for (std::size_t w = 0; w < width; ++w) {
            out[w][i] = static_cast<std::int16_t>(flat[width * i + w]);
        }
    }
    return out;
}

std::string threadMasks() {
    std::string out;
    if (DIR* d = ::opendir("/proc/self/task")) {
        std::vector<std::string> masks;
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') {
                continue;
            }
            cpu_set_t set;
            CPU_ZERO(&set);
            const pid_t tid = static_cast<pid_t>(parseInt(e->d_name).value_or(0));
            if (::sched_getaffinity(tid, sizeof set, &set) != 0) {
                continue;
            }
            std::uint64_t mask = 0;
            for (int cpu = 0; cpu < 64; ++cpu) {
                if (CPU_ISSET(cpu, &set)) {
                    mask |= std::uint64_t{1} << cpu;
                }
            }
            char buf[24];
            masks.emplace_back(buf, std::to_chars(buf, buf + sizeof buf, mask, 16).ptr);
        }
        ::closedir(d);
        for (const std::string& m : masks) {
            out += (out.empty() ? "" : " ") + m;
        }
    }
    return out;
}

std::mutex gLock;
std::condition_variable gWake;
bool gEnding = false;

std::string run(const std::string& line, std::vector<std::thread>& threads) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "call") {
        std::string name;
        in >> name;
        std::vector<std::int64_t> args;
        for (std::string a; in >> a;) {
            args.push_back(parseInt(a).value_or(0));
        }
        auto it = calls().find(name);
        return it == calls().end() ? "-" : it->second(args);
    }
    if (verb == "info" || verb == "info32") {
        std::uint8_t record[110];
        std::memset(record, 0xEE, sizeof record);
        const bool wide = verb == "info32";
        auto f =
            wide ? symbol<decltype(kv_info32)>("kv_info32") : symbol<decltype(kv_info)>("kv_info");
        const std::int32_t r = f(record);
        return number(r) + " " + hex(record, wide ? 110 : 104);
    }
    if (verb == "text") {
        std::string name;
        in >> name;
        auto it = texts().find(name);
        if (it == texts().end() || it->second == nullptr) {
            return "-";
        }
        std::string t = it->second();
        std::string out = "[";
        for (char c : t) {
            out += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        return out + "]";
    }
    if (verb == "mux") {
        std::string name;
        in >> name;
        auto f = symbol<decltype(kv_copy_mux)>(name.c_str());
        if (f == nullptr) {
            return "-";
        }
        std::uint16_t words[16];
        std::memset(words, 0xEE, sizeof words);
        std::string out = number(f(words));
        for (std::uint16_t w : words) {
            out += " " + number(w);
        }
        return out;
    }
    if (verb == "inlist" || verb == "outlist") {
        const bool input = verb == "inlist";
        auto e = entries(in, input ? 8 : 5);
        auto f = input ? symbol<decltype(kv_inlist)>("kv_inlist")
                       : symbol<decltype(kv_outlist)>("kv_outlist");
        return number(f(e.empty() ? nullptr : e.data()));
    }
    if (verb == "KvInList" || verb == "KvOutList") {
        std::string count;
        in >> count;
        const auto n = static_cast<std::size_t>(parseInt(count).value_or(0));
        if (verb == "KvInList") {
            auto a = arrays(entries(in, 8), 8, n);
            return number(symbol<decltype(KvInList)>("KvInList")(
                a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(),
                a[6].data(), a[7].data()));
        }
        auto a = arrays(entries(in, 5), 5, n);
        return number(symbol<decltype(KvOutList)>("KvOutList")(
            a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data()));
    }
    if (verb == "mode") {
        std::string list;
        in >> list;
        auto bytes = parseList(list);
        bytes.resize(10, 0);
        std::uint8_t record[10];
        for (int i = 0; i < 10; ++i) {
            record[i] = static_cast<std::uint8_t>(bytes[i]);
        }
        return number(symbol<decltype(kv_mode)>("kv_mode")(record));
    }
    if (verb == "anin") {
        std::string list;
        in >> list;
        auto words = parseList(list);
        words.resize(4, 0);
        const std::uint16_t record[4] = {
            static_cast<std::uint16_t>(words[0]), static_cast<std::uint16_t>(words[1]),
            static_cast<std::uint16_t>(words[2]), static_cast<std::uint16_t>(words[3])};
        return number(symbol<decltype(kv_anin)>("kv_anin")(record));
    }
    if (verb == "maxrate" || verb == "samplerate") {
        std::string text, option;
        in >> text >> option;
        double x = 0;
        std::from_chars(text.data(), text.data() + text.size(), x);
        if (verb == "maxrate") {
            return number(symbol<decltype(kv_maximum_rate)>("kv_maximum_rate")(x));
        }
        auto f = symbol<decltype(kv_sample_rate)>("kv_sample_rate");
        if (option == "null") {
            return number(f(x, nullptr, nullptr));
        }
        std::uint32_t count = 0, divisor = 0;
        const double r = f(x, &count, &divisor);
        return number(r) + " " + number(count) + " " + number(divisor);
    }
    if (verb == "thread") {
        threads.emplace_back([] {
            std::unique_lock lock(gLock);
            gWake.wait(lock, [] { return gEnding; });
        });
        return "started";
    }
    if (verb == "affinity") {
        return threadMasks();
    }
    return "-";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvlink_device_probe <library path>\n");
        return 2;
    }
    gLibrary = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (gLibrary == nullptr) {
        std::fprintf(stderr, "kvlink_device_probe: %s\n", ::dlerror());
        return 1;
    }
    std::printf("ready %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    std::vector<std::thread> threads;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "exit") {
            break;
        }
        std::printf("%s\n", run(line, threads).c_str());
        std::fflush(stdout);
    }
    {
        std::lock_guard lock(gLock);
        gEnding = true;
    }
    gWake.notify_all();
    for (std::thread& t : threads) {
        t.join();
    }
    ::dlclose(gLibrary);
    return 0;
}
