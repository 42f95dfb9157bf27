// lbxdump: prints a .LBX data file as text and CSV.
#include <cstdio>

#include "platform/lbx/dump.h"

int main(int argc, char** argv) {
    const auto write = [](std::FILE* f) {
        return [f](std::string_view s) { std::fwrite(s.data(), 1, s.size(), f); };
    };
    const int status = lbx::dumpMain(argc, argv, write(stdout), write(stderr));
    if (std::fflush(stdout) != 0) {
        return 1;
    }
    return status;
}
