// The single-channel recorder on the scripted acquisition (value = count
// unless a test changes the scale), the real evaluator, a recording chart
// and dialogs; the writer is a memory writer, or the real one on a
// temporary folder for the flows a user runs.

#include <gtest/gtest.h>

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
#include "tools/quorvexii/core/recorder.h"

namespace quorvexii {
namespace {

using Kind = support::WriterCall::Kind;
using recording::RecordState;

// Runs the single-channel recorder against a scripted acquisition, with four acquired channels by
// default, the real evaluator, a recording chart and scripted dialogs. The writer type is a
// template parameter: the memory writer lets tests read back each call, and lbx::Writer writes
// real files under the temporary folder so that they can be read back with lbx::load. make builds
// a fresh Recorder over the same parts and loads it. This lets a second make see the settings
// written by an earlier exit. After make, startWith types the calculated channel and starts, and
// deliver pushes one block through the acquisition. The recorder's effects then appear in the
// chart's blocks, the writer, the dialogs and view().
template <typename Writer>
class Fixture : public ::testing::Test {
  protected:
    // With four acquired channels, the calculated channel is channel 4 and every charted or
    // written block has five. Four channels at 1000 scans per second stay far below the throughput
    // limit at which load ends the program.
    explicit Fixture(int channels = 4) : acquisition(channels) { acquisition.setSampleRate(1000); }

    void make() {
        recorder.reset();  // the old one unregisters before the new one registers
        recorder = std::make_unique<Recorder>(Ports{acquisition, evaluator, chart, writer, dialogs},
                                              "Quorvexii", dataDir);
        // load reads the stored settings and checks the throughput; if the throughput is too high,
        // it sets view().quit and shows a message.
        recorder->load();
    }

    /// Types the calculated channel and starts.
    bool startWith(const std::string& expression, const std::string& max = "10",
                   const std::string& min = "-10") {
        recorder->setExpression(expression);
        recorder->setMax(max);
        recorder->setMin(min);
        // Max and min are passed as text, and the defaults of 10 and -10 fix the count scale that
        // the charted calculated values are compared with.
        return recorder->start();
    }

    /// A block whose channel 0 holds `zero`; channel c > 0 holds c * 100 + scan.
    void deliver(const std::vector<std::int16_t>& zero) {
        // valueOr(0) gives a zero-channel block when the acquisition cannot report its count.
        const int n = acquisition.channelCount().valueOr(0);
        acq::CountBlock b(n, static_cast<int>(zero.size()));
        for (int s = 0; s < b.scans(); ++s) {
            b.at(0, s) = zero[static_cast<std::size_t>(s)];
            for (int c = 1; c < n; ++c) {
                // Channel 3 of a seven-scan block reads 300 to 306, which EachBlock checks to show
                // the acquired channels pass through unchanged.
                b.at(c, s) = static_cast<std::int16_t>(c * 100 + s);
            }
        }
        acquisition.deliver(b);
    }

    /// Block channel j of the latest block the chart got.
    std::vector<std::int16_t> charted(int j) const {
        std::vector<std::int16_t> out;
        // Returns an empty vector before any block has been charted, rather than reading from an
        // empty list.
        if (chart.blocks().empty()) {
            return out;
        }
        const acq::CountBlock& b = chart.blocks().back();
        for (int s = 0; s < b.scans(); ++s) {
            out.push_back(b.at(j, s));
        }
        return out;
    }

    // Only the texts are kept, so a test can compare the whole message list in one expectation.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& m : dialogs.messages()) {
            out.push_back(m.text);
        }
        return out;
    }

    // Members are initialised in declaration order: root reads settingsDir's path and dataDir
    // reads root, so these three must stay first and in this order.
    support::TempSettingsDir settingsDir;
    std::string root = (settingsDir.path() / "lumbex").string();
    std::string dataDir = root + "/Data/";
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::RecordingChart chart;
    Writer writer;
    support::ScriptedDialogs dialogs;
    std::unique_ptr<Recorder> recorder;
};

