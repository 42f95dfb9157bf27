// A process that loads one copy of kvlink and runs the commands the test
// writes to its standard input, one reply line per command:
//   call <export>                     a no-argument export; prints its result
//   exec <export> <args> <name>...    a launcher; <args> "-" stands for ""
//   exit                              unloads the library and ends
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

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvlink_probe <library path>\n");
        return 2;
    }
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "kvlink_probe: %s\n", ::dlerror());
        return 1;
    }
    std::printf("ready %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb, name;
        in >> verb >> name;
        void* f = name.empty() ? nullptr : ::dlsym(library, name.c_str());
        std::string reply;
        if (verb == "exit") {
            break;
        } else if (f == nullptr) {
            reply = "no such export";
        } else if (verb == "call") {
            // Every no-argument export returns a 32-bit value.
            reply = kv::decimal(reinterpret_cast<std::uint32_t (*)()>(f)());
        } else if (verb == "exec") {
            std::vector<std::string> a;
            for (std::string w; in >> w;) {
                a.push_back(w == "-" ? "" : w);
            }
            if (a.size() == 3) {
                reply = kv::decimal(reinterpret_cast<decltype(&ExecKVCmpr32)>(f)(
                    a[0].c_str(), a[1].c_str(), a[2].c_str()));
            } else if (a.size() == 4) {
                reply = kv::decimal(reinterpret_cast<decltype(&ExecKVScan45)>(f)(
                    a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str()));
            } else {
                reply = "bad arguments";
            }
        } else {
            reply = "unknown command";
        }
        std::printf("%s\n", reply.c_str());
        std::fflush(stdout);
    }
    ::dlclose(library);
    return 0;
}
