#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

/// The trigger state machine, walked scan by scan across blocks.
namespace latchbox {

/// 0: waiting for the trigger condition to be false; 2: armed, waiting for
/// it to be true; 3: storing, waiting for the until condition; 4: the until
/// condition was met (passes to 0 at the end of the same block).
enum class TriggerState : int { WaitFalse = 0, Armed = 2, Storing = 3, Met = 4 };

/// A condition counts as true only when it evaluates to exactly 1 and as
/// false only when it evaluates to exactly 0; anything else (another value,
/// a failed evaluation) is neither and changes nothing.
inline bool exactlyTrue(const std::optional<double>& v) {
    return v && *v == 1.0;
}
inline bool exactlyFalse(const std::optional<double>& v) {
    return v && *v == 0.0;
}

/// What one block stores, in order.
struct Piece {
    enum class Kind { Trigger, Stretch };
    Kind kind = Kind::Stretch;
    int first = 0;  ///< first scan of the block
    int count = 1;  ///< scans: 1 for a trigger
};

/// The outcome of one block's walk.
struct Walk {
    std::vector<Piece> pieces;
    /// The until condition was met in this block (the acquisition is then
    /// detached and attached again, and the state is 0).
    bool met = false;
};

/// The conditions as the walk asks for them: the trigger (0) or the until
/// condition (1) at scan s of the current block.
using ConditionAt = std::function<std::optional<double>(int condition, int scan)>;

/// Walks the scans 0 ... scans - 1 of one block from `state`, which it
/// leaves as the next block starts. Each scan is examined once, by the one
/// condition its state needs.
Walk walkBlock(TriggerState& state, int scans, const ConditionAt& conditionAt);

/// The trigger scan's channel-0 count: its two low bits set to 1 0.
inline std::int16_t markedTrigger(std::int16_t count) {
    return static_cast<std::int16_t>((count & -4) + 2);
}

}  // namespace latchbox