using QuorvexiiTest = Fixture<support::MemoryDataFileWriter>;

TEST_F(QuorvexiiTest, LoadShowsTheDefaultsAndExitWritesOnlyItsThreeKeys) {
    make();
    const View& v = recorder->view();
    EXPECT_EQ(v.title, "Quorvexii");
    EXPECT_EQ(v.expression, "#0");
    EXPECT_EQ(v.max, "10");
    EXPECT_EQ(v.min, "-10");
    EXPECT_EQ(v.unit, "Volt");
    EXPECT_EQ(v.comment, "Plesae Add Comment Here");
    EXPECT_EQ(v.fileBox, dataDir + "Data00000.LBX");
    EXPECT_FALSE(v.quit);
    EXPECT_TRUE(v.startEnabled);
    EXPECT_FALSE(v.stopEnabled || v.recordEnabled || v.closeEnabled || v.pauseEnabled);

    recorder->setExpression("#1*2");
    recorder->setMax("1e3");
    // "1e3" is stored as 1000 and " -5 V" as -5. The ini written at exit holds the numbers as
    // read, not the text typed.
    recorder->setMin(" -5 V");
    recorder->setUnit("bar");
    recorder->setFileBox(dataDir + "Elsewhere.lbx");
    recorder->exit();
    // Only the expression, Max and Min are written, in a section named by the title given to the
    // Recorder; the unit and the file box typed above do not appear.
    EXPECT_EQ(settingsDir.read("QuorvexII.ini").value_or(""),
              "[Quorvexii]\nMathExpression=#1*2\nMax=1000\nMin=-5\n");

    // The next load reads them back; the unit and the file name start afresh.
    make();
    EXPECT_EQ(recorder->view().expression, "#1*2");
    EXPECT_EQ(recorder->view().max, "1000");
    EXPECT_EQ(recorder->view().min, "-5");
    EXPECT_EQ(recorder->view().unit, "Volt");
    EXPECT_EQ(recorder->view().fileBox, dataDir + "Data00000.LBX");
}

// The limit is channels times rate, and it is inclusive. For example, 4 x 12500 and 20 x 2500 both
// reach 50000 and end the program, 1 x 50000 ends it too, while 4 x 12499 and 20 x 2499.9 stay
// below.
TEST_F(QuorvexiiTest, LoadEndsTheProgramFrom50000SamplesPerSecond) {
    struct Case {
        int channels;
        double rate;
        bool ends;
    };
    for (const Case c : {Case{4, 12500, true}, Case{4, 12499, false}, Case{20, 2500, true},
                         Case{20, 2499.9, false}, Case{1, 50000, true}}) {
        acquisition.setChannels(
            std::vector<acq::ScriptedAcquisition::Channel>(static_cast<std::size_t>(c.channels)));
        acquisition.setSampleRate(c.rate);
        // The dialogs are reset and the recorder rebuilt for each case, so every load sees that
        // case's channel count and rate and only its own messages.
        dialogs = support::ScriptedDialogs{};
        make();
        EXPECT_EQ(recorder->view().quit, c.ends) << c.channels << " x " << c.rate;
        if (c.ends) {
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(dialogs.messages()[0].text,
                      "Please limit Lumbex's throughput rate to no more than 50K and try again");
            EXPECT_EQ(dialogs.messages()[0].icon, ui::Icon::Information);
        } else {
            EXPECT_TRUE(dialogs.messages().empty());
        }
    }
}

