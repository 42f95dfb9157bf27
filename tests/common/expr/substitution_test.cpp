/*
 * Tests the '#' token substitution. Substituter replaces channel, history, rate, statistic and
 * digital tokens with numbers taken from a CycleInput, written in the numberText pattern so the
 * evaluator can read them. trialSubstitute does the same for a scanned block before acquisition.
 * validate runs analysis, the channel check, the trial and evaluation in order and reports the
 * first failing stage. Fixtures fill blocks so that each value identifies its channel and row.
 */
#include "common/expr/substitution.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/evaluator/evaluator.h"

namespace {

// A block whose value at (c, s) is c + s / 10, so that every number put in
// names the channel and the row it came from.
acq::ValueBlock labelled(int channels, int scans) {
    acq::ValueBlock b(channels, scans);
    for (int s = 0; s < scans; ++s) {
        for (int c = 0; c < channels; ++c) {
            // Dividing by 10.0 rather than 10 keeps the row in the fraction; integer division
            // would drop it.
            b.at(c, s) = c + s / 10.0;
        }
    }
    return b;
}

class CycleSubstitution : public ::testing::Test {
  protected:
    // A failed substitution records a test failure and returns "<failed>", so the following
    // comparison still prints something useful. A success is copied into an owned string.
    std::string run(std::string_view expression) {
        const std::optional<std::string_view> text = substituter.substitute(expression, in);
        EXPECT_TRUE(text.has_value()) << expression;
        return text ? std::string(*text) : std::string("<failed>");
    }
    // The block holds depth + 1 rows with the newest last, so history letters can reach back depth
    // rows from the current row.
    void useBlocks(int channels, int depth) {
        newest = labelled(channels, depth + 1);
        in.newest = &newest;
        in.currentRow = depth;
        in.depth = depth;
        in.channelCount = channels;
    }

