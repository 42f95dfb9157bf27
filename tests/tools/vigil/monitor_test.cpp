// The first-generation alarm monitor's core: loading and the device models,
// Start and Stop, the monitoring cycle and the output writes.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/vigil/vigil_fixture.h"

namespace vigil {
namespace {

using support::ShownMessage;
using Member = acq::ScriptedAcquisition::Member;

TEST_F(VigilTest, FirstStartWatchesChannelZeroWithTheDefaultSkipRows) {
    open();
    const View& v = monitor->view();
    EXPECT_EQ(v.title, "Vigil");
    EXPECT_EQ(row(0).label, "D0 when Channel  ");
    EXPECT_EQ(row(1).label, "D1 when Channel ");
    EXPECT_EQ(row(7).label, "D7 when Channel ");
    for (int i = 0; i < kRowCount; ++i) {
        EXPECT_EQ(row(i).rule.channel, "Skip");
        EXPECT_EQ(row(i).rule.condition, "Above");
        EXPECT_EQ(row(i).rule.first, "0");
        EXPECT_EQ(row(i).rule.second, "0");
        EXPECT_EQ(row(i).mode, "Set");
        EXPECT_EQ(row(i).unit, "");
        EXPECT_EQ(row(i).indicator.colour(), alarms::kNeutral);
        EXPECT_TRUE(row(i).visible);
    }
    EXPECT_EQ(v.startCaption, "Start");
    EXPECT_FALSE(v.messageLineVisible);
    EXPECT_FALSE(monitor->running());
    // Delivery is asked for once and never stopped; nothing is written.
    EXPECT_EQ(acquisition.calls(), (std::vector<std::string>{"attach"}));

    monitor->startStop();
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->view().startCaption, "Stop");
    for (int i = 0; i < kRowCount; ++i) {
        EXPECT_EQ(row(i).rule.channel, "0");
        EXPECT_EQ(row(i).unit, "V");
    }
    newest({0.0});
    cycles();
    // 0 is not above 0: no row changed, yet the first tick writes the whole
    // image once, so the device holds what the rows show.
    EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{0}));
    EXPECT_EQ(row(3).indicator.colour(), alarms::kGreen);
    newest({0.5});
    cycles(3);
    // Each row's change is written at once, one per output.
    EXPECT_EQ(acquisition.writes(),
              (std::vector<std::int16_t>{0, 0x01, 0x03, 0x07, 0x0f, 0x1f, 0x3f, 0x7f, 0xff}));
    EXPECT_EQ(row(3).indicator.colour(), alarms::kRed);

    monitor->startStop();
    EXPECT_FALSE(monitor->running());
    EXPECT_FALSE(cycle.active());
    EXPECT_EQ(row(3).indicator.colour(), alarms::kNeutral);
    EXPECT_EQ(acquisition.calls().back(), "write 255");  // no detach, no write at Stop
}

TEST_F(VigilTest, ModelsWithoutDigitalOutputsEndTheProgram) {
    for (const std::int32_t model : {410, 411, 412, 413}) {
        SCOPED_TRACE(model);
        dialogs.clearMessages();
        acquisition.setModelNumber(model);
        open();
        EXPECT_EQ(dialogs.messages(),
                  (std::vector<ShownMessage>{
                      {"This device doesn't have Digital outputs", "Vigil", ui::Icon::None}}));
        EXPECT_TRUE(monitor->view().quit);
        monitor->exit();
        EXPECT_FALSE(settings.read("Vigil.ini").has_value());  // nothing written
    }
    // M5 gets no adaptation here: every row shown and monitored.
    dialogs.clearMessages();
    acquisition.setModelNumber(420);
    open();
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(monitor->view().quit);
    quietRows();
    type(0, "2", "Below", "1", "0", "Set");
    newest({0, 0, 0.5});
    monitor->start();
    cycles();
    EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{1}));
}

