// Stand-in for the scan, compressor and disk companions of kvlink.
//
// Started by the library as  <program> <library file name> [arguments...],
// it loads that library from its own directory, writes a record of how it was
// started into the library's runtime directory and waits for the hand-shake
// that ends it:
//   scan companion:       waits on device semaphore 1, releases device semaphore 2;
//   compressor companion: waits on compressor semaphore 1, releases semaphore 2;
//   disk companion:       waits on the disk semaphore, then takes and releases
//                         the disk mutex.
// The record ("<program>-<pid>.txt") is rewritten with state=done and the
// results before the program ends.
#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvlink/include/kvlink.h"
#include "kvlink/src/naming.h"

namespace {

enum class Role { Scan, Compressor, Disk };

std::string ownPath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string fileName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::string directory(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1);
}

template <typename F>
F symbol(void* library, const char* name) {
    auto f = reinterpret_cast<F>(::dlsym(library, name));
    if (f == nullptr) {
        std::fprintf(stderr, "companion: the library has no %s\n", name);
        std::exit(1);
    }
    return f;
}

struct Record {
    std::string path;
    std::string head;  // fixed lines

    bool write(const std::string& state, const std::string& result) const {
        std::string text = head + "state=" + state + "\nresult=" + result + "\n";
        std::string temp = path + ".part";
        FILE* f = std::fopen(temp.c_str(), "w");
        if (f == nullptr) {
            return false;
        }
        bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = std::fclose(f) == 0 && ok;
        return ok && std::rename(temp.c_str(), path.c_str()) == 0;
    }
};

std::uint64_t affinityMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return 0;
    }
    std::uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            mask |= std::uint64_t{1} << cpu;
        }
    }
    return mask;
}

std::string signedDecimal(long v) {
    return (v < 0 ? "-" : "") + kv::decimal(v < 0 ? -v : v);
}

}  // namespace

int main(int argc, char** argv) {
    std::string self = ownPath();
    std::string name = fileName(self);
    Role role;
    if (name.rfind("KVSCN", 0) == 0) {
        role = Role::Scan;
    } else if (name.rfind("KVCMP", 0) == 0) {
        role = Role::Compressor;
    } else if (name.rfind("LBXDK", 0) == 0) {
        role = Role::Disk;
    } else {
        std::fprintf(stderr, "%s: not a companion name (KVSCN..., KVCMP..., LBXDK...)\n",
                     name.c_str());
        return 2;
    }
    if (argc < 2 || std::strchr(argv[1], '/') != nullptr) {
        std::fprintf(stderr, "usage: %s <library file name in %s> [arguments...]\n", name.c_str(),
                     directory(self).c_str());
        return 2;
    }
    std::string libraryPath = directory(self) + argv[1];
    void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), ::dlerror());
        return 1;
    }

    std::string args;
    for (int i = 1; i < argc; ++i) {
        args += (i > 1 ? " " : "") + std::string(argv[i]);
    }
    Record record;
    record.path = kv::runtimeDirectory(kv::runtimeBase()) + "/" + name + "-" +
                  kv::decimal(static_cast<std::uint64_t>(::getpid())) + ".txt";
    record.head = "program=" + name + "\npath=" + self +
                  "\npid=" + kv::decimal(static_cast<std::uint64_t>(::getpid())) +
                  "\nlibrary=" + libraryPath + "\nargs=" + args +
                  "\naffinity=" + kv::decimal(affinityMask()) +
                  "\nnice=" + signedDecimal(::getpriority(PRIO_PROCESS, 0)) + "\n";
    if (!record.write("waiting", "")) {
        std::fprintf(stderr, "%s: cannot write %s\n", name.c_str(), record.path.c_str());
    }

    std::string result;
    switch (role) {
        case Role::Scan: {
            auto wait = symbol<decltype(&WaitForKVDevSem1)>(library, "WaitForKVDevSem1");
            auto release = symbol<decltype(&ReleaseKVDevSem2)>(library, "ReleaseKVDevSem2");
            std::uint32_t w = wait();
            result = "wait=" + kv::decimal(w) + " release=" + kv::decimal(release() != 0);
            break;
        }
        case Role::Compressor: {
            auto wait = symbol<decltype(&WaitForKVCmprSem1)>(library, "WaitForKVCmprSem1");
            auto release = symbol<decltype(&ReleaseKVCmprSem2)>(library, "ReleaseKVCmprSem2");
            std::uint32_t w = wait();
            result = "wait=" + kv::decimal(w) + " release=" + kv::decimal(release() != 0);
            break;
        }
        case Role::Disk: {
            auto wait = symbol<decltype(&WaitForLumbexSem)>(library, "WaitForLumbexSem");
            auto lock = symbol<decltype(&WaitForLumbexMutex)>(library, "WaitForLumbexMutex");
            auto unlock = symbol<decltype(&ReleaseLumbexMutex)>(library, "ReleaseLumbexMutex");
            std::uint32_t w = wait();
            std::uint32_t m = lock();
            result = "wait=" + kv::decimal(w) + " mutex=" + kv::decimal(m) +
                     " release=" + kv::decimal(unlock() != 0);
            break;
        }
    }
    record.write("done", result);
    ::dlclose(library);
    return 0;
}
