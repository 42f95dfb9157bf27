/*
 * Checks walkBlock, the per-block trigger state machine, on scripted condition values, along with
 * exactlyTrue, exactlyFalse and markedTrigger. walkBlock takes a TriggerState by reference and
 * asks a ConditionAt callback for each scan. It returns Trigger, Stretch and End pieces, each with
 * a first scan and a count within the block, and the state carries over to the next block. A
 * trigger fires only after the condition has been exactly 0. While storing, only the until is
 * asked, and on an until scan the trigger is asked as well to decide whether to re-arm.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "tools/latchbox/core/trigger.h"

namespace latchbox {
namespace {

/// Conditions scripted per scan: trigger and until values of one block; a
/// scan without an entry evaluates to 0. Every evaluation is counted.
struct Script {
    // A scan with no entry yields 0, which is false; an entry holding an empty optional is neither
    // true nor false.
    std::map<int, std::optional<double>> trigger{};
    std::map<int, std::optional<double>> until{};
    // (condition, scan) pairs in the order they were asked; condition 0 is the trigger and any
    // other is the until.
    std::vector<std::pair<int, int>> asked{};

    ConditionAt at() {
        // The lambda captures this, so the Script must outlive every walkBlock call that uses it.
        return [this](int condition, int s) -> std::optional<double> {
            asked.emplace_back(condition, s);
            auto& values = condition == 0 ? trigger : until;
            const auto it = values.find(s);
            return it == values.end() ? std::optional<double>(0.0) : it->second;
        };
    }
};

using Kind = Piece::Kind;

// Compares kind, first scan and count, element by element.
bool same(const std::vector<Piece>& a, const std::vector<Piece>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].first != b[i].first || a[i].count != b[i].count) {
            return false;
        }
    }
    return true;
}

TEST(TriggerWalk, AConditionTrueAtStartStoresNothingUntilItHasBeenFalse) {
    TriggerState state = TriggerState::WaitFalse;
    Script block{.trigger = {{0, 1.0}, {1, 1.0}, {2, 0.0}, {3, 1.0}}};
    // Scans 0 and 1 are true while waiting for false, so only the 0 at scan 2 arms; scan 3
    // triggers, and scans 4 and 5 form a two-scan stretch.
    const Walk walk = walkBlock(state, 6, block.at());
    EXPECT_TRUE(same(walk.pieces, {{Kind::Trigger, 3, 1}, {Kind::Stretch, 4, 2}}));
    EXPECT_EQ(state, TriggerState::Storing);
    // Scans 0 ... 3 ask the trigger condition, 4 and 5 the until condition.
    EXPECT_EQ(block.asked,
              (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}}));
}

TEST(TriggerWalk, UntilAtTheNextScanStoresTheTriggerScanAlone) {
    TriggerState state = TriggerState::WaitFalse;
    Script block{.trigger = {{1, 1.0}}, .until = {{2, 1.0}}};
    const Walk walk = walkBlock(state, 3, block.at());
    // The End piece has count 0 because the until scan itself is not stored.
    EXPECT_TRUE(same(walk.pieces, {{Kind::Trigger, 1, 1}, {Kind::End, 2, 0}}));
    // The until scan is examined by the trigger condition as well: false
    // there arms it.
    EXPECT_EQ(block.asked, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 2}, {0, 2}}));
    // The trigger is 0 at scan 2, so the block ends Armed.
    EXPECT_EQ(state, TriggerState::Armed);
}

TEST(TriggerWalk, ATriggerAfterAnUntilInTheSameBlockIsStored) {
    // Three pulses in one block: every one is a trigger with its stretch.
    TriggerState state = TriggerState::WaitFalse;
    Script block{.trigger = {{1, 1.0}, {4, 1.0}, {8, 1.0}}, .until = {{3, 1.0}, {5, 1.0}}};
    // Scans 6 and 7 are 0 for the trigger, so it stays armed until 8; scan 9 is a one-scan
    // stretch, and the block ends still storing.
    const Walk walk = walkBlock(state, 10, block.at());
    EXPECT_TRUE(same(walk.pieces, {{Kind::Trigger, 1, 1},
                                   {Kind::Stretch, 2, 1},
                                   {Kind::End, 3, 0},
                                   {Kind::Trigger, 4, 1},
                                   {Kind::End, 5, 0},
                                   {Kind::Trigger, 8, 1},
                                   {Kind::Stretch, 9, 1}}));
    EXPECT_EQ(state, TriggerState::Storing);
}

TEST(TriggerWalk, ATriggerStillTrueAtTheUntilMustBeFalseBeforeItFiresAgain) {
    TriggerState state = TriggerState::WaitFalse;
    Script block{.trigger = {{0, 0.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 0.0}, {6, 1.0}},
                 .until = {{3, 1.0}}};
    // At scan 3 the until ends the stretch while the trigger is still 1, so the walk waits for
    // false: scan 4 (still 1) does not fire, scan 5 (0) arms it and scan 6 fires.
    const Walk walk = walkBlock(state, 8, block.at());
    EXPECT_TRUE(same(walk.pieces, {{Kind::Trigger, 1, 1},
                                   {Kind::Stretch, 2, 1},
                                   {Kind::End, 3, 0},
                                   {Kind::Trigger, 6, 1},
                                   {Kind::Stretch, 7, 1}}));
}

TEST(TriggerWalk, AStretchEndsAtTheFirstUntilEvenIfItTurnsFalseAgain) {
    TriggerState state = TriggerState::WaitFalse;
    Script block{.trigger = {{0, 1.0}}, .until = {{4, 1.0}, {5, 0.0}, {6, 1.0}}};
    // Scan 0: true at once, not yet false: no trigger; the trigger is false
    // from scan 1 on, so nothing is stored in this block.
    Walk walk = walkBlock(state, 8, block.at());
    EXPECT_TRUE(walk.pieces.empty());
    EXPECT_EQ(state, TriggerState::Armed);

    // The value 2.0 is neither true nor false, so after the until at scan 4 the state stays
    // WaitFalse through scan 8, and the until values at 5 and 7 are never asked.
    Script next{.trigger = {{1, 1.0}, {4, 2.0}, {5, 2.0}, {6, 2.0}, {7, 2.0}, {8, 2.0}},
                .until = {{4, 1.0}, {5, 0.0}, {7, 1.0}}};
    walk = walkBlock(state, 9, next.at());
    EXPECT_TRUE(
        same(walk.pieces, {{Kind::Trigger, 1, 1}, {Kind::Stretch, 2, 2}, {Kind::End, 4, 0}}));
    // After the until only the trigger condition is asked.
    EXPECT_EQ(next.asked.back(), (std::pair<int, int>{0, 8}));
    EXPECT_EQ(state, TriggerState::WaitFalse);
}

TEST(TriggerWalk, StoringGoesOnAcrossBlocksAndATriggerAtTheLastScanStartsTheNextBlock) {
    TriggerState state = TriggerState::Armed;
    Script first{.trigger = {{3, 1.0}}};
    // A trigger on the last scan gives a one-scan Trigger piece, and the next block continues with
    // a Stretch from scan 0.
    Walk walk = walkBlock(state, 4, first.at());
    EXPECT_TRUE(same(walk.pieces, {{Kind::Trigger, 3, 1}}));
    EXPECT_EQ(state, TriggerState::Storing);
    Script second;  // until stays 0: the whole block is stored
    walk = walkBlock(state, 5, second.at());
    EXPECT_TRUE(same(walk.pieces, {{Kind::Stretch, 0, 5}}));
    // An until on the first scan gives an End at 0, and nothing from this block is stored.
    Script third{.until = {{0, 1.0}}};  // met at the first scan
    walk = walkBlock(state, 5, third.at());
    EXPECT_TRUE(same(walk.pieces, {{Kind::End, 0, 0}}));
}

TEST(TriggerWalk, OnlyExactlyOneIsTrueAndOnlyExactlyZeroIsFalse) {
    for (const std::optional<double> v :
         {std::optional<double>(2.0), std::optional<double>(-1.0), std::optional<double>(0.5),
          std::optional<double>(1e-300), std::optional<double>()}) {
        EXPECT_FALSE(exactlyTrue(v));
        EXPECT_FALSE(exactlyFalse(v));
        TriggerState state = TriggerState::WaitFalse;
        // Both scans hold v; the same Script serves both walks, first from WaitFalse and then from
        // Armed.
        Script block{.trigger = {{0, v}, {1, v}}};
        walkBlock(state, 2, block.at());
        EXPECT_EQ(state, TriggerState::WaitFalse);  // neither arms
        state = TriggerState::Armed;
        EXPECT_TRUE(walkBlock(state, 2, block.at()).pieces.empty());  // nor triggers
    }
}

TEST(TriggerWalk, MarkedTriggerScanHasLowBitsOneZero) {
    // Marking keeps every bit above the lowest two and sets those two to binary 10: 4 becomes 6,
    // -1 becomes -2, 32767 becomes 32766 and -32768 becomes -32766.
    for (const auto& [count, marked] : std::vector<std::pair<std::int16_t, std::int16_t>>{
             {0, 2}, {1, 2}, {3, 2}, {4, 6}, {-1, -2}, {-32768, -32766}, {32767, 32766}}) {
        EXPECT_EQ(markedTrigger(count), marked) << count;
    }
}

}  // namespace
}  // namespace latchbox
