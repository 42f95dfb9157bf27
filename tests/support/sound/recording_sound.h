#pragma once

#include <string>
#include <vector>

#include "common/clock/clock.h"
#include "common/sound/sound.h"

namespace support {

/// The sound port for tests: plays nothing, records every file it was asked
/// to play and, with a clock, when.
class RecordingSound final : public sound::Sound {
  public:
    struct Played {
        std::string path;
        clk::Clock::TimePoint at{};
    };

    RecordingSound() = default;
    explicit RecordingSound(const clk::Clock& clock) : clock_(&clock) {}

    void play(std::string_view path) override {
        played_.push_back({std::string(path), clock_ ? clock_->now() : clk::Clock::TimePoint{}});
    }

    const std::vector<Played>& played() const { return played_; }
    std::size_t count() const { return played_.size(); }
    void clear() { played_.clear(); }

  private:
    const clk::Clock* clock_ = nullptr;
    std::vector<Played> played_;
};

}  // namespace support
