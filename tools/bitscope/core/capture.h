#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace bitscope {

/// The triggered capture of one bit's edge: a ring of N slots that first
/// fills the pre-trigger part, then keeps the newest words while waiting for
/// the bit to leave its after-edge level and come back (the edge), then
/// fills the post-trigger part. A complete capture is copied into a history
/// of N + 1 words, the newest first and then the ring from its oldest slot,
/// so that the edge word lands at index P.
///
/// The pre-trigger length P is used within 0 ... N - 1 (a stored value
/// outside is taken as the nearer end), so the pre-trigger part always fits
/// the ring without wrapping and at least one word follows the edge: no
/// write ever goes beyond the ring.
class Capture {
  public:
    /// 0 starting, 10 filling the pre-trigger part, 1 waiting for the bit to
    /// leave its after-edge level, 2 waiting for the edge, 3 filling the
    /// post-trigger part, 4 complete.
    enum class State : int {
        Starting = 0,
        PreTrigger = 10,
        Armed = 1,
        Edge = 2,
        PostTrigger = 3,
        Complete = 4
    };

    /// N points: the ring wraps after N slots; ring and history hold N + 1.
    /// N below 1 is taken as 1. The history keeps its newest words.
    void resize(int points);
    int points() const { return points_; }

    /// The trigger bit's mask M (0: never triggers) and its level L after the edge.
    void setTrigger(std::uint16_t mask, std::uint16_t level) {
        mask_ = mask;
        level_ = level;
    }

    /// Starts a new capture with pre-trigger length `pretrigger`.
    void restart(int pretrigger);
    /// The pre-trigger length in use (P limited to 0 ... N - 1).
    int pretrigger() const { return pretrigger_; }
    int postCount() const { return post_; }
    int writePosition() const { return position_; }
    State state() const { return state_; }

    /// Feeds one word. Returns true when it completed the capture: the
    /// history then holds it and a new capture has begun.
    bool feed(std::uint16_t word);

    /// The status text of the state entered last ("Filling PreTrigger", ...),
    /// empty before the first.
    std::string_view status() const { return status_; }

    /// The N + 1 words on screen, oldest first.
    std::span<const std::uint16_t> history() const { return history_; }
    /// The continuous modes: the newest `words` move into the end of the
    /// history; a run longer than the history leaves only its newest words.
    void appendHistory(std::span<const std::uint16_t> words);

  private:
    void advance() { position_ = position_ + 1 >= points_ ? 0 : position_ + 1; }
    void complete();

    int points_ = 1;
    std::vector<std::uint16_t> ring_ = std::vector<std::uint16_t>(2);
    std::vector<std::uint16_t> history_ = std::vector<std::uint16_t>(2);
    std::uint16_t mask_ = 0;
    std::uint16_t level_ = 0;
    int pretrigger_ = 0;
    int countdown_ = 0;
    int post_ = 1;
    int position_ = 0;
    State state_ = State::Starting;
    std::string_view status_;
};

}  // namespace bitscope
