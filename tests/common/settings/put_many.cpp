// settings_put_many <file> <section> <count>: writes Key0 … Key<count-1> into
// <section> of <file> in the settings directory, one put per key, and exits
// non-zero at the first failed write.
#include "common/settings/profile.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: settings_put_many <file> <section> <count>\n");
        return 2;
    }
    settings::Profile profile(argv[1]);
    const std::string section = argv[2];
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (!profile.put(section, "Key" + n, section + "-" + n)) {
            std::fprintf(stderr, "put %s Key%d failed\n", section.c_str(), i);
            return 1;
        }
    }
    return 0;
}