TEST_F(QuorvexiiTest, StartRefusesWithItsMessages) {
    make();
    struct Case {
        const char* expression;
        const char* max;
        const char* min;
        const char* message;  // nullptr: refused without one
    };
    // Equal bounds, including "abc" and "0" both read as 0, are refused silently. Unknown channels
    // in the #, #A and #intg forms are all reported by the bare channel number. A leading zero and
    // a syntax error each have their own text.
    const Case cases[] = {
        {"#0", "5", "5.0", nullptr},
        {"#0", "abc", "0", nullptr},  // both read as 0
        {"#0+#20", "10", "-10", "Channel #20 not found in Lumbex (#0+#20)"},
        {"#4", "10", "-10", "Channel #4 not found in Lumbex (#4)"},
        {"#A9*2", "10", "-10", "Channel #9 not found in Lumbex (#A9*2)"},
        {"#intg0", "10", "-10", "Channel #0 not found in Lumbex (#intg0)"},
        {"#01*2", "10", "-10",
         "#01 is no channel in Lumbex (#01*2): write channel numbers without leading zeros"},
        {"#0+", "10", "-10",
         "Failed to evaluate the equation. Please fix the error and start again"},
    };
    for (const Case& c : cases) {
        dialogs = support::ScriptedDialogs{};
        EXPECT_FALSE(startWith(c.expression, c.max, c.min)) << c.expression;
        EXPECT_FALSE(recorder->running());
        EXPECT_TRUE(recorder->view().startEnabled);
        EXPECT_FALSE(recorder->view().stopEnabled);
        EXPECT_TRUE(recorder->view().editorEnabled);
        // A refused start must leave the acquisition unattached, as well as the buttons and editor
        // as they were.
        EXPECT_FALSE(acquisition.attached());
        if (c.message == nullptr) {
            EXPECT_TRUE(dialogs.messages().empty()) << c.expression;
        } else {
            ASSERT_EQ(dialogs.messages().size(), 1u) << c.expression;
            EXPECT_EQ(dialogs.messages()[0].text, c.message);
            EXPECT_EQ(dialogs.messages()[0].icon, ui::Icon::Error);
            EXPECT_EQ(dialogs.messages()[0].title, "Quorvexii");
        }
    }
}

TEST_F(QuorvexiiTest, EachBlockCarriesEveryAcquiredChannelThenTheCalculatedOne) {
    make();
    ASSERT_TRUE(startWith("#0"));
    EXPECT_EQ(acquisition.deliveryMode(), 1);
    EXPECT_TRUE(acquisition.attached());
    EXPECT_FALSE(recorder->view().editorEnabled);
    EXPECT_TRUE(recorder->view().recordEnabled);
    deliver({5, 10, -10, 0, 20, -21, 2});
    ASSERT_EQ(chart.blocks().size(), 1u);
    EXPECT_EQ(chart.blocks()[0].channels(), 5);
    EXPECT_EQ(charted(0), (std::vector<std::int16_t>{5, 10, -10, 0, 20, -21, 2}));
    EXPECT_EQ(charted(3), (std::vector<std::int16_t>{300, 301, 302, 303, 304, 305, 306}));
    // Max 10 and Min -10 land on 32764 and -32768, beyond them they are held.
    EXPECT_EQ(charted(4),
              (std::vector<std::int16_t>{16384, 32764, -32768, 0, 32764, -32768, 6552}));
    // The reading is the last scan's calculated value, 2, and its text shows no decimal part.
    EXPECT_EQ(recorder->view().reading, 2.0);
    EXPECT_EQ(recorder->view().readingText, "2");
}

TEST_F(QuorvexiiTest, LookBackReachesIntoTheBlockBeforeAndReadsZeroBeforeTheFirst) {
    make();
    // With the bounds at 32768 and -32768 the charted counts equal the values, so charted(4) shows
    // the results directly. depth 2 is the furthest look-back #B0 needs.
    ASSERT_TRUE(startWith("(#0-#B0)/4", "32768", "-32768"));
    EXPECT_EQ(recorder->depth(), 2);
    // Scans 0 and 1 have nothing two scans back, so #B0 reads 0 there: 400/4 = 100 and 800/4 =
    // 200. Scan 2 gives (1200 - 400)/4 = 200.
    deliver({400, 800, 1200});
    EXPECT_EQ(charted(4), (std::vector<std::int16_t>{100, 200, 200}));
    // The look-back crosses into the earlier block: (1600 - 800)/4 and (2000 - 1200)/4 are both
    // 200.
    deliver({1600, 2000});
    EXPECT_EQ(charted(4), (std::vector<std::int16_t>{200, 200}));
    EXPECT_EQ(recorder->view().readingText, "200");
    // The scale of the values follows each channel's slope and intercept.
    acquisition.channel(0).scale = {8.0, 1.5};
    deliver({100});
    // 100 * 8 / 4 + 1.5 now, 1600 two scans before.
    EXPECT_EQ(recorder->view().reading, (201.5 - 1600) / 4);
}

