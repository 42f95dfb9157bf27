// lbxdump: prints a .LBX data file as text and CSV, or exports it as HDF5.
#include <cstdio>

#include "platform/lbx/dump.h"
#include "platform/lbxh5/export.h"

int main(int argc, char** argv) {
    const auto write = [](std::FILE* f) {
        return [f](std::string_view s) { std::fwrite(s.data(), 1, s.size(), f); };
    };
    const int status = lbxh5::wantsExport(argc, argv)
                           ? lbxh5::exportMain(argc, argv, write(stdout), write(stderr))
                           : lbx::dumpMain(argc, argv, write(stdout), write(stderr));
    if (std::fflush(stdout) != 0) {
        return 1;
    }
    return status;
}
