/*
 * Checks that the recorder reads its station's section of "QuorvexIII.ini" when make() builds it,
 * spreads the values over its slots, its view and the chart, and writes them back on exit. The
 * fixture's file() returns the whole settings text, and has() looks for one complete line in it.
 * The tests cover the defaults, lenient reading of numbers and flags, choosing the section by
 * station name, keeping hand-edited lines and other sections, and falling back when a number does
 * not fit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/tools/quorvexiii/recorder_fixture.h"

namespace quorvexiii {
namespace {

class SettingsTest : public testing_support::RecorderFixture {
  protected:
    // A missing file reads as empty text, so has() simply returns false and the test does not
    // throw.
    std::string file() const { return settingsDir.read("QuorvexIII.ini").value_or(""); }
    bool has(const std::string& line) const {
        // Newlines on both sides make this match a whole line only, so "Max4=0.25" does not match
        // inside "Max4=0.255". A line with no newline before it, at the very start of the file, is
        // never found this way.
        return file().find("\n" + line + "\n") != std::string::npos;
    }
};

// With no file, slot 0 gets the expression "#0" while slot 15's is empty, and each slot's
// annotation is "CalChn" plus its 1-based number.
TEST_F(SettingsTest, DefaultsWithoutAFile) {
    make();
    const auto& slots = recorder->slots();
    EXPECT_EQ(slots[0], (Slot{"#0", 10, -10, "Volt", "CalChn1"}));
    EXPECT_EQ(slots[15], (Slot{"", 10, -10, "Volt", "CalChn16"}));
    const View& v = recorder->view();
    EXPECT_EQ(v.editor, (EditorBoxes{"10", "-10", "#0", "Volt", "CalChn1"}));
    ASSERT_EQ(v.channelBox.size(), 16u);
    EXPECT_EQ(v.channelBox[0], "Cal 1");
    EXPECT_EQ(v.channelBoxIndex, 0);
    EXPECT_EQ(v.fileBox, "/home/user/DATA/DATA000000.LBX");
    EXPECT_FALSE(v.perDivision);
    EXPECT_TRUE(v.scroll && v.eraseBar && v.markActiveChannel);
    EXPECT_FALSE(v.eraseBarVisible);
    EXPECT_EQ(v.stepText, "1");
    EXPECT_FALSE(v.swatch.has_value());
    // -1 has every bit set, so every trace is charted.
    EXPECT_EQ(chart.channelMask(), -1);
    EXPECT_EQ(chart.traceTop(15), 32768);
    EXPECT_EQ(chart.traceBottom(15), -32768);
    EXPECT_EQ(chart.traceColour(5), 0xE00000u);
    EXPECT_EQ(chart.traceColour(15), 0xE00000u);
    // By default no acquired channel is included.
    for (bool flag : recorder->included()) {
        EXPECT_FALSE(flag);
    }
}

TEST_F(SettingsTest, ReadEditCloseReopen) {
    // The values test lenient reading: "Max0= 5.5abc" gives 5.5 and "Min0=-5x" gives -5, because
    // the leading number is used and the rest ignored. Only a case-insensitive "True" counts as
    // true, so "yes" is false. The [Other] section must be neither read nor changed.
    settingsDir.write("QuorvexIII.ini",
                      "[Quorvexiii]\n"
                      "MaxCalChn=4\n"
                      "MathExpression0=#1*2\n"
                      "Max0= 5.5abc\n"
                      "Min0=-5x\n"
                      "Unit0=mV\n"
                      "Annotation0=Flow\n"
                      "MathExpression3=NA\n"
                      "IncludeLbxChannel2=true\n"
                      "IncludeLbxChannel3=yes\n"
                      "IncludeLbxChannel9=True\n"
                      "ChannelMask=5\n"
                      "LogFile=RUN0042.LBX\n"
                      "LogFileDir=/tmp/runs/\n"
                      "ScopexMax1=1000\n"
                      "ScopexMin1=-1000\n"
                      "DisplayDiv=TRUE\n"
                      "Scroll=0\n"
                      "EraseBar=0\n"
                      "DoubleTrace=0\n"
                      "Step=3\n"
                      "[Other]\n"
                      "MathExpression0=#7\n");
    make();
    // The slot is rebuilt from the trimmed numbers, and the editor boxes show them in their short
    // form.
    EXPECT_EQ(recorder->slots()[0], (Slot{"#1*2", 5.5, -5, "mV", "Flow"}));
    EXPECT_EQ(recorder->slots()[3].expression, "NA");
    EXPECT_EQ(recorder->view().editor, (EditorBoxes{"5.5", "-5", "#1*2", "mV", "Flow"}));
    EXPECT_TRUE(recorder->included()[2]);
    EXPECT_FALSE(recorder->included()[3]);  // only "True" in any case is true
    EXPECT_FALSE(recorder->included()[9]);  // beyond the 8 channels: not read
    EXPECT_EQ(recorder->view().fileBox, "/tmp/runs/RUN0042.LBX");
    EXPECT_EQ(chart.channelMask(), 5);
    EXPECT_EQ(chart.traceTop(1), 1000);
    EXPECT_EQ(chart.traceBottom(1), -1000);
    EXPECT_FALSE(chart.scrollMode());
    EXPECT_FALSE(chart.eraseBar());
    EXPECT_FALSE(chart.markActiveTrace());
    EXPECT_EQ(chart.step(), 3);
    // DisplayDiv=TRUE turns on the per-division labels, and Scroll=0 selects sweep mode, where the
    // erase bar can be seen.
    EXPECT_TRUE(recorder->view().perDivision);
    EXPECT_TRUE(recorder->view().eraseBarVisible);
    EXPECT_EQ(recorder->view().stepText, "3");
    // "Chart It" of slot 0 is bit Na (one included channel) of the mask.
    EXPECT_FALSE(recorder->view().chartIt);

    // Edit slot 4, run once, and close the window.
    configure(4, "#0-#1", "0.25", "-1E3");
    // The unit typed here goes to slot 4, and selectEntry(0) leaves that entry, so the edit is
    // kept. The short run and exit() then write the file.
    recorder->setBox(Box::Unit, "bar");
    recorder->selectEntry(0);
    chart.setTraceTop(2, 500);
    ASSERT_TRUE(recorder->start());
    recorder->stop();
    recorder->exit();

    // The file read MaxCalChn=4, but it is written back as the full 16 slots.
    EXPECT_TRUE(has("MaxCalChn=16"));
    EXPECT_TRUE(has("MathExpression4=#0-#1"));
    // Numbers are written in plain form: "0.25" stays as it is, while "-1E3" becomes "-1000".
    EXPECT_TRUE(has("Max4=0.25"));
    EXPECT_TRUE(has("Min4=-1000"));
    EXPECT_TRUE(has("Unit4=bar"));
    EXPECT_TRUE(has("Annotation4=CalChn5"));
    // The junk after the numbers of slot 0 is dropped when they are written back.
    EXPECT_TRUE(has("Max0=5.5"));
    EXPECT_TRUE(has("Min0=-5"));
    // An empty expression is written as a key with an empty value.
    EXPECT_TRUE(has("MathExpression1="));
    EXPECT_TRUE(has("IncludeLbxChannel2=True"));
    EXPECT_TRUE(has("IncludeLbxChannel3=False"));
    EXPECT_TRUE(has("IncludeLbxChannel7=False"));
    EXPECT_TRUE(has("IncludeLbxChannel9=True"));  // not ours to rewrite: left as it was
    EXPECT_TRUE(has("ChannelMask=5"));
    EXPECT_TRUE(has("LogFile=RUN0042.LBX"));
    EXPECT_TRUE(has("LogFileDir=/tmp/runs/"));
    // A trace range set straight on the chart is saved as well. Every trace's range is written,
    // including the default ScopexMin15=-32768.
    EXPECT_TRUE(has("ScopexMax2=500"));
    EXPECT_TRUE(has("ScopexMin15=-32768"));
    // The flag is written in its canonical "True" form, not as the "TRUE" that was read.
    EXPECT_TRUE(has("DisplayDiv=True"));
    EXPECT_TRUE(has("Scroll=0"));
    EXPECT_TRUE(has("EraseBar=0"));
    EXPECT_TRUE(has("DoubleTrace=0"));
    EXPECT_TRUE(has("Step=3"));
    // The other station's section comes through unchanged.
    EXPECT_NE(file().find("[Other]\nMathExpression0=#7\n"), std::string::npos);

    // Reopen: the same configuration comes back.
    const auto slots = recorder->slots();
    // The chart state is scrambled before the reopen, so the values that come back can only come
    // from the file.
    recorder.reset();
    chart.setTraceTop(2, 0);
    chart.setChannelMask(0);
    chart.setStep(1);
    make();
    EXPECT_EQ(recorder->slots(), slots);
    EXPECT_TRUE(recorder->included()[2]);
    EXPECT_EQ(chart.traceTop(2), 500);
    EXPECT_EQ(chart.channelMask(), 5);
    EXPECT_EQ(chart.step(), 3);
    EXPECT_EQ(recorder->view().fileBox, "/tmp/runs/RUN0042.LBX");
}

// The station name passed to make() picks the section to use and becomes the window title.
TEST_F(SettingsTest, TheStationNameIsTheSection) {
    settingsDir.write("QuorvexIII.ini",
                      "[Quorvexiii]\nMathExpression0=#1\n[Oven Left]\nMathExpression0=#2\n");
    make("Oven Left");
    EXPECT_EQ(recorder->slots()[0].expression, "#2");
    EXPECT_EQ(recorder->view().title, "Oven Left");
    recorder->setBox(Box::Expression, "#3");
    recorder->selectEntry(1);
    recorder->exit();
    // Exit rewrites only the station's own section. The [Quorvexiii] entry stays at "#1".
    EXPECT_NE(file().find("[Quorvexiii]\nMathExpression0=#1\n"), std::string::npos);
    EXPECT_NE(file().find("[Oven Left]\nMathExpression0=#3\n"), std::string::npos);
}

// The file uses CRLF line endings, has a comment line, quoted and padded values, and a later
// section.
TEST_F(SettingsTest, ClosingKeepsHandEditedLinesAndLeavesOutWhatCannotBeStored) {
    settingsDir.write("QuorvexIII.ini",
                      "; station settings\r\n"
                      "[Quorvexiii]\r\n"
                      "Unit0 = \"Volt\"\r\n"
                      "Max0 =  10  \r\n"
                      "Annotation2=Old\r\n"
                      "[Other]\r\n"
                      "Unit0=x\r\n");
    make();
    recorder->selectEntry(2);
    // The annotation with a line break is put into slot 2 and kept by moving to entry 0.
    recorder->setBox(Box::Annotation, "two\nlines");
    recorder->selectEntry(0);
    recorder->exit();

    const std::string text = file();
    // Values that already read back as written keep their lines.
    EXPECT_NE(text.find("\r\nUnit0 = \"Volt\"\r\nMax0 =  10  \r\n"), std::string::npos);
    // An annotation with a line break cannot be stored; the other keys still are.
    EXPECT_NE(text.find("\r\nAnnotation2=Old\r\n"), std::string::npos);
    // Keys the file lacked are added with the file's own CRLF ending.
    for (const char* line : {"MaxCalChn=16", "Min0=-10", "Unit2=Volt", "Annotation3=CalChn4",
                             "IncludeLbxChannel7=False", "ScopexMin15=-32768", "Step=1"}) {
        EXPECT_NE(text.find("\r\n" + std::string(line) + "\r\n"), std::string::npos) << line;
    }
    // Every CRLF is counted here. Equal counts with the newlines mean no bare LF line was added.
    std::size_t lineEnds = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
        ++lineEnds;
    }
    EXPECT_EQ(lineEnds, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    const std::string tail = "[Other]\r\nUnit0=x\r\n";  // the other station's section stays last
    // The size check stops substr from starting before the beginning of a short file. A short text
    // then just fails the comparison.
    EXPECT_EQ(text.substr(text.size() >= tail.size() ? text.size() - tail.size() : 0), tail);
}

TEST_F(SettingsTest, OutOfRangeNumbersFallBackInsteadOfOverflowing) {
    // 1e30 does not fit the mask and -9e99 does not fit a trace range, so both fall back to their
    // defaults (-1 and 32768). "abc" reads as 0.
    settingsDir.write("QuorvexIII.ini",
                      "[Quorvexiii]\nChannelMask=1e30\nScopexMax0=-9e99\nStep=abc\n");
    make();
    EXPECT_EQ(chart.channelMask(), -1);
    EXPECT_EQ(chart.traceTop(0), 32768);
    // Lenient: text without a number reads 0, a step the chart takes as 1.
    EXPECT_EQ(chart.step(), 1);
    EXPECT_EQ(recorder->view().stepText, "1");
}

}  // namespace
}  // namespace quorvexiii
