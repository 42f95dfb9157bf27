// Another process of the library for the header tests, started with
// posix_spawn: loads one copy of kvlink and runs the commands written to its
// standard input, one reply line each:
//   call <export>                  a no-argument export; prints its 32-bit result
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
            auto f = fn<std::uint32_t()>(lib, name.c_str());
            reply = f != nullptr ? kv::decimal(f()) : "no such export";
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
