#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/keyboard/held_keys.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/sound/recording_sound.h"
#include "tests/support/temp_settings_dir.h"
#include "tests/support/timer/manual_timers.h"
#include "tools/relaydrive/core/controller.h"

namespace relaydrive {

/// A controller on a scripted acquisition of 16 channels (values are counts:
/// slope 4), the real evaluator, scripted dialogs, a recording sound port, a
/// recording launcher with the agent installed, held keys and timers on a
/// manual clock, in a private settings directory, with the clock's calendar
/// read in UTC.
class ControllerTest : public ::testing::Test {
  protected:
    ControllerTest() : acquisition(16) {
        // Live: the scripted scans never go stale (a test of silence says otherwise).
        acquisition.setLive(true);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        launcher.install(std::string(mail::kAgentProgram));
        // 2026-03-04 05:06:07 UTC.
        clock.setWallTime(std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} +
                          std::chrono::hours(5) + std::chrono::minutes(6) +
                          std::chrono::seconds(7));
    }
    ~ControllerTest() override { controller.reset(); }

    /// E-mail service on in "tptarvo.ini" (off when the key is absent), and
    /// the sender id in "lbxemail.ini".
    void emailService(std::string_view value = "TRUE") {
        settings.write("tptarvo.ini", "[Tools]\nEmailService=" + std::string(value) + "\n");
    }
    void senderId(std::string_view id) {
        settings.write("lbxemail.ini", "[Global]\nSenderID=" + std::string(id) + "\n");
    }
    /// Writes "Vigil.ini" with the section `station` holding `lines`.
    void vigil(const std::string& lines, const std::string& station = "Relaydrive") {
        settings.write("Vigil.ini", "[" + station + "]\n" + lines);
    }
    /// Every row forced off but the listed ones; a settings text for vigil().
    static std::string onlyRows(const std::vector<std::pair<int, std::string>>& rows,
                                const std::string& mode = "Set") {
        std::string lines;
        for (int i = 0; i < kRowCount; ++i) {
            std::string equation = "0";
            std::string rowMode = "Force Reset";
            for (const auto& [r, e] : rows) {
                if (r == i) {
                    equation = e;
                    rowMode = mode;
                }
            }
            lines += "S" + std::to_string(i) + "=" + rowMode + "\n";
            lines += "MathExpression" + std::to_string(i) + "=" + equation + "\n";
        }
        return lines;
    }

    /// Builds and loads the controller (which starts it).
    void load(std::string station = "Relaydrive") {
        controller.reset();
        controller =
            std::make_unique<Controller>(Ports{acquisition, evaluator, dialogs, sound, launcher,
                                               keys, clock, cycle, repeat, holdOff, keepAlive},
                                         std::move(station));
        controller->load();
    }

    /// The newest scans the acquisition serves, oldest first.
    void scans(const std::vector<std::vector<double>>& rows) {
        acquisition.setHistory(acq::ScriptedAcquisition::valueScans(16, rows));
    }
    void scan(const std::vector<double>& values) { scans({values}); }

    void ticks(int n = 1) { timers.advance(std::chrono::milliseconds(10 * n)); }
    void seconds(int n) { timers.advance(std::chrono::seconds(n)); }

    const RowView& row(int i) const { return controller->view().rows[static_cast<std::size_t>(i)]; }
    std::vector<std::int16_t> writes() const { return acquisition.writes(); }
    /// The agent's command lines so far, argv joined with single blanks.
    std::vector<std::string> commandLines() const {
        std::vector<std::string> lines;
        for (const auto& argv : launcher.started()) {
            std::string line;
            for (std::size_t i = 0; i < argv.size(); ++i) {
                line += (i ? " " : "") + argv[i];
            }
            lines.push_back(line);
        }
        return lines;
    }

    support::TempSettingsDir settings;
    clk::ManualClock clock;
    support::ManualTimers timers{clock};
    clk::Timer& cycle = timers.make();
    clk::Timer& repeat = timers.make();
    clk::Timer& holdOff = timers.make();
    clk::Timer& keepAlive = timers.make();
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::ScriptedDialogs dialogs;
    support::RecordingSound sound{clock};
    support::RecordingLauncher launcher;
    support::HeldKeys keys;
    std::unique_ptr<Controller> controller;
};

}  // namespace relaydrive
