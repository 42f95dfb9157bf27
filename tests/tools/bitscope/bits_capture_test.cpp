#include <gtest/gtest.h>

#include <vector>

#include "tools/bitscope/core/bits.h"
#include "tools/bitscope/core/capture.h"

namespace bitscope {
namespace {

TEST(Bits, PackedValueLabel) {
    struct Case {
        std::uint16_t word;
        std::uint16_t enabled;
        const char* label;
    };
    const Case cases[] = {
        {0x8009, 0x8009, "7"},                             // bit 0 -> 0, bit 3 -> 1, bit 15 -> 2
        {0xFFFF, 0xFFFF, "FFFF"},                          // all sixteen
        {0x8000, 0xFFFF, "8000"}, {0x7FFF, 0x8000, "0"},   // the only enabled bit is clear
        {0x8000, 0x8000, "1"},                             // bit 15 alone packs to position 0
        {0x00F0, 0x00F0, "F"},    {0xABCD, 0x0F0F, "BD"},  // the high nibble of each byte dropped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexText(packBits(c.word, c.enabled)), c.label)
            << std::hex << c.word << " enabled " << c.enabled;
    }
}

TEST(Bits, LowBitFixTakesTheInvertedLowBitsOfChannelZero) {
    // Channel 0 ending in binary 01: bits 1 and 0 of the word read 1 and 0.
    EXPECT_EQ(lowBitFix(0x0000, 0b01), 0b10);
    EXPECT_EQ(lowBitFix(0xFFFF, 0b01), 0xFFFE);
    EXPECT_EQ(lowBitFix(0x1234, 0xFFFF), 0x1234 & ~3);
    EXPECT_EQ(lowBitFix(0x8000, 0x0000), 0x8003);
}

TEST(Bits, ModeTextsAndBandHeights) {
    EXPECT_EQ(modeOfText("Scroll"), 0);
    EXPECT_EQ(modeOfText("Sweep"), 1);
    EXPECT_EQ(modeOfText("Trigger+"), 2);
    EXPECT_EQ(modeOfText("Trigger-"), 3);
    EXPECT_EQ(modeOfText("trigger+"), 0);
    EXPECT_EQ(modeOfText(""), 0);

    EXPECT_EQ(bandHeight(400, 16), -2500);  // 25 pixels, in hundredths
    EXPECT_EQ(bandHeight(1000, 3), 333);
    EXPECT_EQ(bandHeight(1000, 7), -14285);
    EXPECT_EQ(bandHeight(641, 2), 320);  // 320.5 is above 320: whole pixels
    EXPECT_EQ(bandHeight(640, 2), -32000);
}

// Words whose bits 3 and up count the scans and whose bit 2 is the trigger
// bit, so every word of a capture tells where it came from.
std::uint16_t word(int scan, bool bit2) {
    return static_cast<std::uint16_t>((scan << 3) | (bit2 ? 4 : 0));
}
int scanOf(std::uint16_t w) {
    return w >> 3;
}

TEST(Capture, TriggerPlusKeepsTheEdgeAtThePreTriggerIndex) {
    Capture c;
    c.resize(500);
    c.setTrigger(0x0004, 0x0004);  // Trigger+ on bit 2
    c.restart(100);
    // Bit 2 is high at first (it must go low before an edge counts), low from
    // scan 50, and rises at scan 700.
    bool done = false;
    int s = 0;
    for (; s < 5000 && !done; ++s) {
        const bool bit = s < 50 || s >= 700;
        done = c.feed(word(s, bit));
    }
    ASSERT_TRUE(done);
    const auto h = c.history();
    ASSERT_EQ(h.size(), 501u);
    // The edge word under the marker, the 99 words before it, the 400 after,
    // and the newest word of the capture first.
    EXPECT_EQ(scanOf(h[100]), 700);
    EXPECT_EQ(h[100] & 4, 4);
    EXPECT_EQ(h[99] & 4, 0);
    for (int i = 1; i <= 500; ++i) {
        EXPECT_EQ(scanOf(h[static_cast<std::size_t>(i)]), 600 + i) << i;
    }
    EXPECT_EQ(h[0], h[500]);
    EXPECT_EQ(s - 1, 1100);                          // the capture ended 400 words after the edge
    EXPECT_EQ(c.state(), Capture::State::Starting);  // and the next one begins
}

TEST(Capture, TriggerMinusAndTheStatesItPassesThrough) {
    Capture c;
    c.resize(50);
    c.setTrigger(0x0004, 0x0000);  // Trigger- on bit 2
    c.restart(10);
    EXPECT_TRUE(c.status().empty());
    c.feed(word(0, false));
    EXPECT_EQ(c.status(), "Filling PreTrigger");
    for (int s = 1; s < 10; ++s) {
        c.feed(word(s, false));
    }
    EXPECT_EQ(c.status(), "Waiting for Trigger");
    EXPECT_EQ(c.state(), Capture::State::Armed);
    c.feed(word(10, false));  // still at its after-edge level: no edge possible
    EXPECT_EQ(c.state(), Capture::State::Armed);
    c.feed(word(11, true));  // high: the falling edge can come now
    EXPECT_EQ(c.state(), Capture::State::Edge);
    c.feed(word(12, true));
    c.feed(word(13, false));  // the edge
    EXPECT_EQ(c.status(), "Filling PostTrigger");
    bool done = false;
    int s = 14;
    for (; !done; ++s) {
        done = c.feed(word(s, false));
    }
    EXPECT_EQ(s - 1, 53);  // the 40 post-trigger words are scans 14 to 53
    EXPECT_EQ(scanOf(c.history()[10]), 13);
}

TEST(Capture, NoTriggerBitNeverTriggers) {
    Capture c;
    c.resize(100);
    c.setTrigger(0, 0);
    c.restart(10);
    for (int s = 0; s < 1000; ++s) {
        ASSERT_FALSE(c.feed(word(s, (s / 7) % 2 == 0)));
    }
    EXPECT_EQ(c.state(), Capture::State::Armed);
}

TEST(Capture, PreTriggerOutsideTheRingIsLimitedToIt) {
    struct Case {
        int points;
        int pretrigger;
        int used;
    };
    // N or more would leave no room after the edge; below 0 is no pre-trigger.
    const Case cases[] = {{100, 100, 99}, {100, 30000, 99}, {100, -5, 0}, {1, 7, 0}, {0, 3, 0}};
    for (const auto& k : cases) {
        Capture c;
        c.resize(k.points);
        c.setTrigger(0x0004, 0x0004);
        c.restart(k.pretrigger);
        EXPECT_EQ(c.pretrigger(), k.used);
        EXPECT_EQ(c.postCount(), c.points() - k.used);
        // A full capture runs within the ring (the sanitizer run checks every write).
        bool done = false;
        for (int s = 0; s < 10 * (c.points() + 10) && !done; ++s) {
            done = c.feed(word(s, s % 13 > 6));
        }
        EXPECT_TRUE(done) << k.points << " " << k.pretrigger;
        EXPECT_EQ(c.history().size(), static_cast<std::size_t>(c.points()) + 1);
    }
}

TEST(Capture, ContinuousHistoryMovesTowardsItsStart) {
    Capture c;
    c.resize(4);  // five words
    const std::vector<std::uint16_t> a{1, 2, 3};
    c.appendHistory(a);
    EXPECT_EQ(std::vector<std::uint16_t>(c.history().begin(), c.history().end()),
              (std::vector<std::uint16_t>{0, 0, 1, 2, 3}));
    const std::vector<std::uint16_t> b{4, 5};
    c.appendHistory(b);
    EXPECT_EQ(std::vector<std::uint16_t>(c.history().begin(), c.history().end()),
              (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
    const std::vector<std::uint16_t> longer{6, 7, 8, 9, 10, 11, 12};
    c.appendHistory(longer);
    EXPECT_EQ(std::vector<std::uint16_t>(c.history().begin(), c.history().end()),
              (std::vector<std::uint16_t>{8, 9, 10, 11, 12}));
    c.resize(2);  // three words: the newest kept
    EXPECT_EQ(std::vector<std::uint16_t>(c.history().begin(), c.history().end()),
              (std::vector<std::uint16_t>{10, 11, 12}));
}

}  // namespace
}  // namespace bitscope
