// kvdevsim: the simulated measuring device behind the port-I/O driver.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/portio/server.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = portio::parseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "kvdevsim: %s\n%s", error.c_str(), portio::usage().c_str());
        return 2;
    }
    return portio::serve(*options);
}
