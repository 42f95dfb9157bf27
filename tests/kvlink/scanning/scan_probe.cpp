// A process of the scanning tests: loads one copy of kvlink and runs the
// commands the test writes to its standard input, one reply line each (the
// protocol of the kvlink probe, so the tests drive it through kvtest::Probe).
//
//   call <export> [n...]        an export of integer arguments (those in the
//                               table below); its result as a 32-bit decimal
//   disk <arguments> <tag>      ExecLbxDsk32 ("kv<tag>.so,<size>": commas
//                               stand for spaces) with DskSem<tag>, DskMutex<tag>
//   alloc <channel> <size>      kv_buffer_alloc: "null" or "view"
//   inlist <ch>...              kv_inlist with one plain entry per channel
//   read <scans>                kv_status_read: "<result> <samples...>"
//   copy <start> <count>        kv_copy_buffer: "<result> <samples...>"
//   info                        kv_info: "<result> <input address> <input size>"
//   stream <reads> <n> [<pace file> <window>]
//                               that many kv_status_read of n samples of a signal
//                               that counts up by one per sample: "<overruns>
//                               <breaks> <first sample> <last sample>", a break
//                               being a sample that is not its predecessor + 1;
//                               with a pace file (kvdevsim --pace), it holds the
//                               samples read so far plus the window, so that the
//                               device never gets further ahead of this reader
//   exit                        unloads the library and ends
// It prints "ready <pid>" once the library is loaded.
#include <dlfcn.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kvlink/include/kvlink.h"

namespace {

void* gLibrary = nullptr;

template <typename F>
F* symbol(const std::string& name) {
    return reinterpret_cast<F*>(::dlsym(gLibrary, name.c_str()));
}

std::uint32_t parse(const std::string& t) {
    std::string_view v = t;
    bool negative = !v.empty() && v.front() == '-';
    if (negative) {
        v.remove_prefix(1);
    }
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && v[1] == 'x') {
        base = 16;
        v.remove_prefix(2);
    }
    std::uint32_t n = 0;
    std::from_chars(v.data(), v.data() + v.size(), n, base);
    return negative ? 0u - n : n;
}

std::string number(std::uint64_t v) {
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::uint32_t ExecLbxDsk32Call(const std::string& arguments, const std::string& tag) {
    auto f = symbol<decltype(ExecLbxDsk32)>("ExecLbxDsk32");
    std::string line = arguments;
    for (char& c : line) {
        c = c == ',' ? ' ' : c;
    }
    return f(line.c_str(), ("DskSem" + tag).c_str(), ("DskMutex" + tag).c_str());
}

// Replaces a file's contents in one step (a reader sees the old or the new).
void writeAtomically(const std::string& path, const std::string& text) {
    const std::string temp = path + ".part";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
        std::rename(temp.c_str(), path.c_str());
    }
}

std::string samplesAfter(std::uint32_t result, const std::vector<std::uint16_t>& samples) {
    std::string s = number(result);
    for (std::uint16_t v : samples) {
        s += " " + number(v);
    }
    return s;
}

// Calls an export of integer arguments with the given values, each narrowed to
// the argument's own type as a caller of that declaration would.
template <typename R, typename... A, std::size_t... I>
R invokeWith(R (*f)(A...), const std::vector<std::uint32_t>& v, std::index_sequence<I...>) {
    return f(static_cast<A>(I < v.size() ? v[I] : 0)...);
}

template <typename R, typename... A>
std::string invoke(R (*f)(A...), const std::vector<std::uint32_t>& v) {
    if (f == nullptr) {
        return "no such export";
    }
    return number(static_cast<std::uint32_t>(invokeWith(f, v, std::index_sequence_for<A...>{})));
}

using Call = std::string (*)(const std::vector<std::uint32_t>&);

