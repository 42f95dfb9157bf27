// settings_put_many <file> <section> <count> [<batch>]: writes Key0 …
// Key<count-1> into <section> of <file> in the settings directory, one put
// per key, or with <batch> that many keys per batched put, and exits non-zero
// at the first failed write.
#include "common/settings/profile.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: settings_put_many <file> <section> <count> [<batch>]\n");
        return 2;
    }
    settings::Profile profile(argv[1]);
    const std::string section = argv[2];
    const int count = std::atoi(argv[3]);
    const int perBatch = argc == 5 ? std::atoi(argv[4]) : 0;
    settings::Batch batch;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (perBatch <= 0) {
            if (!profile.put(section, "Key" + n, section + "-" + n)) {
                std::fprintf(stderr, "put %s Key%d failed\n", section.c_str(), i);
                return 1;
            }
            continue;
        }
        batch.put(section, "Key" + n, section + "-" + n);
        if (static_cast<int>(batch.size()) == perBatch || i == count - 1) {
            if (!profile.put(batch)) {
                std::fprintf(stderr, "batch %s up to Key%d failed\n", section.c_str(), i);
                return 1;
            }
            batch = settings::Batch();
        }
    }
    return 0;
}