TEST_F(VigilTest, M10ToM12HideRowsZeroAndOneWhichStillRun) {
    for (const std::int32_t model : {510, 511, 512}) {
        SCOPED_TRACE(model);
        acquisition = acq::ScriptedAcquisition(16);
        acquisition.setModelNumber(model);
        settings.write("Vigil.ini", "[Vigil]\nChannel0=all\nChannel1=-3\n");
        open();
        EXPECT_FALSE(row(0).visible);
        EXPECT_FALSE(row(1).visible);
        EXPECT_TRUE(row(2).visible);
        EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{-32765}));
        EXPECT_EQ(monitor->outputs().image().byteImage(), 0);
        EXPECT_TRUE(monitor->view().messageLineVisible);
        EXPECT_EQ(monitor->view().messageLine,
                  "D0 and D1 are configured by Lumbex as inputs only. Please use Tarvo Hardware "
                  "Manager to config the remaining DIOs to outputs first");

        // Rows 0 and 1 are normalised at Start and run at every tick.
        monitor->edit(0, Field::First, "-1");
        monitor->start();
        EXPECT_EQ(row(0).rule.channel, "All");
        EXPECT_EQ(row(1).rule.channel, "None");
        for (int i = 2; i < kRowCount; ++i) {
            monitor->edit(i, Field::Mode, "Reset");  // "Skip": channel 0 above 0 is false
        }
        newest({1});
        cycles();
        EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{-32765, 0x01, 0x03}));
        EXPECT_EQ(row(0).indicator.colour(), alarms::kRed);
        EXPECT_EQ(row(1).indicator.colour(), alarms::kNeutral);  // "None" leaves it
    }
}

TEST_F(VigilTest, StartOrdersValuesNormalisesChannelsAndLeavesEverythingEditable) {
    open();
    struct Case {
        std::string channel, condition, first, second;
        std::string channelAfter, firstAfter, secondAfter, unitAfter;
    };
    const std::vector<Case> cases = {
        {"03", "Above", "5", "1", "3", "5", "1", "A"},
        {"2x", "Between", "5", "1", "2", "1", "5", "V"},
        {"any", "Outside", "3.3", "-1", "Any", "-1", "3.3", ""},
        {"ALL", "Below", "1", "2", "All", "1", "2", ""},
        {"nope", "Above", "0", "0", "None", "0", "0", ""},
        {"-2", "Above", "0", "0", "None", "0", "0", ""},
        {"Skip", "Between", "1", "1", "0", "1", "1", "V"},
    };
    acquisition.channel(3).unit = "A";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        type(static_cast<int>(i), c.channel, c.condition, c.first, c.second, "Set");
    }
    monitor->start();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.channel);
        const RowView& r = row(static_cast<int>(i));
        EXPECT_EQ(r.rule.channel, c.channelAfter);
        EXPECT_EQ(r.rule.first, c.firstAfter);
        EXPECT_EQ(r.rule.second, c.secondAfter);
        EXPECT_EQ(r.unit, c.unitAfter);
    }
    // Edits during the run reach the next tick: mode, condition, values, channel.
    quietRows();
    newest({0, 0, 0, 7});
    cycles();
    EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{0}));  // the image, once
    monitor->edit(5, Field::Channel, "3");
    monitor->edit(5, Field::Condition, "Between");
    monitor->edit(5, Field::First, "6");
    monitor->edit(5, Field::Second, "8");
    EXPECT_TRUE(row(5).secondVisible);
    EXPECT_TRUE(row(5).unitAfterSecond);
    EXPECT_EQ(row(5).unit, "A");
    cycles();
    EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{0, 0x20}));
    monitor->edit(5, Field::Mode, "Reset");
    cycles();
    EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{0, 0x20, 0}));
}

TEST_F(VigilTest, ChannelRules) {
    // 8 channels; the newest scan reads 0.5 on channel 1, 0 elsewhere.
    acquisition = acq::ScriptedAcquisition(8);
    struct Case {
        std::string channel;
        std::string mode;
        bool on;
        ui::Colour indicator;
    };
    const std::vector<Case> cases = {
        {"1", "Set", true, alarms::kRed},        {"1", "Reset", false, alarms::kRed},
        {"7", "Set", false, alarms::kGreen},     {"7", "Reset", true, alarms::kGreen},
        {"8", "Set", true, alarms::kNeutral},    {"8", "Reset", false, alarms::kNeutral},
        {"n", "Set", true, alarms::kNeutral},    {"none", "Reset", false, alarms::kNeutral},
        {"ANY", "Set", true, alarms::kRed},      {"ANY", "Reset", false, alarms::kRed},
        {"ALL", "Set", false, alarms::kGreen},   {"ALL", "Reset", true, alarms::kGreen},
        {"1", "Force Set", false, alarms::kRed}, {"1", "reset", false, alarms::kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel + " " + c.mode);
        open();
        quietRows("7");
        type(4, c.channel, "Above", "0.25", "0", c.mode);
        acq::ValueBlock block(8, 1);
        block.at(1, 0) = 0.5;
        acquisition.setHistory(block);
        monitor->start();
        cycles(2);
        EXPECT_EQ(monitor->outputs().isOn(4), c.on);
        EXPECT_EQ(row(4).indicator.colour(), c.indicator);
        monitor->stop();
    }
}

