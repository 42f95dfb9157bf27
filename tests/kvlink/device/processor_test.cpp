// The processor an opening process is pinned to, as a function of the
// instance tag and the process's affinity mask.

#include <gtest/gtest.h>

#include "kvlink/src/processor.h"

namespace {

TEST(ProcessorChoice, TagPicksTheNthProcessorOfTheMask) {
    struct Case {
        const char* tag;
        std::uint32_t affinity;
        std::uint32_t chosen;
    };
    const Case cases[] = {
        {"012", 0xF, 0x1},        // 12 modulo 4 = 0: the first processor
        {"013", 0xF, 0x2},        // 13 modulo 4 = 1: the second
        {"013", 0xA0, 0x80},      // counted among the set bits only
        {"094", 0xF0F0, 0x4000},  // 94 modulo 8 = 6: the seventh set bit (14)
        {"000", 0x80000000, 0x80000000},
        {"777", 0x1, 0x1},  // one processor: always it
        {"A12", 0x3, 0x1},  // the first character does not count
        {"0A0", 0xF, 0x4},  // 'A' and '0': 650 + 48 - 528 = 170, modulo 4 = 2
        {"0!!", 0xF, 0x1},  // below '0': a negative remainder gives mask 1
        {"012", 0x0, 0x1},  // an empty mask gives mask 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " on " + std::to_string(c.affinity));
        EXPECT_EQ(kv::chooseProcessor(c.tag, c.affinity), c.chosen);
    }
}

}  // namespace
