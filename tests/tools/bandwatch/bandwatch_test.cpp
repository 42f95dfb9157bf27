/*
 * Tests the bandwatch core in two layers. The first is the plain helpers: scaling values into
 * 16-bit chart counts, the channel-reference check, and parsing auxiliary line files into the
 * chart command and dialog cells. The second is the Checker itself, driven through scripted ports.
 * CheckerTest wires a three-channel scripted acquisition at 1000 scans/s, a real evaluator, a
 * recording chart, scripted dialogs, a recording launcher, in-memory files and an environment map
 * into one Checker. Each test then reads back what those ports recorded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "common/settings/profile.h"
#include "platform/evaluator/evaluator.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/recording_chart.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/bandwatch/core/aux_lines.h"
#include "tools/bandwatch/core/checker.h"
#include "tools/bandwatch/core/waveform.h"

namespace bandwatch {
namespace {

using ::testing::ElementsAre;
using Member = acq::ScriptedAcquisition::Member;

TEST(Counts, ValuesBetweenCeilingAndBottom) {
    struct Case {
        double v, ceiling, bottom;
        int count;
    };
    // The expected counts put the middle of ceiling and bottom at 0 and the ceiling at 32768. For
    // example, 5 in 10..-10 gives 16384, and -0.001 gives -3.2768, which becomes -4.
    const Case cases[] = {
        {0, 10, -10, 0},        {10, 10, -10, 32767},  // 32768 is held at the top
        {-10, 10, -10, -32768}, {12, 10, -10, 32767},  {-12, 10, -10, -32768},
        {5, 10, -10, 16384},    {-0.001, 10, -10, -4},  // floor, not truncation
        {5, -10, 10, -16384},                           // upside down
        {10, -10, 10, -32768},  {-10, -10, 10, 32767}, {1e308, 10, -10, 32767},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countOf(c.v, c.ceiling, c.bottom), c.count)
            << c.v << " in " << c.ceiling << ".." << c.bottom;
    }
}

TEST(ReferenceCheck, OnlyChannelsOfTheScanListAndTheRate) {
    // The second argument is the channel count: #12 passes with 13 channels, so indices run from 0
    // to one less than the count, and #@ is accepted too.
    EXPECT_EQ(referenceError("#0+#1*#@", 2), std::nullopt);
    EXPECT_EQ(referenceError("#12+#1", 13), std::nullopt);
    EXPECT_EQ(referenceError("#2", 2), "Channel #0 not found in Lumbex (#2)");  // became "####"
    // A letter after #, an index out of range, a space after # and a bare # at the end all give
    // the same message, which quotes the whole expression.
    EXPECT_EQ(referenceError("#0+#A1", 2), "Channel #0 not found in Lumbex (#0+#A1)");
    EXPECT_EQ(referenceError("#0+#300", 2), "Channel #0 not found in Lumbex (#0+#300)");
    EXPECT_EQ(referenceError("#0+#@+# 17", 2), "Channel #0 not found in Lumbex (#0+#@+# 17)");
    EXPECT_EQ(referenceError("#0+#", 2), "Channel #0 not found in Lumbex (#0+#)");
    EXPECT_EQ(referenceError("abs(#", 4), "Channel #0 not found in Lumbex (abs(#)");
}

TEST(AuxLines, TheCommandAndTheDialogCells) {
    const AuxFile file = parseAuxLines("Color,xb,yb,xe,ye\r\n255,0,5,0.5,5\r\n");
    ASSERT_TRUE(file.valid);
    // x turns seconds into scans at the rate divided by the step: 0.5 s at 1000/s is 500, and at
    // step 5 it is 100. y scales like a count: 5 in 10..-10 is 16384.
    EXPECT_EQ(auxCommand(file, 10, -10, 1000, 1), "A,255,0,16384,500,16384");
    EXPECT_EQ(auxCommand(file, 10, -10, 1000, 5), "A,255,0,16384,100,16384");
    // A colour cell is hex digits of the number: 255 gives "0000FF", an empty field gives
    // "000000", and -1 gives eight digits.
    EXPECT_EQ(colourCell(file.lines[0][0]), "0000FF");
    EXPECT_EQ(colourCell("16777215"), "FFFFFF");
    EXPECT_EQ(colourCell(""), "000000");
    EXPECT_EQ(colourCell("-1"), "FFFFFFFF");
}

TEST(AuxLines, FilesTheCheckerRefusesOrReads) {
    struct Case {
        std::string name;
        std::string bytes;
        bool valid;
        std::size_t lines;
        std::string command;  // ceiling 10, bottom -10, 1000 scans/s, step 1
    };
    const std::string header = "BGR Color,xBegin,yBegin,xEnd,yEnd\r\n";
    // In the LF case, y values of -10 and 10 give -32768 and 32768, so the command is not held at
    // 32767 as countOf is. A sixth field is dropped: 3 becomes 9830. Values out of range are held
    // at the int limits, and nan or text becomes 0.
    const Case cases[] = {
        {"header only", header, true, 0, "A"},
        {"empty file", "", false, 0, "A"},
        {"empty line", header + "\r\n255,1,0,2,0\r\n", true, 2, "A,,0,0,0,0,255,1000,0,2000,0"},
        {"LF only, no final break", "a,b,c,d,e\n65280,0,-10,1,10", true, 1,
         "A,65280,0,-32768,1000,32768"},
        {"fewer fields than the header", header + "255,0,5,0.5\r\n", false, 0, "A"},
        {"header of four fields", "a,b,c,d\r\n255,0,5,0.5,5\r\n", false, 0, "A"},
        {"more fields than five", "a,b,c,d,e,f\r\n1,2,3,4,5,6\r\n", true, 1,
         "A,1,2000,9830,4000,16384"},
        {"numbers out of range", header + "1,1e300,-1e300,nan,x\r\n", true, 1,
         "A,1,2147483647,-2147483648,0,0"},
        {"a line too long", header + std::string(5000, '1') + ",1,1,1,1\r\n", false, 0, "A"},
        {"too many lines",
         [&] {
             std::string s = header;
             // 3000 data lines after the header, which this case expects to be refused.
             for (int i = 0; i < 3000; ++i) {
                 s += "1,1,1,1,1\r\n";
             }
             return s;
         }(),
         false, 0, "A"},
        {"too big", header + std::string(300 * 1024, ','), false, 0, "A"},
        {"binary", std::string("\0\xff\x01,\x02,\x03,\x04,\x05\n\0,\0,\0,\0,\0", 22), true, 1,
         std::string("A,\0,0,0,0,0", 11)},
    };
    for (const auto& c : cases) {
        const AuxFile file = parseAuxLines(c.bytes);
        EXPECT_EQ(file.valid, c.valid) << c.name;
        EXPECT_EQ(file.lines.size(), c.lines) << c.name;
        // Every refused file still yields the bare command "A".
        EXPECT_EQ(auxCommand(file, 10, -10, 1000, 1), c.command) << c.name;
    }
}

/// Files by path, as a test puts them; a path not put is missing.
class MemoryFiles final : public FileSource {
  public:
    std::optional<std::string> read(const std::string& path, std::size_t limit) override {
        auto it = files.find(path);
        if (it == files.end()) {
            return std::nullopt;
        }
        // Up to limit + 1 bytes are returned, so a caller can tell a file longer than the limit
        // from one that fits exactly.
        return it->second.substr(0, limit + 1);
    }
    bool exists(const std::string& path) override { return files.count(path) != 0; }
    bool createNew(const std::string& path, std::string_view contents) override {
        // emplace never replaces, so createNew fails on an existing path and leaves its content;
        // the last test relies on this.
        return files.emplace(path, std::string(contents)).second;
    }
    std::map<std::string, std::string> files;
};

class CheckerTest : public ::testing::Test {
  protected:
    // 1000 scans/s across 1000 points is what makes the maximum time "1 sec" at step 1.
    CheckerTest() : acquisition(3) {
        acquisition.setSampleRate(1000);
        chart.setPointsAcross(1000);
    }
    void make() {
        checker = std::make_unique<Checker>(
            Ports{acquisition, evaluator, chart, dialogs, launcher, files,
                  [this](std::string_view name) -> std::optional<std::string> {
                      // A name missing from the map reads as unset.
                      auto it = environment.find(std::string(name));
                      return it == environment.end() ? std::nullopt : std::optional(it->second);
                  }},
            "Bandwatch", "/opt/suite");
        checker->load();
    }
    // Each array is one scan holding channels 0 to 2, stored at (channel, scan index).
    acq::ValueBlock values(std::initializer_list<std::array<double, 3>> scans) {
        acq::ValueBlock b(3, static_cast<int>(scans.size()));
        int s = 0;
        for (const auto& scan : scans) {
            for (int c = 0; c < 3; ++c) {
                b.at(c, s) = scan[static_cast<std::size_t>(c)];
            }
            ++s;
        }
        return b;
    }

    // Declared first, so the settings folder exists before the checker is made and is removed only
    // after the checker, declared last, is destroyed.
    support::TempSettingsDir settingsDir;
    acq::ScriptedAcquisition acquisition;
    eval::Evaluator evaluator;
    support::RecordingChart chart;
    support::ScriptedDialogs dialogs;
    support::RecordingLauncher launcher;
    MemoryFiles files;
    std::map<std::string, std::string> environment;
    std::unique_ptr<Checker> checker;
    // The suite folder passed in make() joined with "auxline.txt".
    const std::string auxPath = "/opt/suite/auxline.txt";
};

TEST_F(CheckerTest, StartSendsTheLinesAndShowsTheTimeSpan) {
    files.files[auxPath] = "BGR Color,xBegin,yBegin,xEnd,yEnd\r\n255,0,5,0.5,5\r\n";
    make();
    ASSERT_TRUE(checker->start());
    EXPECT_EQ(chart.auxLines(), "A,255,0,16384,500,16384");
    EXPECT_EQ(checker->view().maxTime, "1 sec");
    EXPECT_FALSE(checker->view().boxesEnabled);
    EXPECT_FALSE(checker->view().auxLinesEnabled);
    EXPECT_TRUE(checker->view().stopEnabled);
    EXPECT_FALSE(chart.scrollMode());
    EXPECT_EQ(acquisition.deliveryMode(), 1);
    EXPECT_TRUE(acquisition.attached());
    checker->stop();

    // A skip of 4 makes the step 5, so 1000 points span 5 seconds and x 0.5 s becomes 100.
    checker->setSkip("4");
    ASSERT_TRUE(checker->start());
    EXPECT_EQ(checker->view().maxTime, "5 sec");
    EXPECT_EQ(chart.step(), 5);
    EXPECT_EQ(chart.auxLines(), "A,255,0,16384,100,16384");
    // A resize while running keeps the time text; once stopped, it shows "max time".
    checker->resized(6000, 9000);
    EXPECT_EQ(checker->view().maxTime, "5 sec");
    checker->stop();
    checker->resized(6000, 9000);
    EXPECT_EQ(checker->view().maxTime, "max time");
}

TEST_F(CheckerTest, AMissingOrHeaderOnlyFileSendsTheCommandAlone) {
    make();
    // A missing file does not stop start; only the dialog shows an error row.
    ASSERT_TRUE(checker->start());
    EXPECT_EQ(chart.auxLines(), "A");
    checker->stop();
    AuxDialog missing = checker->readAuxDialog();
    EXPECT_EQ(missing.label, "Config File: /opt/suite/auxline.txt");
    ASSERT_EQ(missing.rows.size(), 1u);
    EXPECT_EQ(missing.rows[0][0], "Error in config file");

    files.files[auxPath] = "BGR Color,xBegin,yBegin,xEnd,yEnd\r\n";
    // A header-only file is accepted by start, yet the dialog marks it as an error.
    ASSERT_TRUE(checker->start());
    EXPECT_EQ(chart.auxLines(), "A");
    EXPECT_TRUE(checker->readAuxDialog().error);

    // The blank line is kept as a row with colour "000000" and empty cells.
    files.files[auxPath] = "BGR Color,xBegin,yBegin,xEnd,yEnd\r\n\r\n255,0,5,0.5,5\r\n";
    const AuxDialog dialog = checker->readAuxDialog();
    EXPECT_FALSE(dialog.error);
    EXPECT_THAT(dialog.rows, ElementsAre(AuxLine{"000000", "", "", "", ""},
                                         AuxLine{"0000FF", "0", "5", "0.5", "5"}));
}

TEST_F(CheckerTest, EachScanIsEvaluatedAndScaled) {
    make();
    checker->setExpression("#0*2+#@/1000");
    ASSERT_TRUE(checker->start());
    // Clearing the calls makes blocks()[0] this delivery's block.
    chart.clearCalls();
    acquisition.deliver(values({{0, 0, 0}, {2, 0, 0}, {-6, 0, 0}, {10, 0, 0}}));
    ASSERT_EQ(chart.blocks().size(), 1u);
    const acq::CountBlock& b = chart.blocks()[0];
    ASSERT_EQ(b.channels(), 1);
    // 1, 5, -11 and 21 between 10 and -10.
    EXPECT_THAT(std::vector<std::int16_t>(b.data().begin(), b.data().end()),
                ElementsAre(3276, 16384, -32768, 32767));
    // 1 gives 3276.8, which becomes 3276; -11 and 21 are held at the limits. The reading still
    // shows 21 unscaled.
    EXPECT_EQ(checker->view().reading, "21");

    checker->stop();
    checker->setCeiling("-10");
    checker->setBottom("10");
    checker->setExpression("#1");
    ASSERT_TRUE(checker->start());
    acquisition.deliver(values({{0, 5, 0}}));
    // The range is now reversed, so 5 counts as -16384, as in the Counts cases.
    EXPECT_EQ(chart.blocks().back().at(0, 0), -16384) << "upside down";
}

TEST_F(CheckerTest, AFailedEvaluationDuringARunHoldsTheLastCount) {
    make();
    checker->setExpression("sqrt(#0)");
    acquisition.setHistory(values({{0, 0, 0}}));
    ASSERT_TRUE(checker->start());
    // sqrt(4) = 2 gives 6553.6, which becomes 6553, and 3 gives 9830; each negative scan fails and
    // keeps the previous count.
    acquisition.deliver(values({{-1, 0, 0}, {4, 0, 0}, {-1, 0, 0}, {9, 0, 0}, {-4, 0, 0}}));
    const acq::CountBlock& b = chart.blocks().back();
    // The first scan fails (the middle), then 2, held, 3, held.
    EXPECT_THAT(std::vector<std::int16_t>(b.data().begin(), b.data().end()),
                ElementsAre(0, 6553, 6553, 9830, 9830));
    EXPECT_EQ(checker->view().reading, "Evaluation error");
    // A failure during a run shows no message and keeps it running; the next good scan restores
    // the reading.
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(checker->running());
    acquisition.deliver(values({{16, 0, 0}}));
    EXPECT_EQ(checker->view().reading, "4");
}

TEST_F(CheckerTest, StartChecksTheExpressionTheRangeAndTheTrial) {
    make();
    // With three channels, #3 is out of range, so start is refused before anything attaches.
    checker->setExpression("#0+#3");
    EXPECT_FALSE(checker->start());
    EXPECT_THAT(dialogs.messages(),
                ElementsAre(support::ShownMessage{"Channel #0 not found in Lumbex (#0+#3)",
                                                  "Bandwatch", ui::Icon::Error}));
    EXPECT_FALSE(acquisition.attached());
    EXPECT_TRUE(checker->view().startEnabled);
    EXPECT_FALSE(checker->view().stopEnabled);

    dialogs.clearMessages();
    checker->setExpression("#0+");
    EXPECT_FALSE(checker->start());
    EXPECT_THAT(dialogs.messages(),
                ElementsAre(support::ShownMessage{
                    "Failed to evaluate the equation. Please fix the error and start again",
                    "Bandwatch", ui::Icon::Error}));
    EXPECT_FALSE(acquisition.attached());

    dialogs.clearMessages();
    checker->setExpression("#0");
    checker->setCeiling("5");
    // "5.0" equals "5", so the range is empty and start is refused without a message.
    checker->setBottom("5.0");
    EXPECT_FALSE(checker->start());
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(checker->running());

    // "#@" draws a constant line: the rate.
    checker->setExpression("#@");
    checker->setCeiling("2000");
    checker->setBottom("0");
    ASSERT_TRUE(checker->start());
    // #@ is 1000, the middle of 2000..0, so both scans count 0.
    acquisition.deliver(values({{1, 2, 3}, {4, 5, 6}}));
    EXPECT_THAT(std::vector<std::int16_t>(chart.blocks().back().data().begin(),
                                          chart.blocks().back().data().end()),
                ElementsAre(0, 0));

    // Start while running only puts the chart into sweep mode again.
    chart.setScrollMode(true);
    EXPECT_TRUE(checker->start());
    EXPECT_FALSE(chart.scrollMode());

    // A failed fetch of the newest block ends the run and detaches.
    acquisition.failNext(Member::NewestBlock);
    acquisition.deliver(values({{1, 2, 3}}));
    EXPECT_FALSE(checker->running());
    EXPECT_FALSE(acquisition.attached());
}

TEST_F(CheckerTest, SettingsReadAndWritten) {
    // Written before make() so that load reads them.
    ASSERT_TRUE(settings::Profile("AuxSweep.ini").put("Bandwatch", "ChartMin", "-1000"));
    ASSERT_TRUE(settings::Profile("AuxSweep.ini").put("Bandwatch", "Max", "7.5x"));
    make();
    EXPECT_EQ(checker->view().ceiling, "7.5x") << "the stored text unchanged";
    EXPECT_EQ(chart.traceBottom(0), -1000);
    EXPECT_EQ(chart.traceTop(0), 32767);
    EXPECT_FALSE(checker->view().height);
    // Loading attaches and detaches once, with no run started.
    EXPECT_THAT(acquisition.calls(), ElementsAre("attach", "detach"));

    checker->setExpression("#1/2");
    chart.setTraceTop(0, 20000);
    checker->resized(6000, 9000);
    checker->moved(0, 300);
    checker->exit();
    // The keys stored earlier come first. Window Height and Width come from resized(6000, 9000),
    // Window Left from moved(0, 300), and ChartMax from the trace top set above.
    EXPECT_EQ(*settingsDir.read("AuxSweep.ini"),
              "[Bandwatch]\nChartMin=-1000\nMax=7.5x\nMathExpression=#1/2\nMin=-10\nUnit=0\n"
              "Window Height=6000\nWindow Width=9000\nWindow Left=300\nChartMax=20000\n");
}

TEST_F(CheckerTest, EditConfigFileGoesThroughTheLauncher) {
    make();
    launcher.install("xdg-open");
    EXPECT_TRUE(checker->editAuxFile());
    EXPECT_THAT(launcher.started(), ElementsAre(std::vector<std::string>{"xdg-open", auxPath}));

    support::RecordingLauncher none;
    // A launcher with nothing installed and an empty environment function.
    checker = std::make_unique<Checker>(
        Ports{acquisition, evaluator, chart, dialogs, none, files, {}}, "Bandwatch", "/x y/");
    EXPECT_FALSE(checker->editAuxFile());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].text.find("could not be opened"), std::string::npos);
    // The folder already ends in a slash, and the path adds no second one.
    EXPECT_EQ(checker->auxPath(), "/x y/auxline.txt");
}

TEST_F(CheckerTest, ServerClosedEndsAtOnceAndKeepsTheSettings) {
    make();
    ASSERT_TRUE(checker->start());
    checker->stop();
    checker->setExpression("#1*2");
    checker->setCeiling("5");
    ASSERT_TRUE(checker->start());
    // Closing the server asks to quit at once; the settings reach the file without exit().
    acquisition.fireServerClosed();
    EXPECT_TRUE(checker->view().quit);
    acquisition.fireStopped();
    EXPECT_FALSE(checker->running());
    const settings::Profile file("AuxSweep.ini");
    EXPECT_EQ(file.get("Bandwatch", "MathExpression", ""), "#1*2");
    EXPECT_EQ(file.get("Bandwatch", "Max", ""), "5");
}

/// "auxline.txt" in the settings folder comes first; "Edit Config File"
/// edits that one, made from the example lines when there is none.
TEST_F(CheckerTest, TheSettingsFoldersAuxLinesComeFirstAndAreTheOnesEdited) {
    // Exists only in MemoryFiles; nothing is written to disk.
    const std::string mine = "/home/me/.config/lumbex/auxline.txt";
    files.files[auxPath] = "BGR Color,xBegin,yBegin,xEnd,yEnd\r\n255,0,5,0.5,5\r\n";
    launcher.install("xdg-open");
    checker = std::make_unique<Checker>(
        Ports{acquisition, evaluator, chart, dialogs, launcher, files, {}}, "Bandwatch",
        "/opt/suite", "/home/me/.config/lumbex");
    checker->load();
    EXPECT_EQ(checker->auxPath(), auxPath) << "none in the settings folder yet";
    EXPECT_EQ(checker->readAuxDialog().rows.size(), 1u);

    // There is no file in the settings folder yet, so editing creates one from the example text
    // and switches auxPath to it.
    ASSERT_TRUE(checker->editAuxFile());
    EXPECT_THAT(launcher.started(), ElementsAre(std::vector<std::string>{"xdg-open", mine}));
    ASSERT_EQ(files.files.count(mine), 1u);
    EXPECT_EQ(files.files[mine], text::kAuxExample);
    EXPECT_EQ(checker->auxPath(), mine);
    const AuxDialog dialog = checker->readAuxDialog();
    EXPECT_EQ(dialog.label, "Config File: " + mine);
    ASSERT_EQ(dialog.rows.size(), 2u);
    EXPECT_EQ(dialog.rows[1][2], "-5.5");
    ASSERT_TRUE(checker->start());
    // 5.5 gives 18022.4, which becomes 18022; -5.5 gives -18022.4, which becomes -18023; 3 s is
    // 3000 scans.
    EXPECT_EQ(chart.auxLines(), "A,255,0,18022,3000,18022,255,0,-18023,3000,-18023");

    // A second edit opens the user's file as it is.
    files.files[mine] = "edited";
    // createNew refuses the existing path, so the edited content stays.
    ASSERT_TRUE(checker->editAuxFile());
    EXPECT_EQ(files.files[mine], "edited");
}

}  // namespace
}  // namespace bandwatch
