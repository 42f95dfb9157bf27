#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/clock/clock.h"

namespace acq {

/// Why a tool is not watching the acquisition.
enum class Halt : std::uint8_t {
    None,        ///< watching
    Stopped,     ///< the "acquisition stopped" event
    ReadFailed,  ///< a read of the acquisition failed
    Overrun,     ///< the "data overrun" event: scans were lost
    NoData,      ///< no new scan within the silence limit
};

/// The line a tool shows while it is not watching, naming why; empty for
/// Halt::None. `limit` is the silence limit (for Halt::NoData).
std::string haltText(Halt why, std::chrono::milliseconds limit = std::chrono::seconds(1));

/// Whether a tool still watches a live acquisition, and why not.
///
/// A tool stops watching when the acquisition stopped, a read failed, an
/// overrun came, or no new scan arrived within the silence limit
/// (max(1 s, two block periods)); it then shows that, and never its last
/// state as if it were current. The acquisition's "running" notice lifts any
/// halt. New data lifts a halt that was not a stop (data flowing again
/// shows that the acquisition runs); after a stop only the notice does,
/// since a stopped acquisition's reads may still answer.
///
/// Plain state over the Clock port's time points: the caller tells it what
/// happened and asks it at its tick.
class Liveness {
  public:
    using TimePoint = clk::Clock::TimePoint;

    /// max(1 s, two block periods); one second when the rate is not positive.
    static std::chrono::milliseconds silenceLimit(double sampleRate, std::int32_t blockScans);

    /// Watching begins (a Start): no halt, silence counted from `now`.
    void start(TimePoint now, std::chrono::milliseconds limit);
    /// Watching ends (a Stop): no halt is reported while not started.
    void end();

    /// A new scan arrived. True when this lifted a halt.
    bool fresh(TimePoint now);
    /// The acquisition stopped, a read failed or scans were lost. True when
    /// this is the start of a halt (it was watching).
    bool halt(Halt why);
    /// The "running" notice. True when this lifted a halt.
    bool running(TimePoint now);
    /// True when the silence limit passed just now without a new scan: the
    /// halt Halt::NoData begins.
    bool check(TimePoint now);

    bool started() const { return started_; }
    bool watching() const { return started_ && why_ == Halt::None; }
    Halt reason() const { return started_ ? why_ : Halt::None; }
    /// haltText() of the current halt; empty while watching or not started.
    std::string text() const { return haltText(reason(), limit_); }
    std::chrono::milliseconds limit() const { return limit_; }

  private:
    bool started_ = false;
    Halt why_ = Halt::None;
    TimePoint last_{};
    std::chrono::milliseconds limit_{1000};
};

}  // namespace acq
