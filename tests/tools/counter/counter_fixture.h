#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/logfile/memory_log_files.h"
#include "tests/support/recording_tool_control.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/counter/core/counter.h"

namespace counter::testing_support {

/// Calendar times as "YYYY-MM-DD HH:MM:SS" in UTC, so that log lines are exact.
class FixedDateText final : public clk::DateText {
  public:
    std::string dateTime(clk::Clock::WallTime when) const override {
        const std::time_t t = std::chrono::system_clock::to_time_t(when);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        return buffer;
    }
};

/// Scripted dialogs that can act while a message box is open, as blocks and
/// events arriving through the box's own event loop do.
class ReentrantDialogs final : public support::ScriptedDialogs {
  public:
    std::function<void()> whileOpen;
    void message(std::string_view text, std::string_view title, ui::Icon icon) override {
        ScriptedDialogs::message(text, title, icon);
        if (whileOpen) {
            auto action = std::move(whileOpen);
            action();
        }
    }
};

inline constexpr const char* kDataDir = "/data/DATA";

/// A counter on a four-channel scripted acquisition (value = count), the
/// real evaluator, in-memory log files, a manual clock starting at
/// 2026-01-01 00:00:00 UTC, a recording tool control and private settings.
class CounterFixture : public ::testing::Test {
  public:
    CounterFixture() : acquisition(4), logFiles(kDataDir) {}

    void make(std::string station = "Counter") {
        counter = std::make_unique<Counter>(
            Ports{acquisition, evaluator, dialogs, logFiles, clock, dateText, toolControl},
            std::move(station));
        counter->load();
    }

    /// One block of channel-0 counts (the other channels 0).
    acq::CountBlock block(const std::vector<std::int16_t>& first, int channel = 0) {
        acq::CountBlock b(acquisition.channelCount().valueOr(0), static_cast<int>(first.size()));
        for (std::size_t s = 0; s < first.size(); ++s) {
            b.at(channel, static_cast<int>(s)) = first[s];
        }
        return b;
    }

    /// Event-flag samples for a device other than six-series: flag 1 is a
    /// count with bit 0 clear.
    acq::CountBlock flags(const std::vector<int>& values) {
        std::vector<std::int16_t> counts;
        for (int v : values) {
            counts.push_back(static_cast<std::int16_t>(v ? 2 : 3));
        }
        return block(counts);
    }

    /// `n` rising edges of the event flag, starting low.
    acq::CountBlock edges(int n) {
        std::vector<int> v{0};
        for (int i = 0; i < n; ++i) {
            v.push_back(1);
            v.push_back(0);
        }
        return flags(v);
    }

    /// One second of the report timer.
    void second() {
        clock.advance(std::chrono::seconds(1));
        counter->tick();
    }

    std::string logOf(const std::string& name) {
        return logFiles.content(std::string(kDataDir) + "/" + name).value_or("<none>");
    }

    support::TempSettingsDir settings;
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    ReentrantDialogs dialogs;
    support::MemoryLogFiles logFiles;
    clk::ManualClock clock;
    FixedDateText dateText;
    support::RecordingToolControl toolControl;
    std::unique_ptr<Counter> counter;
};

}  // namespace counter::testing_support
