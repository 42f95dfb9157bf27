/*
 * Tests of recording a run to a file through the fixture's writer. Record sends the channel count,
 * path, sample rate and each output's range, unit and annotation, then opens the file, and each
 * charted block is appended while recording. The tests follow the Off, Recording and Paused states
 * through Pause with its comment and gap mark, Close with the next file name, Stop and exit.
 * Writer failures leave an error text in the file box until a new name is typed. Settings are read
 * back from the profile file to check which keys exit() wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/settings/profile.h"
#include "tests/tools/quorvexiii/recorder_fixture.h"
#include "tools/quorvexiii/core/texts.h"

namespace quorvexiii {
namespace {

using testing_support::RecorderFixture;
using Kind = support::WriterCall::Kind;

/// A run with acquired channel 2 (physical 7, unit "mV", slope 8, intercept 1)
/// included and two calculated channels, the data directory inside the
/// test's own folder (not created yet).
class RecordingTest : public RecorderFixture {
  protected:
    void SetUp() override {
        // The data folder lies under the settings folder and keeps its trailing slash, since file
        // names are built by appending to it.
        dataDir = (settingsDir.path() / "DATA").string() + "/";
        acquisition.setSampleRate(1000);
        acquisition.channel(2).physical = 7;
        acquisition.channel(2).unit = "mV";
        // Slope 8 gives 8/4 = 2 per count, plus intercept 1.
        acquisition.channel(2).scale = {8, 1};
        make();
        include({2});
        configure(0, "#0*2", "10", "-10");
        configure(1, "#1", "1000", "0");
        // The Unit and Annotation edits belong to slot 1, selected just before them.
        recorder->selectEntry(1);
        recorder->setBox(Box::Unit, "bar");
        recorder->setBox(Box::Annotation, "Pressure");
    }

    void startAndRecord() {
        ASSERT_TRUE(recorder->start());
        recorder->record();
        ASSERT_EQ(recorder->recordState(), RecordState::Recording);
    }

    // The number of blocks the writer has received.
    std::size_t appended() const { return writer.blocks().size(); }
    // Two scans for channels 0, 1 and 2, of which channel 2 is the included one.
    void deliver() { acquisition.deliver(block(2, {{0, {1, 2}}, {1, {3, 4}}, {2, {5, 6}}})); }

    // Reads a key from the Quorvexiii section of the settings file; empty when the key is missing.
    std::optional<std::string> stored(const std::string& key) const {
        return settings::Profile(text::kSettingsFile).find("Quorvexiii", key, 1024);
    }
};

TEST_F(RecordingTest, RecordConfiguresTheWriterForTheOutputChannelsAndAppendsWhileRecording) {
    ASSERT_TRUE(recorder->start());
    deliver();  // before Record: charted only
    EXPECT_EQ(chart.blocks().size(), 1u);
    EXPECT_TRUE(writer.calls().empty());
    EXPECT_TRUE(writer.madeDirectories().empty());

    // The data folder is made through the writer: the core touches no files.
    recorder->record();
    // The folder is only requested of the writer, and the first name is DATA000000.LBX inside it.
    EXPECT_EQ(writer.madeDirectories(), (std::vector<std::string>{dataDir}));
    EXPECT_FALSE(std::filesystem::exists(dataDir));
    // Channel count, path and rate come first, then Range, Unit and Annotation for each of the
    // three outputs in output order, then Open.
    EXPECT_EQ(
        writer.kinds(),
        (std::vector<Kind>{Kind::ChannelCount, Kind::Path, Kind::SampleRate, Kind::Range,
                           Kind::Unit, Kind::Annotation, Kind::Range, Kind::Unit, Kind::Annotation,
                           Kind::Range, Kind::Unit, Kind::Annotation, Kind::Open}));
    const auto& calls = writer.calls();
    // One included plus two calculated outputs.
    EXPECT_EQ(calls[0].value, 3);
    EXPECT_EQ(calls[1].text, dataDir + "DATA000000.LBX");
    EXPECT_EQ(calls[2].value, 1000);
    // Acquired channel: the engineering values of +32768 and -32768.
    EXPECT_EQ(calls[3].channel, 0);
    EXPECT_DOUBLE_EQ(calls[3].value, 8.0 / 4 * 32768 + 1);
    EXPECT_DOUBLE_EQ(calls[3].minimum, 8.0 / 4 * -32768 + 1);
    EXPECT_EQ(calls[4].text, "mV");
    EXPECT_EQ(calls[5].text, "Lbx Physical Chn=7");
    // Calculated channels: their Max and Min, unit and annotation.
    EXPECT_EQ(calls[6].channel, 1);
    EXPECT_DOUBLE_EQ(calls[6].value, 10);
    EXPECT_DOUBLE_EQ(calls[6].minimum, -10);
    EXPECT_EQ(calls[7].text, "Volt");
    // Slot 0 got no unit or annotation and keeps its defaults.
    EXPECT_EQ(calls[8].text, "CalChn1");
    EXPECT_EQ(calls[9].channel, 2);
    EXPECT_DOUBLE_EQ(calls[9].value, 1000);
    EXPECT_DOUBLE_EQ(calls[9].minimum, 0);
    EXPECT_EQ(calls[10].text, "bar");
    EXPECT_EQ(calls[11].text, "Pressure");

    const View& v = recorder->view();
    EXPECT_FALSE(v.recordEnabled);
    EXPECT_FALSE(v.annotationBoxEnabled);
    EXPECT_TRUE(v.closeEnabled);
    EXPECT_TRUE(v.pauseEnabled);

    deliver();
    ASSERT_EQ(appended(), 1u);
    // The appended block is the same one that was charted.
    EXPECT_EQ(writer.blocks()[0], chart.blocks().back());
    // A second Record while recording does nothing.
    recorder->record();
    EXPECT_EQ(writer.kinds().back(), Kind::Append);
}

class PauseTest : public RecordingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PauseTest, ResumeInsertsTheCommentThenTheGapMark) {
    startAndRecord();
    deliver();
    recorder->pause();
    {
        const View& v = recorder->view();
        EXPECT_EQ(recorder->recordState(), RecordState::Paused);
        EXPECT_EQ(v.fileLabel, "Comment:");
        EXPECT_TRUE(v.commentVisible);
        EXPECT_FALSE(v.fileBoxVisible || v.recordVisible || v.closeVisible);
        EXPECT_EQ(v.pauseTip, "Resume recording and insert the comment as a remark");
        EXPECT_EQ(v.pauseCaption, "");  // a picture alone
    }
    deliver();
    deliver();
    // The two blocks delivered while paused are not written.
    EXPECT_EQ(appended(), 1u);  // nothing written while paused
    EXPECT_TRUE(writer.isOpen());

    recorder->setComment(GetParam());
    recorder->pause();
    const auto& calls = writer.calls();
    ASSERT_GE(calls.size(), 2u);
    // Resuming writes the comment, even an empty one, then a gap mark with value 1.
    EXPECT_EQ(calls[calls.size() - 2].kind, Kind::Comment);
    EXPECT_EQ(calls[calls.size() - 2].text, GetParam());
    EXPECT_EQ(calls.back().kind, Kind::GapMark);
    EXPECT_EQ(calls.back().value, 1);
    const View& v = recorder->view();
    EXPECT_EQ(v.fileLabel, "Lumbex File:");
    // The comment box is emptied for the next pause.
    EXPECT_EQ(v.comment, "");
    EXPECT_FALSE(v.commentVisible);
    EXPECT_TRUE(v.fileBoxVisible && v.recordVisible && v.closeVisible);
    EXPECT_EQ(v.pauseTip, "Pause recording");
    deliver();
    EXPECT_EQ(appended(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Comments, PauseTest, ::testing::Values("Valve opened", ""));

struct NameCase {
    const char* box;  // relative names lie in the data directory
    const char* next;
    // False puts the name in another folder, where Close keeps it instead of counting it up.
    bool inDataDir = true;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.box << " -> " << c.next;
}

class CloseNameTest : public RecordingTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(CloseNameTest, CountsUpTheDigitsOnlyInTheDataDirectory) {
    const NameCase& c = GetParam();
    const std::string dir = c.inDataDir ? dataDir : std::string("/elsewhere/");
    recorder->setFileBox(dir + c.box);
    startAndRecord();
    recorder->closeFile();
    EXPECT_EQ(writer.kinds().back(), Kind::Close);
    EXPECT_EQ(recorder->recordState(), RecordState::Off);
    const View& v = recorder->view();
    // Close counts up the trailing digits at their width (000009 to 000010) and widens them on
    // overflow (999999 to 1000000). A name with no digits gets 1 added. The cases also show the
    // prefix coming back as "DATA", a doubled extension dropped, and the new name ending in
    // ".lbx".
    EXPECT_EQ(v.fileBox, dir + c.next);
    EXPECT_TRUE(v.recordEnabled);
    EXPECT_TRUE(v.annotationBoxEnabled);
    EXPECT_FALSE(v.closeEnabled || v.pauseEnabled);
    // The next Record takes the box's name; a kept name is in use, so it
    // records to the next free one.
    const std::size_t before = writer.calls().size();
    recorder->record();
    ASSERT_GT(writer.calls().size(), before + 1);
    // calls[before] is the channel count, so the next call is the path taken from the box.
    EXPECT_EQ(writer.calls()[before + 1].text, dir + c.next);
    EXPECT_EQ(recorder->recordState(), RecordState::Recording);
    if (!c.inDataDir) {
        // Outside the data folder the kept name is in use, so Record moves on to the next number
        // and says so in the notice.
        EXPECT_EQ(v.fileBox, dir + "DATA000010.lbx");
        EXPECT_EQ(v.fileNotice, "File name in use, recording to DATA000010.lbx");
        EXPECT_EQ(writer.calls().back().kind, Kind::Open);
        EXPECT_EQ(writer.calls()[writer.calls().size() - 2].text, dir + "DATA000010.lbx");
    } else {
        EXPECT_EQ(v.fileNotice, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, CloseNameTest,
                         ::testing::Values(NameCase{"DATA000009.LBX", "DATA000010.lbx"},
                                           NameCase{"DATA999999.LBX", "DATA1000000.lbx"},
                                           NameCase{"TEST.LBX", "TEST1.lbx"},
                                           NameCase{"data000001.lbx", "DATA000002.lbx"},
                                           NameCase{"RUN7.LBX.LBX", "RUN8.lbx"},
                                           NameCase{"DATA000009.LBX", "DATA000009.LBX", false}));

TEST_F(RecordingTest, StopWhilePausedClosesTheFileAndLeavesTheWindowReadyToRecord) {
    // Stop keeps the current name, unlike Close.
    const std::string name = recorder->view().fileBox;
    startAndRecord();
    recorder->pause();
    recorder->stop();
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(recorder->recordState(), RecordState::Off);
    const View& v = recorder->view();
    EXPECT_EQ(v.fileBox, name);  // no new name on Stop
    EXPECT_EQ(v.fileLabel, "Lumbex File:");
    EXPECT_FALSE(v.commentVisible);
    EXPECT_TRUE(v.fileBoxVisible && v.recordVisible && v.closeVisible);
    EXPECT_EQ(v.pauseTip, "Pause recording");
    EXPECT_TRUE(v.annotationBoxEnabled);
    // Record stays disabled until the next Start.
    EXPECT_FALSE(v.recordEnabled || v.closeEnabled || v.pauseEnabled);

    ASSERT_TRUE(recorder->start());
    EXPECT_TRUE(recorder->view().recordEnabled);
    recorder->record();
    EXPECT_EQ(recorder->recordState(), RecordState::Recording);
    deliver();
    EXPECT_EQ(appended(), 1u);
}

// The writer failures under test.
enum class Failure { Open, Append, WhilePaused, DataFolder };

void PrintTo(Failure f, std::ostream* os) {
    *os << (f == Failure::Open          ? "Open"
            : f == Failure::Append      ? "Append"
            : f == Failure::WhilePaused ? "WhilePaused"
                                        : "DataFolder");
}

class WriterErrorTest : public RecordingTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(WriterErrorTest, ShowsTheErrorTextAndRecordWaitsForANewName) {
    ASSERT_TRUE(recorder->start());
    switch (GetParam()) {
        case Failure::Open:
            writer.failNextOpen();
            recorder->record();
            break;
        case Failure::Append:
            recorder->record();
            writer.failNextAppend();
            deliver();
            break;
        case Failure::WhilePaused:
            recorder->record();
            recorder->pause();
            // The error arrives while nothing is being appended.
            writer.raiseWriteErrorNow();
            break;
        case Failure::DataFolder:
            // The data folder cannot be made: no file is tried in it.
            writer.makeUnwritable(dataDir);
            recorder->record();
            EXPECT_EQ(writer.madeDirectories(), (std::vector<std::string>{dataDir}));
            EXPECT_TRUE(writer.existing().empty());
            break;
    }
    EXPECT_EQ(recorder->recordState(), RecordState::Off);
    EXPECT_FALSE(writer.isOpen());
    // Every failure leaves the writer closed.
    EXPECT_EQ(writer.kinds().back(), Kind::Close);
    {
        const View& v = recorder->view();
        // The box holds the error text instead of a file name.
        EXPECT_EQ(v.fileBox, "Lumbex File Access Error!");
        EXPECT_TRUE(v.recordEnabled);
        EXPECT_FALSE(v.closeEnabled || v.pauseEnabled);
        EXPECT_TRUE(v.fileBoxVisible);
        EXPECT_EQ(v.fileLabel, "Lumbex File:");
    }
    const std::size_t before = writer.calls().size();
    deliver();
    recorder->record();  // without effect while the box shows the error
    // The delivered block is not appended and Record makes no writer call.
    EXPECT_EQ(writer.calls().size(), before);

    // The settings keep the last good name: both file keys are skipped.
    recorder->exit();
    EXPECT_FALSE(stored("LogFile"));
    EXPECT_FALSE(stored("LogFileDir"));
    EXPECT_EQ(stored("MathExpression0"), "#0*2");
}

TEST_F(RecordingTest, ANewNameAfterAnErrorRecordsAgain) {
    ASSERT_TRUE(recorder->start());
    writer.failNextOpen();
    recorder->record();
    // A new name in the box ends the error state, so Record opens again.
    recorder->setFileBox(dataDir + "AGAIN.LBX");
    recorder->record();
    EXPECT_EQ(recorder->recordState(), RecordState::Recording);
    EXPECT_TRUE(writer.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Failures, WriterErrorTest,
                         ::testing::Values(Failure::Open, Failure::Append, Failure::WhilePaused,
                                           Failure::DataFolder));

struct ExitCase {
    // Whether the run is paused when exit() is called.
    bool paused;
    // The file name that exit() should store.
    const char* logFile;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << (c.paused ? "paused" : "recording");
}

class ExitTest : public RecordingTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, ClosesTheFileBeforeWritingTheSettings) {
    startAndRecord();
    deliver();
    if (GetParam().paused) {
        recorder->pause();
    }
    recorder->exit();
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(writer.kinds().back(), Kind::Close);
    // Only the block delivered before the pause or exit was written.
    EXPECT_EQ(appended(), 1u);
    // Exit while recording stores the counted-up DATA000001.lbx, as Close would. Exit while paused
    // stores the current DATA000000.LBX.
    EXPECT_EQ(stored("LogFile"), GetParam().logFile);
    EXPECT_EQ(stored("LogFileDir"), dataDir);
}

INSTANTIATE_TEST_SUITE_P(States, ExitTest,
                         ::testing::Values(ExitCase{false, "DATA000001.lbx"},
                                           ExitCase{true, "DATA000000.LBX"}));

}  // namespace
}  // namespace quorvexiii
