/*
 * Drives Recorder through its Ports against scripted fakes for acquisition, chart, data file,
 * dialogs, serial link, clock and timer, so no hardware or window is needed. Each test builds the
 * recorder with make() and picks the acquired channels. It then starts a run and feeds serial
 * replies with port.receive and count blocks with acquisition.deliver. Finally it checks what
 * reached the chart, the writer, the dialogs and the view. Torque and speed are appended as two
 * calculated rows just after the included channels. Time moves only when a test advances the
 * manual clock or timer.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/clock/manual_timer.h"
#include "tests/support/memory_data_file_writer.h"
#include "tests/support/recording_chart.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/serial/fake_serial_link.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/dynamometer/core/link_texts.h"
#include "tools/dynamometer/core/recorder.h"

namespace dynamometer {
namespace {

using namespace std::chrono_literals;
using support::ShownMessage;

class RecorderTest : public ::testing::Test {
  protected:
    support::TempSettingsDir settingsDir;
    // Eight scripted channels, matching the eight rows that block() fills.
    acq::ScriptedAcquisition acquisition{8};
    support::RecordingChart chart;
    support::MemoryDataFileWriter writer;
    support::ScriptedDialogs dialogs;
    clk::ManualClock clock;
    // The timer and the serial link are built on the same manual clock as the recorder, so test
    // time is one shared value.
    clk::ManualTimer timer{clock};
    support::FakeSerialLink port{clock};
    // Built by make() rather than up front, so a test can write a settings file or refuse the port
    // before the recorder exists.
    std::unique_ptr<Recorder> recorder;

    void make() {
        // The last Ports member is the recorder's wait: it advances the manual clock instead of
        // sleeping, so any delay the recorder asks for passes at once in test time.
        recorder = std::make_unique<Recorder>(
            Ports{acquisition, chart, writer, dialogs, port, clock, timer,
                  [this](std::chrono::milliseconds d) { clock.advance(d); }},
            "Lumbex Dynamometer", "/home/user/DATA/");
        // load() reads the settings from the temporary directory, which is why settingsDir.write
        // has to come before make().
        recorder->load();
    }
    void include(std::initializer_list<int> channels) {
        // One flag per possible channel number, so the channels given must lie in 0 ... 255.
        std::array<bool, 256> flags{};
        for (int c : channels) {
            flags[static_cast<std::size_t>(c)] = true;
        }
        recorder->setIncluded(flags);
    }
    /// A block of `scans` scans; channel c counts c * 1000 + s.
    acq::CountBlock block(int scans) {
        // Example: block(100) gives channel 2 the counts 2000 ... 2099, so a charted value shows
        // both its channel and its scan.
        acq::CountBlock b(8, scans);
        for (int s = 0; s < scans; ++s) {
            for (int c = 0; c < 8; ++c) {
                b.at(c, s) = static_cast<std::int16_t>(c * 1000 + s);
            }
        }
        return b;
    }
    std::vector<std::int16_t> charted(int row) const {
        // Only the newest chart block is read, so call this right after the deliver being checked;
        // row is the output row, not the acquired channel number.
        const acq::CountBlock& b = chart.blocks().back();
        std::vector<std::int16_t> out;
        for (int s = 0; s < b.scans(); ++s) {
            out.push_back(b.at(row, s));
        }
        return out;
    }
    static std::vector<std::int16_t> repeated(std::int16_t count, int times) {
        return std::vector<std::int16_t>(static_cast<std::size_t>(times), count);
    }
};

TEST_F(RecorderTest, StartOpensTheLinkAndRunsTorqueAndSpeedAfterTheIncludedChannels) {
    make();
    EXPECT_EQ(recorder->view().frameCaption, "Dynamometer");
    EXPECT_EQ(recorder->view().channelBox, (std::vector<std::string>{"Cal 1", "Cal 2"}));
    EXPECT_EQ(recorder->view().editor,
              (EditorBoxes{"100", "-100", "Torque (Left + ...Right -)", "ozin", "Dyno Torque"}));
    // Channels 1 and 3 are acquired, so torque and speed become output rows 2 and 3 after them.
    include({1, 3});
    ASSERT_TRUE(recorder->start());
    EXPECT_EQ(port.openedNumber(), 1);
    EXPECT_EQ(port.openedSettings(), "9600,n,8,1");
    EXPECT_EQ(port.written(), "H\r");
    EXPECT_TRUE(timer.active());
    EXPECT_EQ(timer.interval(), 40ms);
    EXPECT_EQ(acquisition.deliveryMode(), 1);
    EXPECT_TRUE(acquisition.attached());

    const View& v = recorder->view();
    // Acquired channels come first and the two calculated ones last; active channel 2 is therefore
    // torque, the first calculated entry.
    EXPECT_EQ(v.channelBox, (std::vector<std::string>{"Lbx #   1", "Lbx #   3", "Cal 1", "Cal 2"}));
    EXPECT_EQ(v.frameCaption, "Active Channel");
    EXPECT_FALSE(v.configDynoVisible);
    EXPECT_FALSE(v.leftPositiveVisible);
    EXPECT_FALSE(v.portListsVisible);
    EXPECT_TRUE(v.statusVisible);
    EXPECT_EQ(recorder->activeChannel(), 2);
    const auto& outs = recorder->outputChannels();
    ASSERT_EQ(outs.size(), 4u);
    EXPECT_EQ(outs[2].annotation, "Dyno Torque");
    EXPECT_EQ(outs[3].unit, "RPM");
    EXPECT_TRUE(dialogs.messages().empty());

    // Stop closes the link and stops the polling timer before the link controls come back.
    recorder->stop();
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(timer.active());
    EXPECT_TRUE(recorder->view().configDynoVisible);
    EXPECT_TRUE(recorder->view().leftPositiveVisible);
    EXPECT_FALSE(recorder->view().statusVisible);
    EXPECT_FALSE(recorder->view().portListsVisible);  // hidden since the first Start
}

TEST_F(RecorderTest, APortThatCannotBeOpenedEndsTheStartWithItsMessage) {
    // Refused before make(), so the first open of port 1 fails inside start().
    port.refuse(1);
    make();
    EXPECT_FALSE(recorder->start());
    EXPECT_EQ(dialogs.messages(), (std::vector<ShownMessage>{{std::string(text::kInvalidPort),
                                                              "Dynamometer", ui::Icon::None}}));
    EXPECT_FALSE(recorder->running());
    EXPECT_FALSE(acquisition.attached());
    EXPECT_TRUE(recorder->view().configDynoVisible);
}

TEST_F(RecorderTest, RefusedStartsCloseThePortAgain) {
    make();
    // Max is 100 by default, so a Min of 100 makes the torque range empty and start() refuses.
    recorder->setBox(Box::Min, "100");  // torque Max = Min
    EXPECT_FALSE(recorder->start());
    EXPECT_EQ(dialogs.messages().back().text, "Min/Max value should not be the same");
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(timer.active());

    recorder->setBox(Box::Min, "-100");
    // Fifteen acquired channels plus the two calculated ones make 17, one over the limit of 16
    // named in the message.
    acquisition.setChannels(std::vector<acq::ScriptedAcquisition::Channel>(15));
    std::array<bool, 256> flags{};
    for (int c = 0; c < 15; ++c) {
        flags[static_cast<std::size_t>(c)] = true;
    }
    recorder->setIncluded(flags);
    EXPECT_FALSE(recorder->start());
    EXPECT_EQ(dialogs.messages().back().text,
              "Please remove at least 1 Lumbex channels so that the total channel count (Lumbex "
              "Channels + Calculated Channels) is no more than 16");
    // The port was opened before the check, and the refusal has to close it again.
    EXPECT_FALSE(port.isOpen());
}

TEST_F(RecorderTest, FourReadingsSpreadOverAHundredScansAndTheLimitsOfTheTorqueCount) {
    make();
    include({2});
    ASSERT_TRUE(recorder->start());
    // Four readings arrive before one 100-scan block, so each fills 25 scans; with left positive,
    // 100R becomes -100.
    port.receive("S0T100L\r\nS2000T100R\r\nS4000T0L\r\nS8000T99.99L\r\n");
    acquisition.deliver(block(100));
    ASSERT_EQ(chart.blocks().size(), 1u);
    // Torque on -100 ... 100 maps as (value + 100) / 200 * 65536 - 32768. So 100 and 99.99 both
    // land at the top count 32764, -100 gives -32768 and 0 gives 0.
    std::vector<std::int16_t> torque = repeated(32764, 25);
    for (std::int16_t c : {-32768, 0, 32764}) {
        const auto more = repeated(c, 25);
        torque.insert(torque.end(), more.begin(), more.end());
    }
    EXPECT_EQ(charted(1), torque);
    std::vector<std::int16_t> speed;
    // Speed on 0 ... 8000 maps the same way: 2000 gives 2000 / 8000 * 65536 - 32768 = -16384, 4000
    // gives 0, and 8000 is held at 32764.
    for (std::int16_t c : {-32768, -16384, 0, 32764}) {
        const auto more = repeated(c, 25);
        speed.insert(speed.end(), more.begin(), more.end());
    }
    EXPECT_EQ(charted(2), speed);
    // Row 0 is channel 2, so scan 99 holds 2 * 1000 + 99. The reading text 99.988 is the count
    // 32764 converted back, (32764 + 32768) / 65536 * 200 - 100 = 99.9878, not the 99.99 received.
    EXPECT_EQ(charted(0)[99], 2099);  // the acquired channel unchanged
    // The reading of the active channel (torque) at the last scan.
    EXPECT_EQ(recorder->view().readingText, "99.988 ozin");

    // No new reading: every scan takes the last one.
    acquisition.deliver(block(10));
    // Torque 99.99 and speed 8000 both ended at 32764, so both rows hold that count for all 10
    // scans.
    EXPECT_EQ(charted(1), repeated(32764, 10));
    EXPECT_EQ(charted(2), repeated(32764, 10));
}

TEST_F(RecorderTest, RepliesThatCannotBeParsedStillChartAndRecordTheAcquiredChannels) {
    make();
    include({0});
    ASSERT_TRUE(recorder->start());
    // Torque 50 gives 150 / 200 * 65536 - 32768 = 16384 and speed 4000 gives 0; these are the
    // values carried through the noise later.
    port.receive("S4000T50L\r\n");
    acquisition.deliver(block(4));
    // Recording starts after the first block, so the writer receives only the second one.
    recorder->record();
    ASSERT_EQ(recorder->recordState(), recording::RecordState::Recording);
    // The explicit length of 15 keeps the leading NUL byte in the string; no part of this text
    // yields a reading.
    port.receive(std::string("\0\xff\r\nnoise T,,\r\n", 15));
    acquisition.deliver(block(4));
    ASSERT_EQ(chart.blocks().size(), 2u);
    EXPECT_EQ(charted(0), (std::vector<std::int16_t>{0, 1, 2, 3}));
    EXPECT_EQ(charted(1), repeated(16384, 4));  // torque 50 carried
    EXPECT_EQ(charted(2), repeated(0, 4));      // speed 4000 carried
    ASSERT_EQ(writer.blocks().size(), 1u);
    // The file gets exactly the block that was charted, calculated rows included.
    EXPECT_EQ(writer.blocks().back(), chart.blocks().back());
}

TEST_F(RecorderTest, ANoiseReplyRecordsNoValueAndDoesNotClearDynoError) {
    make();
    ASSERT_TRUE(recorder->start());
    recorder->record();
    // This long with no reply sets the dyno error on the status before any data arrives.
    timer.advance(5201ms);
    port.receive("SxTyL\r\n");  // letters, no digits
    acquisition.deliver(block(2));
    // The noise reply holds no value, so the error stays.
    EXPECT_EQ(recorder->view().status, "Dyno error!");
    // Every third reply is noise: the file holds the good values only.
    for (int i = 0; i < 3; ++i) {
        port.receive("S1500T12.5L\r\n");
        acquisition.deliver(block(2));
        port.receive("S1500T12.5L\r\n");
        acquisition.deliver(block(2));
        port.receive("SxTyL\r\n");
        acquisition.deliver(block(2));
    }
    // Torque 12.5 on +-100 is 4096, speed 1500 on 0 ... 8000 is -20480.
    ASSERT_EQ(writer.blocks().size(), 10u);
    // Block 0 is skipped because it was written before any good reply; the noise blocks inside the
    // loop carry 4096 and -20480 forward, so every later block holds the good values.
    for (std::size_t b = 1; b < writer.blocks().size(); ++b) {
        const acq::CountBlock& block = writer.blocks()[b];
        for (int s = 0; s < block.scans(); ++s) {
            EXPECT_EQ(block.at(0, s), 4096) << "block " << b;
            EXPECT_EQ(block.at(1, s), -20480) << "block " << b;
        }
    }
    EXPECT_EQ(recorder->link().last(), (Reading{12.5, 1500}));
}

TEST_F(RecorderTest, UncheckingLeftPositiveChangesTheLabelAtOnceAndTheSignOfLaterReadings) {
    make();
    ASSERT_TRUE(recorder->start());
    port.receive("S1500T12.5R\r\n");
    acquisition.deliver(block(1));
    // Left is positive by default, so a right-hand 12.5 reads as -12.5.
    EXPECT_EQ(recorder->link().last(), (Reading{-12.5, 1500}));
    // The label changes at once; the next reply is read with the new sign.
    recorder->setLeftPositive(false);
    EXPECT_EQ(recorder->view().editor.label, "Torque (Left - ...Right +)");
    port.receive("S1500T12.5R\r\n");
    acquisition.deliver(block(1));
    EXPECT_EQ(recorder->link().last(), (Reading{12.5, 1500}));
    // Entry 1 is speed, whose label does not depend on the torque sign.
    recorder->selectEntry(1);
    EXPECT_EQ(recorder->view().editor.label, "Speed");
    recorder->setLeftPositive(true);
    EXPECT_EQ(recorder->view().editor.label, "Speed");
}

TEST_F(RecorderTest, SilenceShowsDynoErrorOnTheStatusAndTheRunGoesOn) {
    make();
    ASSERT_TRUE(recorder->start());
    timer.advance(5201ms);
    acquisition.deliver(block(5));
    EXPECT_EQ(recorder->view().status, "Dyno error!");
    EXPECT_TRUE(recorder->running());
    // The block is still charted while the error shows.
    EXPECT_EQ(chart.blocks().size(), 1u);
    // Any parsed reply clears the status again.
    port.receive("S1T1L\r\n");
    acquisition.deliver(block(5));
    EXPECT_EQ(recorder->view().status, "");
}

TEST_F(RecorderTest, ThePauseButtonCarriesPauseOrResumeAsItsCaption) {
    make();
    EXPECT_EQ(recorder->view().pauseCaption, "Pause");
    ASSERT_TRUE(recorder->start());
    recorder->record();
    ASSERT_EQ(recorder->recordState(), recording::RecordState::Recording);
    EXPECT_EQ(recorder->view().pauseCaption, "Pause");
    recorder->pause();
    ASSERT_EQ(recorder->recordState(), recording::RecordState::Paused);
    EXPECT_EQ(recorder->view().pauseCaption, "Resume");
    // A second press resumes and restores the caption.
    recorder->pause();
    EXPECT_EQ(recorder->view().pauseCaption, "Pause");
    // Stop during a pause gives the next run the button as it was.
    recorder->pause();
    recorder->stop();
    EXPECT_EQ(recorder->view().pauseCaption, "Pause");
}

TEST_F(RecorderTest, AFailedBlockReadEndsTheRunWithItsMessage) {
    make();
    ASSERT_TRUE(recorder->start());
    // The next NewestBlock call fails, so the new-data event that follows cannot read its block
    // and the run ends.
    acquisition.failNext(acq::ScriptedAcquisition::Member::NewestBlock);
    acquisition.fireNewData();
    EXPECT_FALSE(recorder->running());
    EXPECT_EQ(
        dialogs.messages(),
        (std::vector<ShownMessage>{{"Lumbex Link terminated!", "Dynamometer", ui::Icon::None}}));
    EXPECT_FALSE(port.isOpen());
}

TEST_F(RecorderTest, SettingsOfTheToolAndTheLinkRoundTripAndSpeedStaysSpeed) {
    // LPRM=0 turns left positive off, COM=2 picks port 2, and DynoInit uses <p> between its two
    // commands. MathExpression1=Revs is not taken as the speed label.
    settingsDir.write("LumbexDyno.ini",
                      "[Lumbex Dynamometer]\nMaxCalChn=5\nMathExpression1=Revs\nCOM=2\n"
                      "DynoInit=A<cr><p>B<cr>\nDynoInterval=-20\nLPRM=0\nUnit0=Nm\n");
    make();
    EXPECT_FALSE(recorder->view().leftPositive);
    EXPECT_EQ(recorder->view().portList, "2");
    EXPECT_EQ(recorder->view().baudList, "9600");
    // <p> from the file becomes CR LF in memory and is written back as <p>.
    EXPECT_EQ(recorder->linkSettings().init, "A<cr>\r\nB<cr>");
    recorder->selectEntry(1);
    EXPECT_EQ(recorder->view().editor.label, "Speed");
    recorder->selectEntry(0);
    EXPECT_EQ(recorder->view().editor.unit, "Nm");
    // With left positive off, the torque label carries the minus on the left; the unit Nm comes
    // from Unit0.
    EXPECT_EQ(recorder->view().editor.label, "Torque (Left - ...Right +)");

    LinkSettings edited = recorder->linkSettings();
    edited.baud = "19200";
    // A value the file cannot hold (the dialog takes its boxes unchecked):
    // that key keeps its old value, every other key is written.
    edited.com = "3\r\n4";
    recorder->setLinkSettings(edited);
    // exit() writes the settings file that is read back below.
    recorder->exit();
    const std::string file = settingsDir.read("LumbexDyno.ini").value_or("");
    // Speed is written as Speed though the file said Revs, and COM stays 2 because 3\r\n4 could
    // not be stored.
    for (const char* line :
         {"MaxCalChn=5\n", "MathExpression0=Torque (Left - ...Right +)\n",
          "MathExpression1=Speed\n", "Baud=19200\n", "DynoInit=A<cr><p>B<cr>\n", "LPRM=0\n",
          "COM=2\n", "LogFile=DATA000000.LBX\n", "LogFileDir=/home/user/DATA/\n"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line << file;
    }
}

}  // namespace
}  // namespace dynamometer