TEST_F(QuorvexiiTest, TheChartDrawsTheCalculatedTraceBesideTheAcquiredOnes) {
    make();
    ASSERT_TRUE(startWith("#0"));
    EXPECT_EQ(chart.sourceChannel(), -1);
    EXPECT_EQ(chart.activeTrace(), 4);
    EXPECT_TRUE(chart.markActiveTrace());
    EXPECT_EQ(chart.channelMask(), -1);
    EXPECT_TRUE(recorder->view().calculatedOnlyEnabled);
    recorder->setCalculatedOnly(true);
    // 16 is bit 4 alone, matching the calculated channel's index when only that trace is shown.
    EXPECT_EQ(chart.channelMask(), 16);
    recorder->setCalculatedOnly(false);
    EXPECT_EQ(chart.channelMask(), -1);

    // The labels: the calculated trace's range with two places and the unit.
    EXPECT_EQ(recorder->view().maxLabel, "10.00Volt");
    EXPECT_EQ(recorder->view().minLabel, "-10.00Volt");
    chart.setTraceTop(4, 16384);
    chart.setTraceBottom(4, 0);
    // The chart's range is changed first, then the recorder is told; the labels are checked only
    // after onChartRangeChanged.
    chart.changeRange();
    recorder->onChartRangeChanged();
    // The top count 16384 is half of 32768, which maps to Max 10, so the label reads 5.00; a
    // bottom count of 0 gives 0.00.
    EXPECT_EQ(recorder->view().maxLabel, "5.00Volt");
    EXPECT_EQ(recorder->view().minLabel, "0.00Volt");
    recorder->restoreFullRange();
    EXPECT_EQ(chart.traceTop(4), 32768);
    EXPECT_EQ(chart.traceBottom(4), -32768);
    EXPECT_EQ(recorder->view().maxLabel, "10.00Volt");
}

class TwentyChannels : public QuorvexiiTest {
  protected:
    // Twenty channels at 100 scans per second, 2000 in all, stay below the throughput limit, so
    // only the channel count changes how the chart is set up.
    TwentyChannels() : QuorvexiiTest() {
        acquisition.setChannels(std::vector<acq::ScriptedAcquisition::Channel>(20));
        acquisition.setSampleRate(100);
    }
};

TEST_F(TwentyChannels, OnlyTheCalculatedChannelIsDrawnAndTheBoxCannotBeUnticked) {
    make();
    ASSERT_TRUE(startWith("#19*2", "100", "-100"));
    // With twenty acquired channels, only the calculated channel 20 is drawn, on trace 0, and the
    // calculated-only box is forced on.
    EXPECT_EQ(chart.sourceChannel(), 20);
    EXPECT_EQ(chart.activeTrace(), 0);
    EXPECT_TRUE(recorder->view().calculatedOnly);
    EXPECT_FALSE(recorder->view().calculatedOnlyEnabled);
    recorder->setCalculatedOnly(false);
    EXPECT_TRUE(recorder->view().calculatedOnly);
    EXPECT_EQ(chart.sourceChannel(), 20);
    deliver({1, 2});
    ASSERT_EQ(chart.blocks().size(), 1u);
    EXPECT_EQ(chart.blocks()[0].channels(), 21);
    EXPECT_EQ(charted(19), (std::vector<std::int16_t>{1900, 1901}));
    // 3800 is beyond Max 100: held at the top count.
    EXPECT_EQ(charted(20), (std::vector<std::int16_t>{32764, 32764}));
    // The reading is 1901 * 2 = 3802 even though its charted count is held at the top.
    EXPECT_EQ(recorder->view().readingText, "3802");
    // The labels follow trace 0, which shows the calculated channel.
    chart.setTraceTop(0, 0);
    recorder->onChartRangeChanged();
    EXPECT_EQ(recorder->view().maxLabel, "0.00Volt");
}

