#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/sound/recording_sound.h"
#include "tests/support/temp_settings_dir.h"
#include "tests/support/timer/manual_timers.h"
#include "tools/vigilii/core/monitor.h"

namespace vigilii {

/// A monitor on a scripted acquisition of 16 channels (values are counts:
/// slope 4), the real evaluator, scripted dialogs, a recording sound port and
/// timers driven by a manual clock, in a private settings directory.
class MonitorTest : public ::testing::Test {
  protected:
    // Live: the scripted scans never go stale (a test of silence says otherwise).
    MonitorTest() : acquisition(16) { acquisition.setLive(true); }

    /// Builds and loads the monitor (after the test scripted the device and
    /// the settings file).
    void load(std::string station = "Vigilii") {
        monitor.reset();  // the old monitor lets go of the timers first
        monitor = std::make_unique<Monitor>(
            Ports{acquisition, evaluator, dialogs, sound, cycle, repeat, clock},
            std::move(station));
        monitor->load();
    }

    /// The newest scans the acquisition serves, oldest first; each scan gives
    /// channels 0, 1, ... and the rest read 0.
    void scans(const std::vector<std::vector<double>>& rows) {
        acquisition.setHistory(acq::ScriptedAcquisition::valueScans(16, rows));
    }
    /// One newest scan.
    void scan(const std::vector<double>& values) { scans({values}); }

    /// `n` cycles of 10 ms pass.
    void ticks(int n = 1) { timers.advance(std::chrono::milliseconds(10 * n)); }

    void useMath(bool on) { monitor->setMathExpression(on); }
    /// Every row in mode "Force Reset" but `row`, with `expression`.
    void only(int row, const std::string& expression, const std::string& mode = "Set") {
        for (int i = 0; i < kRowCount; ++i) {
            monitor->setMode(i, "Force Reset");
        }
        monitor->setExpression(row, expression);
        monitor->setMode(row, mode);
    }
    /// Channel-condition row `row` set up; every other row "Force Reset".
    void onlyCondition(int row, const std::string& channel, const std::string& condition,
                       const std::string& first, const std::string& second = "0",
                       const std::string& mode = "Set") {
        for (int i = 0; i < kRowCount; ++i) {
            monitor->setMode(i, "Force Reset");
        }
        monitor->setChannel(row, channel);
        monitor->setCondition(row, condition);
        monitor->setFirstValue(row, first);
        monitor->setSecondValue(row, second);
        monitor->setMode(row, mode);
    }

    const RowView& row(int i) const { return monitor->view().rows[static_cast<std::size_t>(i)]; }
    std::vector<std::int16_t> writes() const { return acquisition.writes(); }

    support::TempSettingsDir settings;
    clk::ManualClock clock;
    support::ManualTimers timers{clock};
    clk::Timer& cycle = timers.make();
    clk::Timer& repeat = timers.make();
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::ScriptedDialogs dialogs;
    support::RecordingSound sound{clock};
    std::unique_ptr<Monitor> monitor;
};

}  // namespace vigilii
