/*
 * Walks one block scan by scan through the trigger states, turning them into pieces in scan order;
 * the state it leaves is where the next block's walk begins.
 */
#include "tools/latchbox/core/trigger.h"

namespace latchbox {

Walk walkBlock(TriggerState& state, int scans, const ConditionAt& conditionAt) {
    Walk walk;
    int s = 0;
    while (s < scans) {
        switch (state) {
            case TriggerState::WaitFalse:
                if (exactlyFalse(conditionAt(0, s))) {
                    state = TriggerState::Armed;
                }
                ++s;
                break;
            case TriggerState::Armed:
                if (exactlyTrue(conditionAt(0, s))) {
                    walk.pieces.push_back({Piece::Kind::Trigger, s, 1});
                    state = TriggerState::Storing;
                }
                ++s;
                break;
            case TriggerState::Storing: {
                const int first = s;
                // With no until scan found, the stretch runs to the block's end and the state
                // stays Storing.
                int end = scans;
                for (; s < scans; ++s) {
                    if (exactlyTrue(conditionAt(1, s))) {
                        end = s;
                        break;
                    }
                }
                if (end > first) {
                    walk.pieces.push_back({Piece::Kind::Stretch, first, end - first});
                }
                if (end < scans) {
                    // The until scan is not stored, but it counts for the
                    // trigger: false there arms it for the next scan.
                    walk.pieces.push_back({Piece::Kind::End, end, 0});
                    state = TriggerState::WaitFalse;
                    // For example, storing with the until condition true at scan 7 of 10 gives a
                    // stretch of scans 0 to 6 and an End at 7, and scan 7 is then tested by the
                    // trigger condition.
                    s = end;
                }
                break;
            }
        }
    }
    return walk;
}

}  // namespace latchbox