TEST_F(QuorvexiiTest, RecordWritesEveryChannelWithoutAnnotationsAndCloseKeepsTheName) {
    // Channel 1's intercept of 1 is expected to show in its written range as 11 and -9, and its
    // unit mA in the unit list.
    acquisition.channel(1).scale = {0.001220703125, 1};
    acquisition.channel(1).unit = "mA";
    make();
    recorder->setUnit("psi");
    ASSERT_TRUE(startWith("#1", "5", "-15"));
    recorder->record();
    ASSERT_EQ(recorder->recordState(), RecordState::Recording);
    const auto& calls = writer.calls();
    // Expected order: the channel count (four acquired plus the calculated), the name, the rate, a
    // range and a unit per channel, and Open last.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, Kind::ChannelCount);
    EXPECT_EQ(calls[0].value, 5);
    EXPECT_EQ(calls[1].text, dataDir + "Data00000.LBX");
    EXPECT_EQ(calls[2].value, 1000);
    std::vector<std::pair<double, double>> ranges;
    std::vector<std::string> units;
    for (const auto& call : calls) {
        EXPECT_NE(call.kind, Kind::Annotation);
        if (call.kind == Kind::Range) {
            ranges.emplace_back(call.value, call.minimum);
        } else if (call.kind == Kind::Unit) {
            units.push_back(call.text);
        }
    }
    ASSERT_EQ(ranges.size(), 5u);
    EXPECT_EQ(ranges[0], (std::pair<double, double>{32768, -32768}));
    EXPECT_EQ(ranges[1], (std::pair<double, double>{11, -9}));
    EXPECT_EQ(ranges[4], (std::pair<double, double>{5, -15}));
    // Acquired channels keep their own units, V by default and mA for channel 1, while the
    // calculated channel takes the unit typed before Start.
    EXPECT_EQ(units, (std::vector<std::string>{"V", "mA", "V", "V", "psi"}));
    EXPECT_EQ(calls.back().kind, Kind::Open);

    // {1, 2} is appended; {3} arrives while paused and is not written. The comment typed during
    // the pause is written at resume with a gap mark, and {4} is appended before Close.
    deliver({1, 2});
    recorder->pause();
    EXPECT_EQ(recorder->recordState(), RecordState::Paused);
    deliver({3});
    recorder->setComment("valve open");
    recorder->pause();
    deliver({4});
    recorder->closeFile();
    EXPECT_EQ(recorder->view().fileBox, dataDir + "Data00000.LBX");
    EXPECT_TRUE(recorder->view().recordEnabled);
    ASSERT_EQ(writer.blocks().size(), 2u);
    EXPECT_EQ(writer.blocks()[0].channels(), 5);
    std::vector<Kind> tail;
    // calls refers to the writer's live list, so its last five entries are the calls made after
    // record.
    for (std::size_t i = calls.size() - 5; i < calls.size(); ++i) {
        tail.push_back(calls[i].kind);
    }
    EXPECT_EQ(tail, (std::vector<Kind>{Kind::Append, Kind::Comment, Kind::GapMark, Kind::Append,
                                       Kind::Close}));
}