    acq::ValueBlock newest;
    acq::ValueBlock window;
    expr::CycleInput in;
    expr::Substituter substituter;
    eval::Evaluator evaluator;
};

TEST_F(CycleSubstitution, HigherChannelsGoFirst) {
    useBlocks(13, 0);
    // #12 must be replaced before #1, or "#1" would match the start of "#12".
    EXPECT_EQ(run("#1+#12"), "1.+12.");
    EXPECT_EQ(evaluator.evaluate(run("#1+#12")), 13.0);
    useBlocks(11, 0);
    // Channel 0 at row 0 has the value 0, which is written as ".".
    EXPECT_EQ(run("#10*#1-#0"), "10.*1.-.");
}

TEST_F(CycleSubstitution, HistoryReferencesReadEarlierRows) {
    useBlocks(2, 2);  // rows 0, 1, 2; row 2 the newest
    // With depth 2, #0 reads row 2, A is one row back and B two rows back, so #A0 is 0.1 and #B1
    // is 1.0.
    EXPECT_EQ(run("#0"), ".2");
    EXPECT_EQ(run("#A0"), ".1");
    EXPECT_EQ(run("#B1-#A1+#1"), "1.-1.1+1.2");
    // One expression using #B1 and another #D0: the tool's depth 4 serves both.
    useBlocks(2, 4);
    EXPECT_EQ(run("#B1"), "1.2");
    EXPECT_EQ(run("#D0"), ".");
    EXPECT_EQ(run("#0"), ".4");
}

TEST_F(CycleSubstitution, ARowInsideALongerBufferIsTheCurrentScan) {
    // Six rows but depth 1: currentRow picks the scan, and history counts back from it, so #A1
    // reads row 3.
    newest = labelled(2, 6);
    in.newest = &newest;
    in.channelCount = 2;
    in.depth = 1;
    in.currentRow = 4;
    EXPECT_EQ(run("#1-#A1"), "1.4-1.3");
}

TEST_F(CycleSubstitution, RateOnlyWhereNoDigitFollows) {
    useBlocks(13, 0);
    in.sampleRate = 1000;
    // A bare #@ is the sample rate. Followed by a number, it is that channel's current value.
    EXPECT_EQ(run("#@*2"), "1000.*2");
    // "#@" + c is channel c's current value, not the rate followed by c.
    EXPECT_EQ(run("#@0+#@5"), ".+5.");
    EXPECT_EQ(run("#@12-#@1"), "12.-1.");
    // The General form writes the rate through generalText, without a trailing point, while
    // channel values keep the pattern.
    in.rateForm = expr::RateForm::General;
    EXPECT_EQ(run("#@+#@0"), "1000+.");
    EXPECT_EQ(evaluator.evaluate(run("#@5")), 5.0);
    in.sampleRate = 2.5;
    in.rateForm = expr::RateForm::Pattern;
    in.valuePlaces = expr::kRecorderPlaces;
    EXPECT_EQ(run("#@"), "2.5");
}

TEST_F(CycleSubstitution, ValuesUseTheirPattern) {
    useBlocks(1, 0);
    // The default value places give sixteen digits for 1/3 here.
    newest.at(0, 0) = 1.0 / 3;
    EXPECT_EQ(run("#0"), ".3333333333333333");
    newest.at(0, 0) = 2.0 / 3;
    in.valuePlaces = expr::kRecorderPlaces;
    EXPECT_EQ(run("#0"), ".6666666666666666");
    newest.at(0, 0) = -1.5;
    // The negative value goes in as written. The evaluator then yields 2.25 for "-1.5^2" and 3.5
    // for "2--1.5".
    EXPECT_EQ(run("#0^2"), "-1.5^2");
    EXPECT_EQ(evaluator.evaluate(run("#0^2")), 2.25);
    EXPECT_EQ(evaluator.evaluate(run("2-#0")), 3.5);
}

class StatisticsSubstitution : public CycleSubstitution {
  protected:
    // Window of 3 channels by 4 rows: channel 0 is constant 2.5, channel 1 runs 0 to 3, and
    // channel 2 runs 20 to 23. Channel 2's upper end is 10 and every other channel's is 100; every
    // lower end is -100.
    void SetUp() override {
        useBlocks(3, 0);
        window = acq::ValueBlock(3, 4);
        for (int s = 0; s < 4; ++s) {
            window.at(0, s) = 2.5;
            window.at(1, s) = s;  // 0 1 2 3
            window.at(2, s) = 20 + s;
        }
        in.window = &window;
        in.statistics = true;
        in.upperEnd = [](int c) { return c == 2 ? 10.0 : 100.0; };
        in.lowerEnd = [](int) { return -100.0; };
    }
};

TEST_F(StatisticsSubstitution, ChannelStatisticsOverTheWindow) {
    EXPECT_EQ(run("#rms0"), "2.5");
    EXPECT_EQ(run("#acrms0"), ".");
    // For channel 1, the average is 1.5, the RMS is sqrt(14/4), about 1.8708, and the AC RMS is
    // sqrt(1.25), about 1.1180.
    EXPECT_EQ(run("#ave1"), "1.5");
    EXPECT_EQ(run("#min1+#max1"), ".+3.");
    // Every value above the upper range end: the minimum is that end.
    EXPECT_EQ(run("#min2"), "10.");
    EXPECT_EQ(run("#acrms1"), "1.118033988749895");
    EXPECT_EQ(run("#rms1*#rms1"), "1.870828693386971*1.870828693386971");
    // The default statistic places round the RMS at fifteen digits; recorder places keep its
    // shortest sixteen-digit form.
    in.statisticPlaces = expr::kRecorderPlaces;
    EXPECT_EQ(run("#rms1"), "1.8708286933869707");
}

TEST_F(StatisticsSubstitution, NeedTheFlag) {
    // With the flag off, statistic and digital tokens are left exactly as written.
    in.statistics = false;
    EXPECT_EQ(run("#rms0+#dig0"), "#rms0+#dig0");
}

TEST_F(StatisticsSubstitution, DigitalInputTokens) {
    // Until digitalInput names the channel holding the word, every digital token gives -1.
    EXPECT_EQ(run("#dig3+#digx0"), "-1.+-1.");  // no digital-input entry
    window.at(1, 0) = 5.7;                      // first row: word 5
    window.at(1, 3) = 2.0;                      // last row: word 2
    in.digitalInput = 1;
    // Reading the first row gives word 5, binary 101: bits 0 and 2 set, bit 1 clear. #digx gives
    // the whole word.
    EXPECT_EQ(run("#dig0 #dig1 #dig2 #digx7"), "1. . 1. 5.");
    in.digitalRow = expr::DigitalRow::Last;
    // Reading the last row gives word 2: only bit 1 is set.
    EXPECT_EQ(run("#dig0 #dig1 #digx0"), ". 1. 2.");
    window.at(1, 3) = 0;
    EXPECT_EQ(run("#dig0==1"), ".==1");
    EXPECT_EQ(evaluator.evaluate(run("#dig0==1")), 0.0);
    // Bits above 7 are not tokens; the cycle leaves them to fail evaluation.
    EXPECT_FALSE(evaluator.evaluate(run("#dig8")).has_value());
}

TEST_F(StatisticsSubstitution, AToolsOwnStatistic) {
    // Keeping the first five entries drops the digital ones, so #dig0 is no longer replaced. The
    // custom entry doubles channel 2's row 3: 23 × 2 = 46.
    substituter.table().truncate(5);
    substituter.table().append({"freq", expr::SuffixKind::Custom,
                                [](const acq::ValueBlock& w, int c) { return w.at(c, 3) * 2; }});
    EXPECT_EQ(run("#freq2+#rms0"), "46.+2.5");
    EXPECT_EQ(run("#dig0"), "#dig0");
}

TEST_F(StatisticsSubstitution, MissingInputsFailInsteadOfGuessing) {
    // A missing input fails only the tokens that use it: #min needs upperEnd, and #max does not.
    // Statistics need the window, history needs enough rows, and currentRow must lie in the block.
    // A token-free expression needs none of these.
    in.upperEnd = nullptr;
    EXPECT_FALSE(substituter.substitute("#min0", in).has_value());
    EXPECT_TRUE(substituter.substitute("#max0", in).has_value());
    in.window = nullptr;
    EXPECT_FALSE(substituter.substitute("#ave0", in).has_value());
    in.window = &window;
    in.depth = 3;  // the block holds one row only
    EXPECT_FALSE(substituter.substitute("#C0", in).has_value());
    in.depth = 0;
    in.currentRow = 5;
    EXPECT_FALSE(substituter.substitute("#0", in).has_value());
    EXPECT_TRUE(substituter.substitute("1+2", in).has_value());
}

TEST(TrialSubstitution, FirstRowExceptForHistory) {
    const expr::SuffixTable table = expr::SuffixTable::standard();
    const acq::ValueBlock block = labelled(8, 3);  // D = 2
    expr::ExpressionState state;
    // Analysis records depth 2 from #B0 and turns on statistics in the state.
    expr::analyse("#B0+#rms1", table, state);
    // The trial reads plain channels, #@ followed by a channel, and statistics from row 0. History
    // letter k reads row depth - k, so A gives row 1 and B gives row 0.
    EXPECT_EQ(trialSubstitute("#1+#A1+#B1+#@1", state, 3, block, 1000, table), "1.+1.1+1.+1.");
    EXPECT_EQ(trialSubstitute("#rms1*#@", state, 3, block, 1000, table), "1.*1000.");
    // The trial replaces "#dig" + c only for channels below the count.
    EXPECT_EQ(trialSubstitute("#dig7", state, 3, block, 1000, table), "#dig7");
    EXPECT_EQ(trialSubstitute("#dig7", state, 8, block, 1000, table), "7.");
    // A channel count larger than the block's channels makes the trial fail.
    EXPECT_FALSE(trialSubstitute("#2", state, 9, labelled(2, 3), 1000, table).has_value());
}

class Validate : public ::testing::Test {
  protected:
    // The reader records how many scans were requested and returns no block when readable is
    // false, which exercises the read-failure path.
    expr::Validation check(std::string_view expression, int channels) {
        return expr::validate(
            expression, state, channels, table,
            [&](int scans) -> std::optional<acq::ValueBlock> {
                requested = scans;
                if (!readable) {
                    return std::nullopt;
                }
                return labelled(channels, scans);
            },
            1000, evaluator);
    }

