/*
 * Implements the halt bookkeeping of Liveness and the line shown for each halt reason. start() and
 * end() open and close a watching period. fresh(), halt() and running() record what the
 * acquisition did, and check() turns a silence longer than the limit into Halt::NoData. Each of
 * these returns true only when a halt begins or is lifted, so the caller redraws once per change
 * rather than at every event.
 */
#include "common/acquisition/liveness.h"

#include <algorithm>
#include <cmath>

namespace acq {

std::string haltText(Halt why, std::chrono::milliseconds limit) {
    switch (why) {
        case Halt::None:
            return {};
        case Halt::Stopped:
            return "Not watching: the acquisition stopped.";
        case Halt::ReadFailed:
            return "Not watching: the acquisition could not be read.";
        case Halt::Overrun:
            return "Not watching: scans were lost (data overrun).";
        case Halt::NoData: {
            // Whole tenths of a second, without locale.
            const long long tenths = (limit.count() + 50) / 100;
            // For 2350 ms tenths is 24, giving "2.4"; for 1000 ms tenths is 10, giving "1" with no
            // trailing ".0".
            std::string s = std::to_string(tenths / 10);
            if (tenths % 10 != 0) {
                s += '.';
                s += static_cast<char>('0' + tenths % 10);
            }
            return "Not watching: no new data for " + s + " s.";
        }
    }
    return {};
}

std::chrono::milliseconds Liveness::silenceLimit(double sampleRate, std::int32_t blockScans) {
    const std::chrono::milliseconds floor(1000);
    if (!(sampleRate > 0.0) || blockScans <= 0) {
        return floor;
    }
    // Two block periods in milliseconds, rounded up: 100 scans at 1000 Hz give 200 ms, so the
    // one-second floor wins; 1000 scans at 100 Hz give 20000 ms.
    const double twoBlocksMs = std::ceil(2000.0 * blockScans / sampleRate);
    // The negated test also catches an infinite result from a tiny rate, which keeps the cast to
    // long long in range.
    if (!(twoBlocksMs < 3.6e6)) {
        return std::chrono::milliseconds(3600000);  // an hour at most
    }
    return std::max(floor, std::chrono::milliseconds(static_cast<long long>(twoBlocksMs)));
}

void Liveness::start(TimePoint now, std::chrono::milliseconds limit) {
    started_ = true;
    why_ = Halt::None;
    last_ = now;
    limit_ = limit;
}

void Liveness::end() {
    started_ = false;
    why_ = Halt::None;
}

bool Liveness::fresh(TimePoint now) {
    // Silence is counted from every new scan, even one that lifts nothing; a stop stays until
    // running().
    last_ = now;
    if (!started_ || why_ == Halt::None || why_ == Halt::Stopped) {
        return false;
    }
    why_ = Halt::None;
    return true;
}

bool Liveness::halt(Halt why) {
    if (!started_ || why == Halt::None) {
        return false;
    }
    // True only for the first halt of a run, so a halt is reported once even when more reasons
    // follow.
    const bool began = why_ == Halt::None;
    // A stop outranks the other reasons: only the notice lifts it.
    if (began || why == Halt::Stopped) {
        why_ = why;
    }
    return began;
}

bool Liveness::running(TimePoint now) {
    last_ = now;
    if (!started_ || why_ == Halt::None) {
        return false;
    }
    why_ = Halt::None;
    return true;
}

// A halt already shown is not replaced by NoData, and a gap of exactly the limit still counts as
// fresh because the test is strict.
bool Liveness::check(TimePoint now) {
    if (!started_ || why_ != Halt::None || now - last_ <= limit_) {
        return false;
    }
    why_ = Halt::NoData;
    return true;
}

}  // namespace acq
