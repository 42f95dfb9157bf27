/*
 * Drives the trigger recorder through the flows a user runs and checks the view, the dialog
 * messages and every call the writer received. It uses a scripted three-channel acquisition, the
 * real evaluator, a recording chart and scripted dialogs. The typed fixture builds the recorder in
 * make(), and load() reads the settings there, so a test that writes Latchbox.ini must do so
 * first. deliver() then pushes blocks whose channel 0 the test chooses, while channels 1 and 2
 * carry a running scan number and its negative. Most tests use a memory writer that logs calls and
 * blocks; the flow test uses the real LBX writer and reads the files back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/settings/profile.h"
#include "platform/evaluator/evaluator.h"
#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/memory_data_file_writer.h"
#include "tests/support/recording_chart.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/latchbox/core/recorder.h"

namespace latchbox {
namespace {

using Kind = support::WriterCall::Kind;

/// A recorder on three scripted channels (value = count), the real
/// evaluator, a recording chart and dialogs; the writer is a memory writer
/// or the real one on a temporary folder.
template <typename Writer>
class Fixture : public ::testing::Test {
  protected:
    // The 1000 scans per second is set in the constructor, so it is in place before any test calls
    // make().
    Fixture() : acquisition(3) { acquisition.setSampleRate(1000); }

    // Builds and loads the recorder; nothing may touch recorder before this has run, and any
    // settings file must already be written.
    void make() {
        recorder = std::make_unique<Recorder>(Ports{acquisition, evaluator, chart, writer, dialogs},
                                              "Latchbox", dataDir);
        recorder->load();
    }

    /// A block of channel 0's counts; channels 1 and 2 count the scans.
    void deliver(const std::vector<std::int16_t>& zero) {
        // next_ keeps counting across deliveries, so channel 1 of the n-th scan ever delivered
        // holds n and channel 2 holds -n (the second scan has 1 and -1); the tests use this to
        // tell which acquired scan a stored block came from.
        acq::CountBlock b(3, static_cast<int>(zero.size()));
        for (int s = 0; s < b.scans(); ++s) {
            b.at(0, s) = zero[static_cast<std::size_t>(s)];
            b.at(1, s) = static_cast<std::int16_t>(next_);
            b.at(2, s) = static_cast<std::int16_t>(-next_++);
        }
        acquisition.deliver(b);
    }

    // Texts of every dialog message shown so far, in order; a test that needs a fresh list calls
    // dialogs.clearMessages() first.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.messages()) {
            out.push_back(m.text);
        }
        return out;
    }

    support::TempSettingsDir settingsDir;
    // The trailing slash matters because the expected file boxes are built as dataDir plus a bare
    // file name.
    std::string dataDir = (settingsDir.path() / "DATA").string() + "/";
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::RecordingChart chart;
    Writer writer;
    support::ScriptedDialogs dialogs;
    std::unique_ptr<Recorder> recorder;
    int next_ = 0;
};

using LatchboxTest = Fixture<support::MemoryDataFileWriter>;

// The settings file names a trigger but no MathExpression2, so the until box falls back to
// "#0<-1", and exit() writes that default back along with the trigger typed after load.
TEST_F(LatchboxTest, LoadReadsTheSettingsAndSetsUpTheChart) {
    settingsDir.write("Latchbox.ini",
                      "[Latchbox]\nMathExpression=#1>5\nLogFile=RUN7.LBX\nLogFileDir=/data/\n");
    make();
    const View& v = recorder->view();
    EXPECT_EQ(v.triggerBox, "#1>5");
    EXPECT_EQ(v.untilBox, "#0<-1");
    EXPECT_EQ(v.fileBox, "/data/RUN7.LBX");
    // Traces 5 and 15 are both checked for the colour that load() sets up.
    EXPECT_EQ(chart.traceColour(5), 0xE00000u);
    EXPECT_EQ(chart.traceColour(15), 0xE00000u);
    // Before Start, Record and Stop are both unavailable.
    EXPECT_FALSE(v.recordEnabled || v.stopEnabled);
    recorder->setTriggerBox("#2>0");
    recorder->exit();
    const settings::Profile profile("Latchbox.ini");
    EXPECT_EQ(profile.get("Latchbox", "MathExpression", ""), "#2>0");
    EXPECT_EQ(profile.get("Latchbox", "MathExpression2", ""), "#0<-1");
    EXPECT_EQ(profile.get("Latchbox", "LogFile", ""), "RUN7.LBX");
    EXPECT_EQ(profile.get("Latchbox", "LogFileDir", ""), "/data/");
}

struct Refusal {
    const char* trigger;
    const char* until;
    const char* message;
};

// Each refusal must leave everything as it was before Start: exactly one message, no acquisition
// attached, Start still enabled and nothing running.
TEST_F(LatchboxTest, StartRefusesWithTheConditionsMessage) {
    make();
    // The cases are an empty trigger, channel #3 when only three channels exist, an until naming
    // #B0 or #intg0, and an until that fails to evaluate; the #B0 case shows the until is checked
    // against the depth that the trigger sets.
    for (const Refusal& r : {
             Refusal{"", "#0<0", "Please enter a valid expression"},
             Refusal{"#3>1", "#0<0", "Some channels are not found in equation : #3>1"},
             // The look-back depth comes from the trigger condition only.
             Refusal{"#0>#A0", "#B0<0", "Some channels are not found in equation : #B0<0"},
             Refusal{"#0>1", "#intg0>1", "Some channels are not found in equation : #intg0>1"},
             Refusal{"#0>1", "#0<<1",
                     "Failed to evaluate the equation. Please fix the error and start again"},
         }) {
        // Cleared on each round so that messages() holds only this refusal's text.
        dialogs.clearMessages();
        recorder->setTriggerBox(r.trigger);
        recorder->setUntilBox(r.until);
        EXPECT_FALSE(recorder->start()) << r.trigger << " / " << r.until;
        EXPECT_EQ(messages(), std::vector<std::string>{r.message});
        EXPECT_FALSE(acquisition.attached());
        EXPECT_TRUE(recorder->view().startEnabled);
        EXPECT_FALSE(recorder->running());
    }
    // An until that uses only #A0, as the trigger does, is accepted, and the depth comes out as 1.
    recorder->setTriggerBox("#0>#A0");
    recorder->setUntilBox("#A0<0");
    EXPECT_TRUE(recorder->start());
    EXPECT_EQ(recorder->depth(), 1);
}

TEST_F(LatchboxTest, StoresTheMarkedTriggerAndTheStretchesWithAGapMarkBeforeEachTrigger) {
    make();
    recorder->setTriggerBox("#0>10");
    recorder->setUntilBox("#0<-10");
    ASSERT_TRUE(recorder->start());
    EXPECT_TRUE(recorder->view().timerRunning);
    EXPECT_FALSE(recorder->view().conditionBoxesEnabled);
    recorder->record();
    ASSERT_EQ(recorder->recordState(), recording::RecordState::Recording);
    // No annotations; three channels with their ranges and units.
    const std::vector<Kind> kinds = writer.kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::Annotation), 0);
    // The first writer call carries the channel count, 3.
    EXPECT_EQ(writer.calls()[0].value, 3);

    const std::size_t startCalls = acquisition.calls().size();
    deliver({0, 13, 20, 21});  // armed at 0, trigger at 1 (13 & -4) + 2 = 14
    // Until at 1: stretch 22 alone; false there, so the trigger at 2 fires
    // in the same block; until again at 4, false there and at 5.
    deliver({22, -11, 30, 31, -20, 0});
    deliver({0, 40, 0});  // trigger at 1, stretch from 2
    const auto& blocks = writer.blocks();
    // Seven appends: trigger 14, stretch 20 and 21, stretch 22 carried into the second block,
    // trigger 30, stretch 31, trigger 42 and stretch 0; the until scans -11 and -20 and the arming
    // zeros are not stored.
    ASSERT_EQ(blocks.size(), 7u);
    EXPECT_EQ(blocks[0].scans(), 1);
    EXPECT_EQ(blocks[0].at(0, 0), 14);
    EXPECT_EQ(blocks[0].at(1, 0), 1);  // every channel of the trigger scan
    EXPECT_EQ(blocks[1].scans(), 2);
    EXPECT_EQ(blocks[1].at(0, 0), 20);
    // Channel 2 of the second stretch scan is -3, the negated global scan number, so whole scans
    // are appended and not only channel 0.
    EXPECT_EQ(blocks[1].at(2, 1), -3);
    EXPECT_EQ(blocks[2].scans(), 1);
    EXPECT_EQ(blocks[2].at(0, 0), 22);
    // 30 & -4 is 28, plus 2 gives 30, so this trigger's count is unchanged by the marking.
    EXPECT_EQ(blocks[3].at(0, 0), 30);  // 30 marked
    EXPECT_EQ(blocks[3].at(1, 0), 6);
    EXPECT_EQ(blocks[4].scans(), 1);
    EXPECT_EQ(blocks[4].at(0, 0), 31);
    // 40 & -4 is 40, plus 2 gives 42.
    EXPECT_EQ(blocks[5].at(0, 0), 42);  // 40 marked
    EXPECT_EQ(blocks[6].at(0, 0), 0);
    // Counts the triggers stored in the current file, which matches the "3 triggers" summary.
    EXPECT_EQ(recorder->storedTriggers(), 3);
    EXPECT_EQ(recorder->view().recorded, "3 triggers in TRIG000000.LBX");
    // The chart got the same pieces.
    ASSERT_EQ(chart.blocks().size(), blocks.size());
    // Each trigger follows a gap mark.
    std::vector<Kind> order;
    // Keeps only gap marks and appends, so opens, paths and other calls do not affect the order
    // check.
    for (const auto& call : writer.calls()) {
        if (call.kind == Kind::GapMark || call.kind == Kind::Append) {
            order.push_back(call.kind);
        }
    }
    // Each GapMark comes directly before the Append of a trigger scan and never before a stretch.
    EXPECT_EQ(order, (std::vector<Kind>{Kind::GapMark, Kind::Append, Kind::Append, Kind::Append,
                                        Kind::GapMark, Kind::Append, Kind::Append, Kind::GapMark,
                                        Kind::Append, Kind::Append}));
    // The until never detaches: the acquisition is read on where it was.
    const auto& calls = acquisition.calls();
    // Starts counting after Start, so the attach made by start() itself is left out.
    EXPECT_EQ(std::count_if(calls.begin() + static_cast<std::ptrdiff_t>(startCalls), calls.end(),
                            [](const std::string& c) { return c == "attach" || c == "detach"; }),
              0);
}

TEST_F(LatchboxTest, TheIndicatorFollowsTheStateOnTimerTicks) {
    make();
    recorder->setTriggerBox("#0>10");
    recorder->setUntilBox("#0<-10");
    ASSERT_TRUE(recorder->start());
    // Until the first timer tick the indicator is unset, even though Start has run.
    EXPECT_FALSE(recorder->view().indicator);
    recorder->onTimer();
    EXPECT_EQ(recorder->view().indicator, kWaitingColour);
    // A 0 makes the trigger false and so arms it; the indicator shows this only after the next
    // tick.
    deliver({0});
    recorder->onTimer();
    EXPECT_EQ(recorder->view().indicator, kArmedColour);
    // 11 is above 10, so this scan triggers and storing begins.
    deliver({11});
    recorder->onTimer();
    EXPECT_EQ(recorder->view().indicator, kStoringColour);
    EXPECT_EQ(kWaitingColour, 0xFFFF00u);
    EXPECT_EQ(kArmedColour, 0x00FF00u);
    EXPECT_EQ(kStoringColour, 0x0000FFu);
}

TEST_F(LatchboxTest, The8000thTriggerEndsTheFileAndThe8001stLandsInTheNextAtOnce) {
    make();
    recorder->setTriggerBox("#0>10");
    recorder->setUntilBox("#0<-10");
    ASSERT_TRUE(recorder->start());
    recorder->record();
    EXPECT_EQ(recorder->view().recorded, "0 triggers in TRIG000000.LBX");
    // Each block: false, trigger, one more scan, until met.
    for (int i = 0; i < 7999; ++i) {
        // Each block adds one trigger with two stored scans, 20 (stored as 22) and 21; the trigger
        // is false at the until scan -20, so the next block's 0 finds it armed.
        deliver({0, 20, 21, -20});
    }
    EXPECT_EQ(recorder->view().recorded, "7999 triggers in TRIG000000.LBX");
    // The 8000th trigger and its stretch, then the until; the 8001st in the
    // same block, with no timer tick in between.
    deliver({0, 20, 21, -20, 0, 24, 25});
    // Within one delivery the first file takes its 8000th trigger, and the 8001st at 24 opens
    // TRIG000001.lbx; the generated name has a lower-case extension, and the summary says "1
    // trigger" in the singular.
    EXPECT_EQ(recorder->recordState(), recording::RecordState::Recording);
    EXPECT_EQ(recorder->storedTriggers(), 1);
    EXPECT_EQ(recorder->view().fileBox, dataDir + "TRIG000001.lbx");
    EXPECT_EQ(recorder->view().recorded, "1 trigger in TRIG000001.lbx");

    // Per file: its triggers (each after a gap mark) and its stored scans.
    struct File {
        std::string path;
        int triggers = 0;
        int scans = 0;
        bool closed = false;
    };
    std::vector<File> files;
    std::string path;
    // Replays the writer log: Path names the next Open, Close ends the latest file, and an Append
    // directly after a GapMark is a trigger scan; every Append must land in a file that is open.
    for (std::size_t i = 0; i < writer.calls().size(); ++i) {
        const auto& call = writer.calls()[i];
        if (call.kind == Kind::Path) {
            path = call.text;
        } else if (call.kind == Kind::Open) {
            files.push_back({path});
        } else if (call.kind == Kind::Close && !files.empty()) {
            files.back().closed = true;
        } else if (call.kind == Kind::Append) {
            ASSERT_FALSE(files.empty());
            ASSERT_FALSE(files.back().closed);
            files.back().scans += call.block.scans();
            // i - 1 is valid here because the assertion above guarantees an Open was logged before
            // this Append.
            if (writer.calls()[i - 1].kind == Kind::GapMark) {
                ++files.back().triggers;
            }
        }
    }
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, dataDir + "TRIG000000.LBX");
    EXPECT_EQ(files[0].triggers, 8000);
    // 8000 triggers times two scans each gives 16000.
    EXPECT_EQ(files[0].scans, 16000);  // the 8000th stretch whole
    EXPECT_TRUE(files[0].closed);
    EXPECT_EQ(files[1].path, dataDir + "TRIG000001.lbx");
    EXPECT_EQ(files[1].triggers, 1);
    // 24 & -4 is 24, plus 2 gives 26.
    EXPECT_EQ(files[1].scans, 2);  // the 8001st trigger (24 marked: 26) and 25
    EXPECT_EQ(writer.blocks().back().at(0, 0), 25);
    recorder->onTimer();  // the timer closes nothing
    EXPECT_EQ(recorder->recordState(), recording::RecordState::Recording);
}

TEST_F(LatchboxTest, ANextFileThatCannotBeOpenedShowsTheFileAccessError) {
    make();
    recorder->setTriggerBox("#0>10");
    recorder->setUntilBox("#0<-10");
    ASSERT_TRUE(recorder->start());
    recorder->record();
    for (int i = 0; i < 7999; ++i) {
        // Each block holds a trigger (20, stored as 22) with an until at once after it, so each
        // trigger is a single one-scan Append.
        deliver({0, 20, -20});
    }
    // The next Open fails with 13; the fifth scan of the following block is the 8001st trigger,
    // which needs a new file.
    writer.failNextOpen(13);
    deliver({0, 20, -20, 0, 20});
    const View& v = recorder->view();
    // The failed open turns recording off, shows the file-access message, leaves Record enabled
    // and Close disabled.
    EXPECT_EQ(recorder->recordState(), recording::RecordState::Off);
    EXPECT_EQ(v.recorded, "Lumbex File Access Error!");
    EXPECT_TRUE(v.recordEnabled);
    EXPECT_FALSE(v.closeEnabled);
    EXPECT_EQ(writer.blocks().size(), 8000u);  // nothing stored after the failed open
}

TEST_F(LatchboxTest, StopClosesFirstAndAdvancesTheName) {
    make();
    // With no settings written, Start runs on the loaded trigger "#0>1".
    ASSERT_TRUE(recorder->start());
    recorder->record();
    // Text typed while running is dropped: stop() puts back the conditions stored at Start.
    recorder->setTriggerBox("typed while running");
    recorder->stop();
    const View& v = recorder->view();
    // Stop closes the open file and advances the name to the next one, with a lower-case
    // extension.
    EXPECT_EQ(v.fileBox, dataDir + "TRIG000001.lbx");
    EXPECT_EQ(writer.kinds().back(), Kind::Close);
    EXPECT_FALSE(v.recordEnabled || v.closeEnabled || v.stopEnabled || v.timerRunning);
    EXPECT_TRUE(v.startEnabled && v.conditionBoxesEnabled);
    EXPECT_EQ(v.triggerBox, "#0>1");  // as stored at Start
    EXPECT_FALSE(acquisition.attached());
}

TEST_F(LatchboxTest, AWriterErrorShowsBesideRecordedAndKeepsTheName) {
    make();
    ASSERT_TRUE(recorder->start());
    writer.failNextOpen();
    recorder->record();
    // v refers to the recorder's view, so the checks after the second record() see the updated
    // state.
    const View& v = recorder->view();
    EXPECT_EQ(v.recorded, "Lumbex File Access Error!");
    // The name is kept rather than advanced after the failure, so the retry reuses it at once.
    EXPECT_EQ(v.fileBox, dataDir + "TRIG000000.LBX");
    EXPECT_TRUE(v.recordEnabled);
    EXPECT_FALSE(v.closeEnabled);
    recorder->record();  // at once, with the same name
    EXPECT_EQ(recorder->recordState(), recording::RecordState::Recording);
    EXPECT_EQ(v.recorded, "0 triggers in TRIG000000.LBX");
}

TEST_F(LatchboxTest, OverrunStopsWithItsMessageAndServerClosedEnds) {
    make();
    ASSERT_TRUE(recorder->start());
    // An overrun stops the run and shows the slow-PC message.
    acquisition.fireOverrun();
    EXPECT_FALSE(recorder->running());
    EXPECT_EQ(messages(),
              std::vector<std::string>{"Your PC is too slow for the operation, please lower Lumbex "
                                       "sample rate"});
    // Start must work again after an overrun; a server-closed event then stops the run and sets
    // quit.
    ASSERT_TRUE(recorder->start());
    acquisition.fireServerClosed();
    EXPECT_FALSE(recorder->running());
    EXPECT_TRUE(recorder->view().quit);
}

// The flows a user runs, on the real writer in a temporary folder.
using LatchboxFlow = Fixture<lbx::Writer>;

TEST_F(LatchboxFlow, RecordStopStartRecordAndATypedNameInUseNeverFail) {
    make();
    recorder->setTriggerBox("#0>10");
    recorder->setUntilBox("#0<-10");
    ASSERT_TRUE(recorder->start());
    recorder->record();
    // One trigger: 20 is stored (marked) with 21 after it, and the until -20 ends the stretch.
    deliver({0, 20, 21, -20});
    recorder->stop();  // closes and advances the name
    ASSERT_TRUE(recorder->start());
    recorder->record();
    EXPECT_EQ(recorder->view().fileBox, dataDir + "TRIG000001.lbx");
    // Closes TRIG000001.lbx; record() is then called again without a new Start.
    recorder->closeFile();
    // Typed back to the first file's name: recorded to the next free one.
    recorder->setFileBox(dataDir + "TRIG000000.LBX");
    recorder->record();
    EXPECT_EQ(recorder->recordState(), recording::RecordState::Recording);
    EXPECT_EQ(recorder->view().fileBox, dataDir + "TRIG000002.lbx");
    EXPECT_EQ(recorder->view().fileNotice, "File name in use, recording to TRIG000002.lbx");
    recorder->exit();  // closes while recording
    const lbx::Recording first = lbx::load(dataDir + "TRIG000000.LBX");
    ASSERT_EQ(first.result.ending, lbx::Ending::Complete) << first.result.problem;
    EXPECT_EQ(first.result.scans, 2u);  // the trigger and the scan after it
    // The first file has a single gap mark, at file scan 0, before its trigger.
    EXPECT_EQ(first.gaps, (std::vector<lbx::Gap>{{0, 1}}));
    EXPECT_EQ(lbx::load(dataDir + "TRIG000002.lbx").result.ending, lbx::Ending::Complete);
    // The name stored at exit is the one after the file in use, TRIG000003.lbx.
    EXPECT_EQ(settings::Profile("Latchbox.ini").get("Latchbox", "LogFile", ""), "TRIG000003.lbx");
}

}  // namespace
}  // namespace latchbox
