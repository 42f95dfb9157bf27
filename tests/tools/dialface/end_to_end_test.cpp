// A meter on the simulated acquisition with the real evaluator and the real
// launcher: the group start runs a stand-in program once per further channel
// with exactly the arguments of the group's command line, and the meter
// shows its channel.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/startup/station.h"
#include "platform/acquisition/sim_control.h"
#include "platform/evaluator/evaluator.h"
#include "platform/launcher/process_launcher.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"
#include "tests/support/timer/manual_timers.h"
#include "tools/dialface/core/meter.h"
#include "tools/dialface/core/texts.h"

namespace dialface {
namespace {

namespace fs = std::filesystem;

// Writes its arguments, one a line, to "started" + its third argument.
constexpr const char* kStandIn =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/started$3\"\n"
    "printf '%s\\n' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n";

std::optional<std::string> waitForFile(const fs::path& path) {
    // A started program runs on its own; give it ample time on a loaded machine.
    for (int i = 0; i < 3000 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DialfaceEndToEnd, GroupStartThroughTheRealLauncher) {
    support::TempSettingsDir settings;
    const fs::path program = settings.path() / "meter-stand-in";
    settings.write("meter-stand-in", kStandIn);
    fs::permissions(program, fs::perms::owner_all);

    clk::ManualClock clock;
    auto sim = acqsim::Simulation::create(acqsim::Config::defaults(), clock);
    clock.advance(std::chrono::seconds(1));
    sim->tick();
    acqsim::SimControl control(sim);
    eval::Evaluator evaluator;
    support::ScriptedDialogs dialogs;
    support::ManualTimers timers{clock};
    clk::Timer& cycle = timers.make();
    launch::ProcessLauncher launcher(settings.path().string());

    const startup::Station station =
        startup::identify(startup::parseCommandLine("-dsim -nOven_A -i-1"), text::kDefaultStation,
                          text::kSettingsFile);
    Meter meter({control, evaluator, dialogs, cycle, launcher, clock}, station.name, station.tokens,
                program.string());
    meter.load();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(meter.section(), "Oven A1");

    const std::string device = control.deviceString().valueOr("?");
    const int n = control.channelCount().valueOr(0);
    ASSERT_EQ(n, 16);
    for (int j = 1; j < n; ++j) {
        const auto args = waitForFile(settings.path() / ("started-i" + std::to_string(j)));
        ASSERT_TRUE(args) << j;
        EXPECT_EQ(*args, "-d" + device + "\n-nOven_A\n-i" + std::to_string(j) + "\n");
    }
    EXPECT_FALSE(fs::exists(settings.path() / "started-i0"));

    // The meter itself shows channel 0, a 5 V sine on a ±10 V range.
    clock.advance(std::chrono::milliseconds(250));
    sim->tick();
    timers.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(meter.running());
    EXPECT_EQ(meter.pattern(), "0.000");
    EXPECT_EQ(meter.view().text.size(), meter.value() < 0 ? 6u : 5u) << meter.view().text;
    meter.close();
    EXPECT_NE(settings.read("dialface.ini").value_or("").find("[Oven A1]"), std::string::npos);
}

}  // namespace
}  // namespace dialface
