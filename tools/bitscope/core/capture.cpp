/*
 * Runs the triggered capture as a state machine that is fed one word at a time, and keeps the
 * history the chart draws and redraws from. resize sets the ring length and keeps the newest
 * history words. restart resets the counters. feed walks Starting, PreTrigger, Armed, Edge and
 * PostTrigger; when a capture completes, it copies the ring into the history and starts a new
 * capture at once. appendHistory serves the continuous modes, which bypass the ring entirely.
 */
#include "tools/bitscope/core/capture.h"

#include <algorithm>

#include "tools/bitscope/core/texts.h"

namespace bitscope {

void Capture::resize(int points) {
    points_ = std::max(points, 1);
    const auto slots = static_cast<std::size_t>(points_) + 1;
    // The ring is cleared on every resize, so a capture in progress is dropped and the restart
    // below begins anew.
    ring_.assign(slots, 0);
    std::vector<std::uint16_t> history(slots, 0);
    // Example: growing from 3 to 5 points, the 4 old history words move into the last 4 of the 6
    // new slots, and a zero stays in front of them.
    const std::size_t keep = std::min(slots, history_.size());
    std::copy(history_.end() - static_cast<std::ptrdiff_t>(keep), history_.end(),
              history.end() - static_cast<std::ptrdiff_t>(keep));
    history_ = std::move(history);
    restart(pretrigger_);
}

void Capture::restart(int pretrigger) {
    // Capping at N - 1 leaves post_ at least 1; with N = 1, P is always 0.
    pretrigger_ = std::clamp(pretrigger, 0, points_ - 1);
    countdown_ = pretrigger_;
    post_ = points_ - pretrigger_;
    position_ = 0;
    state_ = State::Starting;
}

bool Capture::feed(std::uint16_t word) {
    while (true) {
        switch (state_) {
            case State::Starting:
                status_ = text::kFillingPreTrigger;
                state_ = State::PreTrigger;
                // Falls through to PreTrigger within the same call, so this word is stored rather
                // than lost.
                continue;
            case State::PreTrigger:
                // With P = 0 the state goes straight to Armed, again without consuming the word.
                if (countdown_ <= 0) {
                    status_ = text::kWaitingForTrigger;
                    state_ = State::Armed;
                    continue;
                }
                // position_ < P <= N - 1 here: the pre-trigger part never wraps.
                ring_[static_cast<std::size_t>(position_)] = word;
                ++position_;
                if (--countdown_ == 0) {
                    status_ = text::kWaitingForTrigger;
                    state_ = State::Armed;
                }
                return false;
            case State::Armed:
                ring_[static_cast<std::size_t>(position_)] = word;
                advance();
                // Only the trigger bit is compared: the state leaves Armed once that bit differs
                // from L.
                if (((word ^ level_) & mask_) != 0) {
                    state_ = State::Edge;
                }
                return false;
            case State::Edge:
                ring_[static_cast<std::size_t>(position_)] = word;
                advance();
                // The word that brings the bit back to L is stored before the post-trigger count
                // starts, so post_ counts only the words after it.
                if (((word & mask_) ^ level_) == 0) {
                    status_ = text::kFillingPostTrigger;
                    state_ = State::PostTrigger;
                }
                return false;
            case State::PostTrigger:
                ring_[static_cast<std::size_t>(position_)] = word;
                advance();
                // The post-trigger part is the N - P words that follow the edge word.
                if (--post_ <= 0) {
                    state_ = State::Complete;
                    complete();
                    return true;
                }
                return false;
            case State::Complete:
                // Restarts and then handles this word as the first word of the new capture.
                restart(pretrigger_);
                continue;
        }
    }
}

void Capture::complete() {
    // N + 1 words from the slot before the write position (the newest),
    // wrapping after N slots.
    int slot = position_ == 0 ? points_ - 1 : position_ - 1;
    for (auto& word : history_) {
        word = ring_[static_cast<std::size_t>(slot)];
        slot = slot + 1 >= points_ ? 0 : slot + 1;
    }
    // Because of this restart, state() reads Starting, not Complete, once feed returns true.
    restart(pretrigger_);
}

void Capture::appendHistory(std::span<const std::uint16_t> words) {
    const std::size_t n = history_.size();
    // Example with a history of 5: a run of 7 words keeps its last 5; a run of 2 shifts the old
    // words left by 2 and fills the last 2 slots.
    if (words.size() >= n) {
        std::copy(words.end() - static_cast<std::ptrdiff_t>(n), words.end(), history_.begin());
        return;
    }
    std::move(history_.begin() + static_cast<std::ptrdiff_t>(words.size()), history_.end(),
              history_.begin());
    std::copy(words.begin(), words.end(),
              history_.end() - static_cast<std::ptrdiff_t>(words.size()));
}

}  // namespace bitscope