TEST_F(VigilTest, WordAndByteLayouts) {
    struct Case {
        std::string device;
        int output;
        std::int16_t written;
    };
    for (const Case& c : std::vector<Case>{{"SIM16", 3, 8},
                                           {"SIM16", 7, 128},
                                           {"KV7000", 7, -32768},
                                           {"KV7000", 0, 256},
                                           {"KV7", 3, 2048},
                                           {"K7", 3, 8}}) {
        SCOPED_TRACE(c.device);
        acquisition = acq::ScriptedAcquisition(16);
        acquisition.setDeviceString(c.device);
        open();
        quietRows();
        type(c.output, "2", "Above", "1", "0", "Set");
        newest({0, 0, 2});
        monitor->start();
        cycles(2);
        newest({0, 0, 0});
        cycles(2);
        EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{c.written, 0}));
    }
}

TEST_F(VigilTest, WritesFollowTheForceFlagAndChangesOnly) {
    open();
    quietRows();
    type(2, "0", "Above", "1", "0", "Set");
    newest({2});
    monitor->start();
    cycles(5);
    EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{4}));  // once, not per tick
    monitor->stop();
    monitor->start();
    cycles(3);
    // The state did not change across Stop and Start, yet Start writes the
    // whole image once: another tool may have written the device meanwhile.
    EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{4, 4}));
    EXPECT_EQ(monitor->view().outputWord, "Outputs written: 0x0004");
    newest({0});
    cycles();
    newest({2});
    monitor->stop();
    monitor->start();
    cycles();
    // Every change is written, each Start forcing the next one through.
    EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{4, 4, 0, 4}));
}

TEST_F(VigilTest, FailuresDuringMonitoring) {
    open();
    quietRows();
    type(1, "0", "Above", "1", "0", "Set");
    newest({2});
    monitor->start();
    // A refused write shows on the message line and is not repeated each tick.
    acquisition.failNext(Member::WriteOutputs);
    cycles(3);
    EXPECT_TRUE(acquisition.writes().empty());
    EXPECT_EQ(std::count(acquisition.calls().begin(), acquisition.calls().end(), "write 2"), 1);
    EXPECT_TRUE(monitor->view().messageLineVisible);
    EXPECT_EQ(monitor->view().messageLine,
              "Writing the digital outputs to the device failed; they are written again at "
              "their next change");
    newest({0});
    cycles();
    EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{0}));
    EXPECT_FALSE(monitor->view().messageLineVisible);

    // A failed read halts monitoring as Stop does, without a box, the
    // reason on the watch line and the indicators "not evaluated"; new
    // scans resume it.
    acquisition.failNext(Member::NewestScans);
    cycles();
    EXPECT_FALSE(monitor->running());
    EXPECT_TRUE(monitor->halted());
    EXPECT_EQ(monitor->view().startCaption, "Start");
    EXPECT_EQ(monitor->view().watchLine, "Not watching: the acquisition could not be read.");
    EXPECT_EQ(row(1).indicator.colour(), alarms::kNeutral);
    EXPECT_TRUE(dialogs.messages().empty());
    cycles();
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->view().watchLine, "");
}