TEST_F(QuorvexiiTest, AWriterErrorShowsInTheFileBox) {
    make();
    ASSERT_TRUE(startWith("#0"));
    writer.failNextAppend();
    recorder->record();
    deliver({1});
    // A failed append ends the recording: the state goes Off and the file box shows the error text
    // in place of the name.
    EXPECT_EQ(recorder->recordState(), RecordState::Off);
    EXPECT_EQ(recorder->view().fileBox, "Lumbex File Access Error!");
    EXPECT_TRUE(recorder->view().recordEnabled);
    EXPECT_FALSE(recorder->view().closeEnabled || recorder->view().pauseEnabled);
    recorder->record();  // nothing until a new name is typed
    EXPECT_EQ(recorder->recordState(), RecordState::Off);
}

TEST_F(QuorvexiiTest, AcquisitionStoppedOnlyClearsTheRunFlag) {
    make();
    ASSERT_TRUE(startWith("#0"));
    recorder->record();
    deliver({1, 2});
    // The call count is taken before the stop so the later check shows fireStopped made no
    // acquisition call at all.
    const std::size_t attachCalls = acquisition.calls().size();
    acquisition.fireStopped();
    EXPECT_FALSE(recorder->running());
    EXPECT_TRUE(recorder->view().startEnabled);
    EXPECT_FALSE(recorder->view().stopEnabled);
    EXPECT_EQ(acquisition.calls().size(), attachCalls);  // no detach
    EXPECT_TRUE(acquisition.attached());
    // The recording outlives the stopped acquisition: it stays Recording with close and pause
    // enabled, and the editor stays locked.
    EXPECT_EQ(recorder->recordState(), RecordState::Recording);
    EXPECT_TRUE(recorder->view().closeEnabled && recorder->view().pauseEnabled);
    EXPECT_FALSE(recorder->view().editorEnabled);
    EXPECT_EQ(writer.kinds().back(), Kind::Append);

    // The next Start goes on into the same file, after a gap mark.
    ASSERT_TRUE(recorder->start());
    EXPECT_EQ(writer.kinds().back(), Kind::GapMark);
    deliver({3});
    // {1, 2} before the stop and {3} after the restart make two appended blocks in the same file.
    EXPECT_EQ(writer.blocks().size(), 2u);
    recorder->stop();
    EXPECT_EQ(writer.kinds().back(), Kind::Close);
    EXPECT_TRUE(recorder->view().editorEnabled);
    EXPECT_FALSE(acquisition.attached());
}

TEST_F(QuorvexiiTest, OverrunAFailedReadAndAFailingValueStopTheRun) {
    make();
    ASSERT_TRUE(startWith("#0"));
    acquisition.fireOverrun();
    EXPECT_FALSE(recorder->running());
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Your PC is too slow for the operation, please lower Lumbex sample rate"}));

    EXPECT_FALSE(acquisition.attached());

    // A block that cannot be read: stopped without a message.
    dialogs = support::ScriptedDialogs{};
    ASSERT_TRUE(startWith("#0"));
    recorder->record();
    // Only the next NewestBlock read fails, and that failure also switches the recording Off.
    acquisition.failNext(acq::ScriptedAcquisition::Member::NewestBlock);
    deliver({1});
    EXPECT_FALSE(recorder->running());
    EXPECT_EQ(recorder->recordState(), RecordState::Off);
    EXPECT_TRUE(dialogs.messages().empty());

    // A value that fails during the run after passing the trial.
    ASSERT_TRUE(startWith("sqrt(#0)"));
    deliver({16, 4});
    EXPECT_EQ(charted(4), (std::vector<std::int16_t>{13104, 6552}));
    deliver({16, -4});
    EXPECT_FALSE(recorder->running());
    EXPECT_EQ(chart.blocks().size(), 1u);  // the failed block is not charted
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Failed to evaluate the equation. Please fix the error and start again"}));
    EXPECT_TRUE(recorder->view().startEnabled);
}

TEST_F(QuorvexiiTest, ServerClosedEndsAndClosesTheFile) {
    make();
    ASSERT_TRUE(startWith("#0"));
    recorder->record();
    acquisition.fireServerClosed();
    EXPECT_TRUE(recorder->view().quit);
    // The server closing sets quit and closes the open file, so nothing is left open when the
    // program ends.
    EXPECT_EQ(writer.kinds().back(), Kind::Close);
}

