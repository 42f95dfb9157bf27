#pragma once

#include <cstdint>

#include "common/acquisition/block.h"

namespace counter {

/// Which transitions of the debounced input are events.
enum class Condition { Rising, Falling, Changing };

/// Where the input of each scan comes from.
enum class Source { EventFlag, Analog };

/// The count never goes beyond this.
inline constexpr std::int32_t kCountLimit = 2147483647;

/// How the input value of one scan is taken from the block.
struct InputRule {
    Source source = Source::EventFlag;
    /// Six-series devices carry the event flag in bit 9 of the first channel;
    /// the others carry it inverted in bit 0.
    bool sixSeries = false;
    /// Scan-list index of the analog channel.
    int channel = 0;
    /// The analog input is 1 while the channel's count is above this.
    std::int16_t levelCounts = 0;
};

/// The input value the debounce sees for one count (of the first channel for
/// the event flag, of the trigger channel for the analog input).
inline int inputValue(const InputRule& rule, std::int16_t count) {
    if (rule.source == Source::Analog) {
        return count > rule.levelCounts ? 1 : 0;
    }
    if (rule.sixSeries) {
        return count & 512;
    }
    return ~count & 1;
}

/// The debounce state machine and the count of one run.
///
/// A new input value becomes the candidate and reloads the countdown with D;
/// after D further scans equal to it the countdown is 0 and the next scan
/// confirms the candidate, counting it when the condition holds between it
/// and the last confirmed value. With D = 0 every scan is confirmed at once.
/// A run confirms its first scan without counting it.
class EventCounter {
  public:
    /// A new run: countdown -1 (the first scan is confirmed silently), the
    /// candidate and the confirmed value preset to 1 for Rising and 0 for
    /// the others, the count `initialCount`.
    void start(Condition condition, int debounce, std::int32_t initialCount = 0);

    /// Runs every scan of `block` through the debounce, counting events. The
    /// count is checked at every event: when it reaches kCountLimit the block
    /// is left there and true comes back (the run must end). A block whose
    /// channels do not hold the rule's channel counts nothing.
    bool countBlock(const acq::CountBlock& block, const InputRule& rule);

    /// One scan's input value through the debounce; true when it was counted.
    bool step(int v);

    std::int32_t count() const { return count_; }
    int countdown() const { return countdown_; }
    int candidate() const { return candidate_; }
    int confirmed() const { return confirmed_; }

  private:
    template <typename Input>
    bool run(const std::int16_t* samples, int stride, int scans, Input input);

    Condition condition_ = Condition::Rising;
    int debounce_ = 0;
    int countdown_ = -1;
    int candidate_ = 1;
    int confirmed_ = 1;
    std::int32_t count_ = 0;
};

}  // namespace counter
