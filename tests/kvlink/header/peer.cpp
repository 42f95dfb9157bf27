// Another process of the library for the header tests, started with
// posix_spawn: loads one copy of kvlink and runs the commands written to its
// standard input, one reply line each:
//   call <export> [n...]           a no-argument export, or one of the typed
//                                  exports below with integer arguments; prints
//                                  its 32-bit result (a pointer as nonzero or 0)
//   count <name>                   kv_notification_count
//   wait <name> <seen> <ms>        kv_wait_notification, then the header state:
//                                  "<count> valid" or "<count> none"
//   publish <length> <first byte>  set_acq_header with bytes first, first+1, ...
//   withdraw                       set_acq_header(null)
//   header <offset> <length>       kv_copy_header without clearing: "<mask> <hex bytes>"
//   exit                           unloads the library and ends
// It prints "ready <pid>" once the library is loaded.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kvlink/include/kvlink.h"
#include "kvlink/src/naming.h"

namespace {

template <typename F>
F* fn(void* lib, const char* name) {
    return reinterpret_cast<F*>(::dlsym(lib, name));
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// The exports with arguments that the tests call in this process, each with
// its own declaration.
std::string call(void* lib, const std::string& name, const std::vector<std::uint32_t>& a) {
    void* f = ::dlsym(lib, name.c_str());
    if (f == nullptr) {
        return "no such export";
    }
    if (name == "kv_open") {
        return kv::decimal(
            static_cast<std::uint32_t>(reinterpret_cast<decltype(&kv_open)>(f)(a[0])));
    }
    if (name == "kv_msg_enable") {
        return kv::decimal(reinterpret_cast<decltype(&kv_msg_enable)>(f)(a[0], a[1], a[2]));
    }
    if (name == "kv_buffer_alloc") {
        using Alloc = void* (*)(std::uint32_t channel, std::uint32_t size);
        return reinterpret_cast<Alloc>(f)(a[0], a[1]) != nullptr ? "1" : "0";
    }
    if (name == "hook_dac_vert") {
        return kv::decimal(reinterpret_cast<decltype(&hook_dac_vert)>(f)(
            a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]));
    }
    return kv::decimal(reinterpret_cast<std::uint32_t (*)()>(f)());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvlink_header_peer <library path>\n");
        return 2;
    }
    void* lib = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "kvlink_header_peer: %s\n", ::dlerror());
        return 1;
    }
    auto count = fn<decltype(kv_notification_count)>(lib, "kv_notification_count");
    auto wait = fn<decltype(kv_wait_notification)>(lib, "kv_wait_notification");
    auto publish = fn<decltype(set_acq_header)>(lib, "set_acq_header");
    auto current = fn<decltype(kv_get_acq_header)>(lib, "kv_get_acq_header");
    auto copy = fn<decltype(kv_copy_header)>(lib, "kv_copy_header");
    if (count == nullptr || wait == nullptr || publish == nullptr || current == nullptr ||
        copy == nullptr) {
        std::fprintf(stderr, "kvlink_header_peer: the library lacks the header exports\n");
        return 1;
    }
    std::printf("ready %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        std::string reply;
        if (verb == "exit") {
            break;
        } else if (verb == "call") {
            std::string name;
            in >> name;
            std::vector<std::uint32_t> a(13, 0);
            for (std::size_t i = 0; i < a.size() && (in >> a[i]); ++i) {
            }
            reply = call(lib, name, a);
        } else if (verb == "count") {
            std::string name;
            in >> name;
            reply = kv::decimal(count(name.c_str()));
        } else if (verb == "wait") {
            std::string name;
            std::uint32_t seen = 0, ms = 0;
            in >> name >> seen >> ms;
            const std::uint32_t n = wait(name.c_str(), seen, ms);
            reply = kv::decimal(n) + (current() != nullptr ? " valid" : " none");
        } else if (verb == "publish") {
            std::uint32_t length = 0, first = 0;
            in >> length >> first;
            std::vector<std::uint8_t> bytes(length);
            for (std::uint32_t i = 0; i < length; ++i) {
                bytes[i] = static_cast<std::uint8_t>(first + i);
            }
            reply = std::to_string(publish(bytes.data(), length));
        } else if (verb == "withdraw") {
            reply = std::to_string(publish(nullptr, 0));
        } else if (verb == "header") {
            std::uint32_t offset = 0, length = 0;
            in >> offset >> length;
            std::vector<std::uint8_t> bytes(length);
            const std::uint32_t mask = copy(offset, bytes.data(), length, 0);
            reply = kv::decimal(mask) + " " + hex(bytes);
        } else {
            reply = "unknown command";
        }
        std::printf("%s\n", reply.c_str());
        std::fflush(stdout);
    }
    ::dlclose(lib);
    return 0;
}
