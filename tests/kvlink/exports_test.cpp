// The export list and what the built library exports.
#include <dlfcn.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kvlink/sandbox.h"

namespace {

// Skips blank lines and lines whose first non-blank character is '#', then keeps the text before
// the first '|' with trailing spaces and tabs removed; a line without '|' is kept whole.
std::vector<std::string> listedNames() {
    std::ifstream in(KVLINK_EXPORT_LIST);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        auto bar = line.find('|');
        std::string name = line.substr(start, bar - start);
        name.erase(name.find_last_not_of(" \t") + 1);
        names.push_back(name);
    }
    return names;
}

TEST(KvExports, EveryListedNameIsExportedAndNothingInternal) {
    auto names = listedNames();
    ASSERT_GE(names.size(), 19u);  // this file's own rows at least
    kvtest::Sandbox box("412", {.companions = false});
    void* lib = box.load();
    ASSERT_NE(lib, nullptr);
    for (const std::string& name : names) {
        EXPECT_NE(::dlsym(lib, name.c_str()), nullptr) << name;
    }
    // Internal functions stay local (kv::shared(), kv::process()).
    for (const char* internal :
         {"_ZN2kv6sharedEv", "_ZN2kv7processEv", "_ZN2kv16initialiseSharedERNS_11SharedStateE"}) {
        EXPECT_EQ(::dlsym(lib, internal), nullptr) << internal;
    }
}

}  // namespace
