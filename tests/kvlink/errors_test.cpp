// Error texts, through the exports of a loaded copy of the library.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kvlink/include/kvlink.h"
#include "tests/kvlink/sandbox.h"

namespace {

// Each case is checked through both strerr and its length result, and the code sweep includes 20,
// 22, 25, -1 and 64, which all fall back to the generic invalid-code text.
TEST(KvErrors, MessagesByCode) {
    kvtest::Sandbox box("410", {.companions = false});
    void* lib = box.load();
    auto strerr = box.fn<decltype(&kv_strerr)>(lib, "kv_strerr");
    auto strErr = box.fn<decltype(&KvStrErr)>(lib, "KvStrErr");
    ASSERT_TRUE(strerr && strErr);

    struct Case {
        std::int32_t code;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "No error"}, Case{1, "Device driver not found"},
          Case{12, "Value in outlist structure out of range error"}, Case{19, "Device not opened"},
          Case{20, "Error code invalid"}, Case{21, "Device already open"},
          Case{22, "Error code invalid"}, Case{25, "Error code invalid"},
          Case{-1, "Error code invalid"}, Case{64, "Error code invalid"}}) {
        char text[46];
        // Filling the buffer with 0x7F first lets the loop below detect any byte the call writes
        // after the terminating zero.
        std::memset(text, 0x7F, sizeof text);
        // strerr copies the text into the caller's buffer and returns its length without the zero,
        // so "No error" gives 8.
        std::int32_t n = strerr(c.code, text);
        EXPECT_STREQ(text, c.text) << "code " << c.code;
        EXPECT_EQ(n, static_cast<std::int32_t>(std::strlen(c.text))) << "code " << c.code;
        // Nothing is written past the terminating zero.
        for (std::size_t i = std::strlen(c.text) + 1; i < sizeof text; ++i) {
            ASSERT_EQ(text[i], 0x7F) << "code " << c.code << " byte " << i;
        }
    }
    // The test expects 11 for code 3, the same length it would report when it also writes the
    // text.
    EXPECT_EQ(strerr(3, nullptr), 11);  // no buffer: only the length

    // KvStrErr returns the text itself and knows codes 64 to 66, which strerr reports as invalid.
    // Only the low 16 bits count: 0x10041 reads as 0x41, that is 65, and 0x10000 as 0.
    for (const Case& c :
         {Case{65, "Failed to allocate output memory"}, Case{64, "Failed to allocate input memory"},
          Case{66, "32-bit kv_open should be used here"},
          Case{0x10041, "Failed to allocate output memory"},  // low 16 bits
          Case{0x10000, "No error"}, Case{0x1FFFF, "Error code invalid"},
          Case{-1, "Error code invalid"}, Case{19, "Device not opened"},
          Case{67, "Error code invalid"}}) {
        EXPECT_STREQ(strErr(c.code), c.text) << "code " << c.code;
    }
}

}  // namespace