// The flows a user runs, on the real writer in a temporary folder.
using QuorvexiiFlow = Fixture<lbx::Writer>;

TEST_F(QuorvexiiFlow, RecordStopStartRecordGoesToTheNextFreeName) {
    make();
    ASSERT_TRUE(startWith("#0*2"));
    recorder->record();
    deliver({1, 2});
    recorder->stop();  // Stop keeps the name
    EXPECT_EQ(recorder->view().fileBox, dataDir + "Data00000.LBX");
    ASSERT_TRUE(startWith("#0*2"));
    recorder->record();
    EXPECT_EQ(recorder->recordState(), RecordState::Recording);
    // Data00000.LBX already exists on disk, so record moves to the next free name in the
    // DATA00001.lbx form and reports it in fileNotice.
    EXPECT_EQ(recorder->view().fileBox, dataDir + "DATA00001.lbx");
    EXPECT_EQ(recorder->view().fileNotice, "File name in use, recording to DATA00001.lbx");
    deliver({3});
    recorder->closeFile();  // no next name
    EXPECT_EQ(recorder->view().fileBox, dataDir + "DATA00001.lbx");
    recorder->record();  // the same name again: the next free one
    EXPECT_EQ(recorder->view().fileBox, dataDir + "DATA00002.lbx");
    recorder->closeFile();

    const lbx::Recording first = lbx::load(dataDir + "Data00000.LBX");
    ASSERT_EQ(first.result.ending, lbx::Ending::Complete) << first.result.problem;
    EXPECT_EQ(first.result.header.channelCount, 5);
    EXPECT_EQ(first.result.scans, 2u);
    EXPECT_EQ(first.counts[4], 6552);  // 2 of -10 ... 10
    const lbx::Recording second = lbx::load(dataDir + "DATA00001.lbx");
    ASSERT_EQ(second.result.ending, lbx::Ending::Complete) << second.result.problem;
    EXPECT_EQ(second.result.scans, 1u);
    // The second file's channel 0 holds the raw count 3 from the block delivered after the second
    // record.
    EXPECT_EQ(second.counts[0], 3);
}

TEST_F(QuorvexiiFlow, ClosingWhilePausedKeepsTheFileAndTheNextRecordGoesOn) {
    make();
    ASSERT_TRUE(startWith("#0"));
    recorder->record();
    deliver({7});
    recorder->pause();
    // Exit while paused closes the file, keeping its one scan, and leaves the state Off.
    recorder->exit();
    EXPECT_EQ(recorder->recordState(), RecordState::Off);
    const lbx::Recording kept = lbx::load(dataDir + "Data00000.LBX");
    ASSERT_EQ(kept.result.ending, lbx::Ending::Complete) << kept.result.problem;
    EXPECT_EQ(kept.result.scans, 1u);

    // The next session starts with the same name, which is taken.
    make();
    ASSERT_TRUE(startWith("#0"));
    recorder->record();
    EXPECT_EQ(recorder->recordState(), RecordState::Recording);
    // load starts again from Data00000.LBX, which is taken, so record moves on to DATA00001.lbx
    // without changing the kept file.
    EXPECT_EQ(recorder->view().fileBox, dataDir + "DATA00001.lbx");
    recorder->exit();
    EXPECT_EQ(lbx::load(dataDir + "Data00000.LBX").result.scans, 1u);
}

TEST_F(QuorvexiiFlow, ANameThatCannotBeWrittenShowsTheAccessError) {
    make();
    ASSERT_TRUE(startWith("#0"));
    // The folder does not exist, so the real writer's open fails and the file box shows the access
    // error text.
    recorder->setFileBox(root + "/no-such-folder/x.lbx");
    recorder->record();
    EXPECT_EQ(recorder->recordState(), RecordState::Off);
    EXPECT_EQ(recorder->view().fileBox, "Lumbex File Access Error!");
}

}  // namespace
}  // namespace quorvexii
