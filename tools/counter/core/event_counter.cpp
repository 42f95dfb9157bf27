/*
 * Runs the debounce and counting for one run. start resets the state, step feeds one scan's input
 * value through the countdown, and countBlock picks the block's channel and input rule, then hands
 * every scan to run. run stops early once a counted event brings the count to kCountLimit.
 */
#include "tools/counter/core/event_counter.h"

namespace counter {

void EventCounter::start(Condition condition, int debounce, std::int32_t initialCount) {
    condition_ = condition;
    debounce_ = debounce;
    // A countdown of -1 makes the next step confirm its value silently, so a run never counts its
    // first scan.
    countdown_ = -1;
    candidate_ = condition == Condition::Rising ? 1 : 0;
    confirmed_ = candidate_;
    count_ = initialCount;
}

bool EventCounter::step(int v) {
    // With D = 2, a change to 1 sets the candidate to 1 and the countdown to 2. Two more scans of
    // 1 take it to 0, and the fourth scan confirms 1 whatever its own value.
    if (countdown_ == 0) {
        // With D = 0 the countdown is always back at 0, so each scan becomes the candidate and is
        // judged at once.
        if (debounce_ == 0) {
            candidate_ = v;
        }
        countdown_ = debounce_;
        bool event = false;
        switch (condition_) {
            case Condition::Rising:
                event = candidate_ != 0 && confirmed_ == 0;
                break;
            case Condition::Falling:
                event = candidate_ == 0 && confirmed_ != 0;
                break;
            case Condition::Changing:
                event = candidate_ != confirmed_;
                break;
        }
        confirmed_ = candidate_;
        // At kCountLimit the count stays put and a further event returns false.
        if (event && count_ < kCountLimit) {
            ++count_;
            return true;
        }
        return false;
    }
    if (countdown_ < 0) {
        confirmed_ = v;
        countdown_ = debounce_;
    } else if (v == candidate_) {
        --countdown_;
    } else {
        countdown_ = debounce_;
        candidate_ = v;
    }
    return false;
}

template <typename Input>
bool EventCounter::run(const std::int16_t* samples, int stride, int scans, Input input) {
    for (int i = 0; i < scans; ++i) {
        if (step(input(samples[static_cast<std::ptrdiff_t>(i) * stride])) &&
            count_ >= kCountLimit) {
            return true;
        }
    }
    return false;
}

bool EventCounter::countBlock(const acq::CountBlock& block, const InputRule& rule) {
    // The event flag is always read from the first channel.
    const int channel = rule.source == Source::Analog ? rule.channel : 0;
    if (channel < 0 || channel >= block.channels() || block.scans() == 0) {
        return false;
    }
    // Scans are interleaved by channel, so sample i of the channel sits at i * channels past the
    // channel's offset.
    const std::int16_t* samples = block.data().data() + channel;
    const int stride = block.channels();
    if (rule.source == Source::Analog) {
        const std::int16_t level = rule.levelCounts;
        return run(samples, stride, block.scans(),
                   [level](std::int16_t c) { return c > level ? 1 : 0; });
    }
    if (rule.sixSeries) {
        // Gives 512 or 0, not 1. The conditions only test against zero or compare two values of
        // the same rule.
        return run(samples, stride, block.scans(), [](std::int16_t c) { return c & 512; });
    }
    return run(samples, stride, block.scans(), [](std::int16_t c) { return ~c & 1; });
}

}  // namespace counter
