#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/startup/station.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"
#include "tests/support/timer/manual_timers.h"
#include "tools/dialface/core/meter.h"
#include "tools/dialface/core/texts.h"

namespace dialface {

/// The program the group start names.
inline constexpr const char* kProgram = "/usr/bin/dialface";

/// A meter on a scripted acquisition of 8 channels (values are counts:
/// slope 4, range ±32768, unit V), the real evaluator, scripted dialogs, a
/// recording launcher that knows the meter's program and the 200 ms timer on
/// a manual clock, in a private settings directory.
class MeterTest : public ::testing::Test {
  protected:
    MeterTest() : acquisition(8) {
        acquisition.setDeviceString("SIM16@1");
        launcher.install("dialface");
    }

    /// Builds and loads a meter started with `line` (after the test scripted
    /// the acquisition and the settings file).
    void load(const std::string& line = "-d1") {
        meter.reset();  // the old meter lets go of the timer first
        const startup::Station station = startup::identify(
            startup::parseCommandLine(line), text::kDefaultStation, text::kSettingsFile);
        meter =
            std::make_unique<Meter>(Ports{acquisition, evaluator, dialogs, cycle, launcher, clock},
                                    station.name, station.tokens, kProgram);
        meter->load();
    }

    /// The settings file holds `body` in `section`.
    void file(const std::string& section, const std::string& body) {
        settings.write("dialface.ini", "[" + section + "]\n" + body);
    }
    std::string fileText() const { return settings.read("dialface.ini").value_or(""); }

    /// The newest scans, oldest first; scan s gives channels 0, 1, ... and
    /// the rest read 0.
    void scans(const std::vector<std::vector<double>>& rows) {
        acquisition.setHistory(acq::ScriptedAcquisition::valueScans(8, rows));
    }
    void scan(const std::vector<double>& values) { scans({values}); }

    /// `n` polling cycles pass.
    void ticks(int n = 1) { timers.advance(std::chrono::milliseconds(200 * n)); }

    const View& view() const { return meter->view(); }
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.messages()) {
            out.push_back(m.text);
        }
        return out;
    }

    support::TempSettingsDir settings;
    clk::ManualClock clock;
    support::ManualTimers timers{clock};
    clk::Timer& cycle = timers.make();
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::ScriptedDialogs dialogs;
    support::RecordingLauncher launcher;
    std::unique_ptr<Meter> meter;
};

}  // namespace dialface
