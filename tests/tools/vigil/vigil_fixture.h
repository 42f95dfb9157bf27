#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"
#include "tests/support/timer/manual_timers.h"
#include "tools/vigil/core/monitor.h"

namespace vigil {

/// The monitor on a scripted acquisition of 16 channels with units "V" (the
/// test names others), scripted dialogs and a cycle timer on a manual clock,
/// in a private settings directory.
class VigilTest : public ::testing::Test {
  protected:
    // Live: the scripted scans never go stale (a test of silence says otherwise).
    VigilTest() : acquisition(16) { acquisition.setLive(true); }

    /// A new monitor loaded under `station`, as the program starts it.
    Monitor& open(std::string station = "Vigil") {
        monitor.reset();
        monitor = std::make_unique<Monitor>(Ports{acquisition, dialogs, cycle, clock},
                                            std::move(station));
        monitor->load();
        return *monitor;
    }

    /// The newest scan: channels 0, 1, ... read `values`, the rest 0.
    void newest(const std::vector<double>& values) {
        acquisition.setHistory(acq::ScriptedAcquisition::valueScans(16, {values}));
    }

    /// Row `i` typed in as the user would, box by box.
    void type(int i, const std::string& channel, const std::string& condition,
              const std::string& first, const std::string& second, const std::string& mode) {
        monitor->edit(i, Field::Channel, channel);
        monitor->edit(i, Field::Condition, condition);
        monitor->edit(i, Field::First, first);
        monitor->edit(i, Field::Second, second);
        monitor->edit(i, Field::Mode, mode);
    }
    /// Every row watching `channel` (which reads 0) against "Above 1" in
    /// mode "Set", so it stays off.
    void quietRows(const std::string& channel = "15") {
        for (int i = 0; i < kRowCount; ++i) {
            type(i, channel, "Above", "1", "0", "Set");
        }
    }

    void cycles(int n = 1) { timers.advance(kCyclePeriod * n); }

    const RowView& row(int i) const { return monitor->view().rows[static_cast<std::size_t>(i)]; }

    support::TempSettingsDir settings;
    clk::ManualClock clock;
    support::ManualTimers timers{clock};
    clk::Timer& cycle = timers.make();
    acq::ScriptedAcquisition acquisition;
    support::ScriptedDialogs dialogs;
    std::unique_ptr<Monitor> monitor;
};

}  // namespace vigil
