#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock/timer.h"
#include "common/sound/sound.h"
#include "common/ui/dialogs.h"

namespace support {

/// Ports that do nothing, for benchmarks that drive a core's cycle by hand.

/// A timer that never fires; it only keeps its running state.
class IdleTimer final : public clk::Timer {
  public:
    void start(std::chrono::milliseconds interval, std::function<void()>) override {
        interval_ = interval;
        running_ = true;
    }
    void stop() override { running_ = false; }
    bool active() const override { return running_; }
    std::chrono::milliseconds interval() const override { return interval_; }

  private:
    bool running_ = false;
    std::chrono::milliseconds interval_{10};
};

/// A sound port that plays nothing.
class Silence final : public sound::Sound {
  public:
    void play(std::string_view) override {}
};

/// Dialogs that show nothing: every input box is cancelled. `shown` counts
/// the messages, so that a benchmark can refuse a run that met an error.
class NoDialogs final : public ui::Dialogs {
  public:
    void message(std::string_view, std::string_view, ui::Icon) override { ++shown; }
    std::optional<std::string> input(std::string_view, std::string_view,
                                     std::string_view) override {
        return std::nullopt;
    }
    std::optional<ui::Colour> chooseColour(ui::Colour) override { return std::nullopt; }

    int shown = 0;
};

}  // namespace support