TEST_F(VigilTest, HaltsOnTheAcquisitionsStopAndResumesOnItsRunningNotice) {
    open();
    quietRows();
    type(1, "0", "Above", "1", "0", "Set");
    newest({2});
    monitor->start();
    cycles(2);
    ASSERT_EQ(row(1).indicator.colour(), alarms::kRed);
    // Reads of a stopped acquisition still answer: only the event tells.
    acquisition.fireStopped();
    EXPECT_FALSE(monitor->running());
    EXPECT_EQ(monitor->view().watchLine, "Not watching: the acquisition stopped.");
    EXPECT_EQ(row(1).indicator.colour(), alarms::kNeutral);
    cycles(50);
    EXPECT_FALSE(monitor->running());
    EXPECT_EQ(row(1).indicator.colour(), alarms::kNeutral);
    acquisition.fireRunning();
    cycles();
    EXPECT_TRUE(monitor->running());
    EXPECT_EQ(monitor->view().watchLine, "");
    EXPECT_EQ(row(1).indicator.colour(), alarms::kRed);
    // The resume is a Start: the image is written whole once more.
    EXPECT_EQ(acquisition.writes(), (std::vector<std::int16_t>{2, 2}));

    // Silence: no new scan within max(1 s, two blocks).
    acquisition.setLive(false);
    cycles(101);
    EXPECT_FALSE(monitor->running());
    EXPECT_EQ(monitor->view().watchLine, "Not watching: no new data for 1 s.");
    acquisition.setLive(true);
    cycles();
    EXPECT_TRUE(monitor->running());

    // A Stop by hand ends the halt: nothing resumes it.
    acquisition.fireOverrun();
    EXPECT_EQ(monitor->view().watchLine, "Not watching: scans were lost (data overrun).");
    monitor->stop();
    EXPECT_EQ(monitor->view().watchLine, "");
    acquisition.fireRunning();
    cycles(3);
    EXPECT_FALSE(monitor->running());
    EXPECT_FALSE(cycle.active());
}

TEST_F(VigilTest, ServerClosingEndsAndKeepsTheRulesEditedInTheSession) {
    open();
    type(4, "3", "Between", "1", "2", "Reset");
    monitor->start();
    acquisition.fireServerClosed();
    EXPECT_TRUE(monitor->view().quit);
    EXPECT_FALSE(cycle.active());
    const std::string file = settings.read("Vigil.ini").value_or("");
    EXPECT_NE(file.find("Channel4=3\n"), std::string::npos) << file;
    EXPECT_NE(file.find("S4=Reset\n"), std::string::npos) << file;
    // The window's close after it writes nothing more.
    settings.write("Vigil.ini", "");
    monitor->exit();
    EXPECT_EQ(settings.read("Vigil.ini").value_or("?"), "");
}

TEST_F(VigilTest, UnitLabels) {
    // At load: no unit for "ANY", "ALL", "NONE", "S..." or a negative value;
    // any other text names the channel of its value ("nix" reads as 0).
    acquisition.channel(0).unit = "mA";
    acquisition.channel(2).unit = "bar";
    settings.write("Vigil.ini",
                   "[Vigil]\nChannel0=none\nChannel1=nix\nChannel2=2\nChannel3=-2\n"
                   "Channel4=sEt\nChannel5=16\nChannel6=any\nChannel7=2.4\n");
    open();
    const std::vector<std::string> atLoad = {"", "mA", "bar", "", "", "", "", "bar"};
    for (int i = 0; i < kRowCount; ++i) {
        EXPECT_EQ(row(i).unit, atLoad[static_cast<std::size_t>(i)]) << i;
    }
    // Start and any channel edit set every row's unit anew from the
    // normalised texts ("nix" is "None", "sEt" is "0"); an edit paints every
    // row but "ANY" and "ALL" neutral.
    monitor->start();
    newest({});
    cycles();
    EXPECT_EQ(row(6).indicator.colour(), alarms::kGreen);
    EXPECT_EQ(row(2).indicator.colour(), alarms::kGreen);
    monitor->edit(6, Field::Channel, "ANY");
    const std::vector<std::string> afterEdit = {"", "", "bar", "", "mA", "", "", "bar"};
    for (int i = 0; i < kRowCount; ++i) {
        EXPECT_EQ(row(i).unit, afterEdit[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(row(6).indicator.colour(), alarms::kGreen);
    EXPECT_EQ(row(2).indicator.colour(), alarms::kNeutral);
}

}  // namespace
}  // namespace vigil
