#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

/// The trigger state machine, walked scan by scan across blocks.
namespace latchbox {

/// 0: waiting for the trigger condition to be false; 2: armed, waiting for
/// it to be true; 3: storing, waiting for the until condition.
enum class TriggerState : int { WaitFalse = 0, Armed = 2, Storing = 3 };

/// A condition counts as true only when it evaluates to exactly 1 and as
/// false only when it evaluates to exactly 0; anything else (another value,
/// a failed evaluation) is neither and changes nothing.
inline bool exactlyTrue(const std::optional<double>& v) {
    return v && *v == 1.0;
}
inline bool exactlyFalse(const std::optional<double>& v) {
    return v && *v == 0.0;
}

/// What one block stores, in order: a trigger scan, the scans of a stretch
/// after it, and the end of a stretch (the scan at which the until
/// condition was met, which is not stored).
struct Piece {
    enum class Kind { Trigger, Stretch, End };
    Kind kind = Kind::Stretch;
    int first = 0;  ///< first scan of the block
    int count = 1;  ///< scans: 1 for a trigger, 0 for an end
};

/// The outcome of one block's walk.
struct Walk {
    std::vector<Piece> pieces;
};

/// The conditions as the walk asks for them: the trigger (0) or the until
/// condition (1) at scan s of the current block.
using ConditionAt = std::function<std::optional<double>(int condition, int scan)>;

/// Walks the scans 0 ... scans - 1 of one block from `state`, which it
/// leaves as the next block starts. Every scan is examined, by the
/// condition its state needs: a trigger fires when the trigger condition is
/// true at a scan after one at which it was false; the stretch after it ends
/// before the first scan at which the until condition is true, and that
/// scan is then examined by the trigger condition too, so a trigger can
/// fire again from the next scan on, in the same block.
Walk walkBlock(TriggerState& state, int scans, const ConditionAt& conditionAt);

/// The trigger scan's channel-0 count: its two low bits set to 1 0.
inline std::int16_t markedTrigger(std::int16_t count) {
    return static_cast<std::int16_t>((count & -4) + 2);
}

}  // namespace latchbox
