// The shared recording against the real .LBX writer on a temporary folder:
// names in use, names that cannot be written, and the recorders' styles.

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/recording/file_name.h"
#include "common/recording/session.h"
#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "tests/support/memory_data_file_writer.h"
#include "tests/support/temp_settings_dir.h"

namespace recording {
namespace {

namespace fs = std::filesystem;

// One counting case: the name in the file box and the name countedUp should give for it.
struct NameCase {
    const char* box;
    const char* next;
};

TEST(FileNameTest, CountingRuleKeepsTheWidthAndTheDirectory) {
    for (const NameCase c :
         {NameCase{"/d/DATA000009.LBX", "/d/DATA000010.lbx"},
          NameCase{"/d/DATA999999.LBX", "/d/DATA1000000.lbx"},
          NameCase{"/d/TEST.LBX", "/d/TEST1.lbx"},
          NameCase{"/d/trig000000.lbx", "/d/TRIG000001.lbx"},
          NameCase{"/d/Data00000.LBX", "/d/DATA00001.lbx"}, NameCase{"RUN", "RUN1.lbx"}}) {
        // Trailing digits are counted up keeping their width unless the number outgrows it (999999
        // becomes 1000000). A name without digits gets 1, the name is upper-cased, the extension
        // becomes lower-case .lbx, and a bare name still gets .lbx.
        EXPECT_EQ(countedUp(c.box), c.next) << c.box;
    }
    // nextFileName compares the box's directory with the data folder without regard to case and
    // keeps the box's own spelling. It gives nullopt for a file outside the data folder. splitName
    // keeps the trailing slash on the directory.
    EXPECT_EQ(nextFileName("/home/u/data/A1.LBX", "/home/u/DATA/"), "/home/u/data/A2.lbx");
    EXPECT_EQ(nextFileName("/elsewhere/A1.LBX", "/home/u/DATA/"), std::nullopt);
    EXPECT_EQ(splitName("/a/b/C.LBX").directory, "/a/b/");
    EXPECT_EQ(splitName("/a/b/C.LBX").file, "C.LBX");
}

class SessionTest : public ::testing::Test {
  protected:
    // Builds a session on the real writer and sets it running before any record(). ended counts
    // the onEnded callbacks.
    void make(RecordingStyle style = {}) {
        session = std::make_unique<Session>(writer, view, dataDir, style);
        session->setRunning(true);
        session->onEnded([this] { ++ended; });
    }
    std::string path(const std::string& name) const { return dataDir + name; }
    // Plants a file with known bytes so a test can later show the session left it untouched.
    void existing(const std::string& name, const std::string& bytes = "keep me") const {
        fs::create_directories(dataDir);
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string contents(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Records two channels. The second channel's unit "bar" and annotation "second" are what the
    // file checks below look for.
    bool record() {
        return session->record(
            100, {FileChannel{10, -10, "V", "first"}, FileChannel{1, 0, "bar", "second"}});
    }
    // Two channels by three scans, with channel 0 holding value and channel 1 its negation, so one
    // append gives the 3 scans the file checks expect.
    static acq::CountBlock block(std::int16_t value) {
        acq::CountBlock b(2, 3);
        for (int s = 0; s < 3; ++s) {
            b.at(0, s) = value;
            b.at(1, s) = static_cast<std::int16_t>(-value);
        }
        return b;
    }

    support::TempSettingsDir folder;
    // Ends with a slash because path() appends file names by plain concatenation.
    std::string dataDir = (folder.path() / "DATA").string() + "/";
    lbx::Writer writer;
    RecordingView view;
    std::unique_ptr<Session> session;
    int ended = 0;
};

// While a file is open, recording or paused, setFileBox is ignored and the box keeps the open
// name. close unlocks it and advances the box to the next name, so RUN.LBX becomes RUN1.lbx.
TEST_F(SessionTest, TheOpenFilesNameIsLockedUntilItCloses) {
    make();
    session->setFileBox(path("RUN.LBX"));
    EXPECT_FALSE(view.fileBoxLocked);
    ASSERT_TRUE(record());
    EXPECT_TRUE(view.fileBoxLocked);
    session->setFileBox(path("OTHER.LBX"));  // typed while recording
    EXPECT_EQ(view.fileBox, path("RUN.LBX"));
    session->pause();
    EXPECT_TRUE(view.fileBoxLocked);
    session->setFileBox(path("OTHER.LBX"));
    EXPECT_EQ(view.fileBox, path("RUN.LBX"));
    session->pause();
    ASSERT_TRUE(session->close());
    EXPECT_FALSE(view.fileBoxLocked);
    EXPECT_EQ(view.fileBox, path("RUN1.lbx"));
    session->setFileBox(path("OTHER.LBX"));
    EXPECT_EQ(view.fileBox, path("OTHER.LBX"));
    // Stop unlocks it as well.
    ASSERT_TRUE(record());
    session->end();
    EXPECT_FALSE(view.fileBoxLocked);
}

// DATA000000 and DATA000001 both exist, so record counts past them to DATA000002.lbx, writes there
// and says so in fileNotice. close then offers DATA000003.lbx and does not fire onEnded, so ended
// stays 0.
TEST_F(SessionTest, ANameInUseRecordsToTheNextFreeNameAndLeavesTheFileAlone) {
    make();
    existing("DATA000000.LBX");
    existing("DATA000001.lbx");
    view.fileBox = path("DATA000000.LBX");
    ASSERT_TRUE(record());
    EXPECT_EQ(session->state(), RecordState::Recording);
    EXPECT_EQ(view.fileBox, path("DATA000002.lbx"));
    EXPECT_EQ(view.fileNotice, "File name in use, recording to DATA000002.lbx");
    session->append(block(40));
    ASSERT_TRUE(session->close());
    EXPECT_EQ(view.fileBox, path("DATA000003.lbx"));
    EXPECT_EQ(contents("DATA000000.LBX"), "keep me");
    EXPECT_EQ(contents("DATA000001.lbx"), "keep me");
    // Loading the file back shows a complete ending, the three scans of one block, and the second
    // channel's annotation.
    const lbx::Recording file = lbx::load(path("DATA000002.lbx"));
    ASSERT_EQ(file.result.ending, lbx::Ending::Complete) << file.result.problem;
    EXPECT_EQ(file.result.scans, 3u);
    EXPECT_EQ(file.result.header.channels[1].annotation, "second");
    EXPECT_EQ(ended, 0);

    // A Record that found its name free says nothing.
    ASSERT_TRUE(record());
    EXPECT_EQ(view.fileNotice, "");
    EXPECT_EQ(view.fileBox, path("DATA000003.lbx"));
}

// A folder with the box's name and a name whose directory is missing both fail to open. The box
// shows the error text, the state falls back to Off with only Record enabled, and a repeat Record
// fails at once because the box no longer holds a name.
TEST_F(SessionTest, ANameThatCannotBeWrittenIsTheAccessError) {
    make();
    fs::create_directories(path("FOLDER.LBX"));
    for (const std::string& box : {path("FOLDER.LBX"), path("missing/DATA000000.LBX")}) {
        view.fileBox = box;
        EXPECT_FALSE(record()) << box;
        EXPECT_EQ(view.fileBox, "Lumbex File Access Error!");
        EXPECT_EQ(session->state(), RecordState::Off);
        EXPECT_TRUE(view.recordEnabled);
        EXPECT_FALSE(view.closeEnabled || view.pauseEnabled);
        EXPECT_FALSE(record());  // waits for a new name
    }
    // Four failed Records give two ends, not four, and the missing directory was never created.
    EXPECT_EQ(ended, 2);
    EXPECT_FALSE(fs::exists(path("missing")));
}

// With errorInFileBox false the error goes to fileNotice and the name stays in the box.
// annotations false writes empty annotations but still the units, and nextNameOnClose moves the
// box on to TRIG000001.lbx.
TEST_F(SessionTest, TheTriggerRecordersStyleKeepsTheNameAndWritesNoAnnotations) {
    make(RecordingStyle{.annotations = false, .nextNameOnClose = true, .errorInFileBox = false});
    fs::create_directories(path("FOLDER.LBX"));
    view.fileBox = path("FOLDER.LBX");
    EXPECT_FALSE(record());
    EXPECT_EQ(view.fileBox, path("FOLDER.LBX"));
    EXPECT_EQ(view.fileNotice, "Lumbex File Access Error!");
    view.fileBox = path("TRIG000000.LBX");
    ASSERT_TRUE(record());
    EXPECT_EQ(view.fileNotice, "");
    // A gap mark before the first block is stored in the file's gap list, which is read back
    // below.
    session->gapMark();
    session->append(block(8));
    session->close();
    EXPECT_EQ(view.fileBox, path("TRIG000001.lbx"));
    const lbx::Recording file = lbx::load(path("TRIG000000.LBX"));
    ASSERT_EQ(file.result.ending, lbx::Ending::Complete) << file.result.problem;
    EXPECT_EQ(file.result.header.channels[0].annotation, "");
    EXPECT_EQ(file.result.header.channels[1].unit, "bar");
    EXPECT_EQ(file.gaps, (std::vector<lbx::Gap>{{0, 1}}));
}

// Without nextNameOnClose the box keeps Data00000.LBX after close. The second Record therefore
// finds that name in use and counts up to DATA00001.lbx, upper-cased with the width kept.
TEST_F(SessionTest, WithoutANextNameTheSecondRecordMovesOnByItself) {
    make(RecordingStyle{.annotations = false, .nextNameOnClose = false});
    view.fileBox = path("Data00000.LBX");
    ASSERT_TRUE(record());
    session->close();
    EXPECT_EQ(view.fileBox, path("Data00000.LBX"));
    ASSERT_TRUE(record());
    EXPECT_EQ(view.fileBox, path("DATA00001.lbx"));
    session->end();
    EXPECT_EQ(session->state(), RecordState::Off);
    EXPECT_TRUE(fs::exists(path("DATA00001.lbx")));
}

/// The data folder cannot be made: a file stands where it goes, or its parent
/// gives no write permission (the memory writer only: the tests run as a
/// user whom permissions may not stop). Record shows the file-access error
/// in the recorder's style and records nothing; the file in the way is kept.
TEST(DataFolderTest, AFolderThatCannotBeMadeIsTheAccessErrorAndNothingIsRecorded) {
    support::TempSettingsDir folder;
    // A plain file named DATA stands where the data folder must go.
    const std::string inTheWay = (folder.path() / "DATA").string();
    const std::string dataDir = inTheWay + "/";
    std::ofstream(inTheWay, std::ios::binary) << "in the way";
    lbx::Writer real;
    // The memory writers model the same failures: one is told the file exists, the other that the
    // folder cannot be written.
    support::MemoryDataFileWriter memoryFileInTheWay;
    memoryFileInTheWay.addExisting(inTheWay);
    support::MemoryDataFileWriter memoryUnwritable;
    memoryUnwritable.makeUnwritable(dataDir);
    const RecordingStyle trigger{.annotations = false, .errorInFileBox = false};
    struct Case {
        const char* name;
        datafile::DataFileWriter& writer;
        RecordingStyle style;
    };
    for (const Case& c : {Case{"real, file in the way", real, {}},
                          Case{"memory, file in the way", memoryFileInTheWay, {}},
                          Case{"memory, unwritable", memoryUnwritable, {}},
                          Case{"memory, unwritable, notice", memoryUnwritable, trigger}}) {
        SCOPED_TRACE(c.name);
        RecordingView view;
        view.fileBox = dataDir + "DATA000000.LBX";
        Session session(c.writer, view, dataDir, c.style);
        session.setRunning(true);
        int ended = 0;
        session.onEnded([&ended] { ++ended; });
        EXPECT_FALSE(session.record(100, {FileChannel{10, -10, "V", "first"}}));
        EXPECT_EQ(session.state(), RecordState::Off);
        // Where the error text goes depends on the style, as with an unwritable name.
        if (c.style.errorInFileBox) {
            EXPECT_EQ(view.fileBox, "Lumbex File Access Error!");
        } else {
            EXPECT_EQ(view.fileBox, dataDir + "DATA000000.LBX");
            EXPECT_EQ(view.fileNotice, "Lumbex File Access Error!");
        }
        EXPECT_TRUE(view.recordEnabled);
        EXPECT_FALSE(view.closeEnabled || view.pauseEnabled);
        EXPECT_EQ(ended, 1);
        // Append and close are called with nothing open. The call logs below show that neither
        // reached a writer open or append.
        acq::CountBlock b(1, 3);
        session.append(b);
        session.close();
    }
    // Over all cases, the memory writers' call logs must hold no Open and no Append.
    for (auto* memory : {&memoryFileInTheWay, &memoryUnwritable}) {
        for (const auto& call : memory->calls()) {
            EXPECT_NE(call.kind, support::WriterCall::Kind::Open);
            EXPECT_NE(call.kind, support::WriterCall::Kind::Append);
        }
    }
    // The file in the way keeps its bytes.
    std::ifstream in(inTheWay, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "in the way");
}

/// Below a file neither writer makes a folder or creates a file, and the open
/// error is not the name-in-use one, so Record does not count on.
TEST(MemoryWriterContract, AFileInThePathFailsAsWithTheRealWriter) {
    support::TempSettingsDir folder;
    const std::string file = (folder.path() / "PLAIN").string();
    std::ofstream(file, std::ios::binary) << "x";
    lbx::Writer real;
    support::MemoryDataFileWriter memory;
    memory.addExisting(file);
    // Both writers are driven through the DataFileWriter interface, so each must give the same
    // answers.
    for (datafile::DataFileWriter* w : {static_cast<datafile::DataFileWriter*>(&real),
                                        static_cast<datafile::DataFileWriter*>(&memory)}) {
        // Creating directories below a plain file fails, while a fresh folder beside it succeeds.
        EXPECT_FALSE(w->makeDirectories(file + "/DATA/"));
        EXPECT_FALSE(w->makeDirectories(file + "/"));
        EXPECT_TRUE(w->makeDirectories((folder.path() / "OTHER").string() + "/"));
        std::vector<int> codes;
        // The handler captures codes by reference, so it is cleared at the end of each pass,
        // before codes goes out of scope.
        w->onOpenError([&](const datafile::WriterError& e) { codes.push_back(e.code); });
        w->setChannelCount(1);
        w->setPath(file + "/A.LBX");
        w->open();
        w->close();
        // The open error arrives once, with ENOTDIR rather than the name-in-use code, so a Session
        // would not count up on it.
        EXPECT_EQ(codes, std::vector<int>{ENOTDIR});
        w->onOpenError(nullptr);
    }
}

TEST(MemoryWriterContract, RefusesANameInUseWithTheRealWritersCode) {
    support::TempSettingsDir folder;
    const std::string name = (folder.path() / "A.LBX").string();
    lbx::Writer real;
    support::MemoryDataFileWriter memory;
    for (datafile::DataFileWriter* w : {static_cast<datafile::DataFileWriter*>(&real),
                                        static_cast<datafile::DataFileWriter*>(&memory)}) {
        std::vector<int> codes;
        w->onOpenError([&](const datafile::WriterError& e) { codes.push_back(e.code); });
        w->setChannelCount(1);
        w->setPath(name);
        w->open();
        w->close();
        w->open();  // the same name again
        w->close();
        // Only the second open reports an error, and its code is kNameInUse, which nameInUse()
        // recognises.
        EXPECT_EQ(codes, std::vector<int>{datafile::WriterError::kNameInUse});
        datafile::WriterError refused;
        // Guards codes[0] when no error was reported, so the check fails instead of reading past
        // the end.
        refused.code = codes.empty() ? 0 : codes[0];
        EXPECT_TRUE(refused.nameInUse());
        w->onOpenError(nullptr);
    }
}

}  // namespace
}  // namespace recording