#define KV_CALL(name)                                                         \
    {                                                                         \
#name, [](const std::vector <std::uint32_t>&                          \
                      v) { return invoke(symbol<decltype(name)>(#name), v); } \
    }

const std::map<std::string, Call>& calls() {
    static const std::map<std::string, Call> table = {
        KV_CALL(kv_open),          KV_CALL(kv_close),         KV_CALL(kv_list_length),
        KV_CALL(KvBufferAlloc),    KV_CALL(kv_buffer_free),   KV_CALL(kv_buffer_check),
        KV_CALL(kv_buffer_status), KV_CALL(kv_buffer_size),   KV_CALL(KVGetBufferSizes),
        KV_CALL(getibficx),        KV_CALL(getibfwct),        KV_CALL(getscanng),
        KV_CALL(kv_start_scan),    KV_CALL(kv_stop_scan),     KV_CALL(kv_status_reset),
        KV_CALL(KvStartScan),      KV_CALL(KvStopScan),       KV_CALL(start_app_scan),
        KV_CALL(stop_app_scan),    KV_CALL(ReleaseLumbexSem), KV_CALL(ReleaseLumbexMutex),
        KV_CALL(hook_dac_vert),    KV_CALL(vga_unhook),
    };
    return table;
}

std::string run(const std::string& verb, std::istringstream& in) {
    std::vector<std::string> args;
    for (std::string w; in >> w;) {
        args.push_back(w);
    }
    if (verb == "call" && !args.empty()) {
        auto it = calls().find(args[0]);
        if (it == calls().end()) {
            return "unknown export";
        }
        std::vector<std::uint32_t> values;
        for (std::size_t i = 1; i < args.size(); ++i) {
            values.push_back(parse(args[i]));
        }
        return it->second(values);
    }
    if (verb == "disk" && args.size() == 2) {
        // The disk companion: started with its size argument, the semaphore
        // and mutex named after the tag.
        return number(ExecLbxDsk32Call(args[0], args[1]));
    }
    if (verb == "alloc" && args.size() == 2) {
        auto f = symbol<void*(std::uint32_t, std::uint32_t)>("kv_buffer_alloc");
        return f(parse(args[0]), parse(args[1])) != nullptr ? "view" : "null";
    }
    if (verb == "inlist") {
        std::vector<std::uint16_t> entries(8 * args.size(), 0);
        for (std::size_t i = 0; i < args.size(); ++i) {
            entries[8 * i] = static_cast<std::uint16_t>(parse(args[i]));
        }
        return number(symbol<std::int32_t(const std::uint16_t*)>("kv_inlist")(entries.data()));
    }
    if (verb == "read" && args.size() == 1) {
        const std::uint32_t scans = parse(args[0]);
        std::vector<std::uint16_t> samples(scans);
        auto f = symbol<std::uint32_t(void*, std::uint32_t)>("kv_status_read");
        const std::uint32_t r = f(samples.data(), scans);
        if (r == 0xFFFF) {
            samples.clear();
        }
        return samplesAfter(r, samples);
    }
    if (verb == "copy" && args.size() == 2) {
        std::vector<std::uint16_t> samples(parse(args[1]));
        auto f = symbol<std::uint32_t(std::uint32_t, void*, std::uint32_t)>("kv_copy_buffer");
        const std::uint32_t r =
            f(parse(args[0]), samples.data(), static_cast<std::uint32_t>(samples.size()));
        return samplesAfter(r, samples);
    }
    if (verb == "stream" && (args.size() == 2 || args.size() == 4)) {
        const std::uint32_t reads = parse(args[0]);
        const std::uint32_t n = parse(args[1]);
        const std::string paceFile = args.size() == 4 ? args[2] : std::string();
        const std::uint64_t window = args.size() == 4 ? parse(args[3]) : 0;
        std::uint64_t taken = 0;
        auto pace = [&] {
            if (!paceFile.empty()) {
                writeAtomically(paceFile, number(taken + window));
            }
        };
        pace();
        auto f = symbol<std::uint32_t(void*, std::uint32_t)>("kv_status_read");
        std::vector<std::uint16_t> samples(n);
        std::uint32_t overruns = 0;
        std::uint32_t breaks = 0;
        bool haveLast = false;
        std::uint16_t first = 0;
        std::uint16_t last = 0;
        for (std::uint32_t i = 0; i < reads; ++i) {
            if (f(samples.data(), n) == 0xFFFF) {
                ++overruns;
                symbol<std::uint32_t()>("kv_status_reset")();
                haveLast = false;
                continue;
            }
            taken += n;
            pace();
            for (std::uint16_t v : samples) {
                if (!haveLast) {
                    first = i == 0 ? v : first;
                } else if (v != static_cast<std::uint16_t>(last + 1)) {
                    ++breaks;
                }
                last = v;
                haveLast = true;
            }
        }
        return number(overruns) + " " + number(breaks) + " " + number(first) + " " + number(last);
    }
    if (verb == "info") {
        unsigned char record[104];
        std::memset(record, 0xEE, sizeof record);
        const std::int32_t r = symbol<std::int32_t(void*)>("kv_info")(record);
        std::uint32_t address = 0;
        std::uint16_t size = 0;
        std::memcpy(&address, record + 10, 4);
        std::memcpy(&size, record + 14, 2);
        return number(static_cast<std::uint32_t>(r)) + " " + number(address) + " " + number(size);
    }
    return "-";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvlink_scan_probe <library path>\n");
        return 2;
    }
    gLibrary = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (gLibrary == nullptr) {
        std::fprintf(stderr, "kvlink_scan_probe: %s\n", ::dlerror());
        return 1;
    }
    std::printf("ready %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "exit") {
            break;
        }
        std::printf("%s\n", run(verb, in).c_str());
        std::fflush(stdout);
    }
    ::dlclose(gLibrary);
    return 0;
}