    expr::SuffixTable table = expr::SuffixTable::standard();
    expr::ExpressionState state;
    eval::Evaluator evaluator;
    bool readable = true;
    int requested = 0;
};

TEST_F(Validate, PassesTheShippedDefaults) {
    for (const char* e :
         {"#0>3.3", "(#1<3)&(#5<5)", "(#4+#5)>3", "max(#1,#2,#4)>3.3", "min(#0,#9)<2",
          "avg(#0,#2,#5,#5)<8 ", "20*log10(#10)>23", "#2^2>=(#4+#5)", "#dig0==1"}) {
        EXPECT_TRUE(check(e, 16).passed) << e;
    }
    // #dig0 among the defaults sets the statistics flag in the shared state.
    EXPECT_TRUE(state.statistics);
    EXPECT_TRUE(check("", 16).passed);  // a locked row's empty equation
}

TEST_F(Validate, ReportsTheFirstFailingStage) {
    // Channel 3 does not exist among 3 channels, so the channel check fails first and appends the
    // expression in parentheses.
    expr::Validation v = check("#3*2", 3);
    EXPECT_FALSE(v.passed);
    EXPECT_EQ(v.message, "Channel(s) not found in Lumbex (#3*2)");
    v = check("#0>", 3);
    EXPECT_FALSE(v.passed);
    EXPECT_EQ(v.message, "Failed to evaluate the equation. Please fix the error and start again");
    v = check("#dig7", 3);  // passes the reference check, not the trial
    EXPECT_EQ(v.message, expr::kTrialFailedMessage);
    EXPECT_TRUE(check("#dig7", 8).passed);
    readable = false;
    // An unreadable block is reported as a trial failure, not as an evaluation failure.
    EXPECT_EQ(check("#0", 3).message, expr::kTrialFailedMessage);
}

TEST_F(Validate, ReadsDepthPlusOneScans) {
    EXPECT_TRUE(check("#B1+#A0", 2).passed);
    // #B1 sets depth 2, so depth + 1 = 3 scans are read.
    EXPECT_EQ(requested, 3);
    EXPECT_TRUE(check("#0", 2).passed);
    EXPECT_EQ(requested, 3);  // the tool's depth stays until the next start
}

}  // namespace
