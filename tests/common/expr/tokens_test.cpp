/*
 * Checks the expression token scanner. analyse records whether an expression uses statistics
 * tokens and how deep its history letters go, either for one expression or raised into an
 * ExpressionState shared by all of a tool's expressions. referenceCheck then accepts an expression
 * only if each channel, history and statistics token fits the channel count and that state. The
 * suffix table passed to both decides which statistics words are known, and replaceRateToken,
 * replaceAll and channelsNotFoundMessage are the text helpers around them.
 */
#include "common/expr/tokens.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Keeps the first five suffixes of the standard table and adds "freq" as a custom one. The tests
// below expect "#freq0" to set the statistics flag under this table but not under the standard
// one, and "#dig0" to be rejected under it.
expr::SuffixTable meterTable() {
    expr::SuffixTable t = expr::SuffixTable::standard();
    t.truncate(5);
    t.append({"freq", expr::SuffixKind::Custom, {}});
    return t;
}

// Depth is the highest history letter, with A counting 1 and Z 26, so "#B1+#D0" gives 4. Letters
// are case-sensitive: in "#RMS0" the R is a history letter (18), not the rms suffix. "#@" is the
// rate token and adds no depth, and text with no "#" has no tokens at all.
TEST(Analyse, FindsTheStatisticsFlagAndTheHistoryDepth) {
    const expr::SuffixTable standard = expr::SuffixTable::standard();
    struct Case {
        const char* text;
        bool statistics;
        int depth;
    };
    for (const Case& c :
         {Case{"#0>3.3", false, 0}, Case{"#B1+#D0", false, 4}, Case{"#Z1-#A1", false, 26},
          Case{"#@0+#@", false, 0}, Case{"#rms0", true, 0}, Case{"#RMS0+#Rms0", false, 18},
          Case{"#dig0==1", true, 0}, Case{"#digx3", true, 0}, Case{"#acrms2*#C1", true, 3},
          Case{"#freq0", false, 0}, Case{"rms0+A1", false, 0}}) {
        const expr::Analysis a = expr::analyse(c.text, standard);
        EXPECT_EQ(a.statistics, c.statistics) << c.text;
        EXPECT_EQ(a.depth, c.depth) << c.text;
    }
    EXPECT_TRUE(expr::analyse("#freq0", meterTable()).statistics);
}

// The three-argument analyse only raises the state. After "#B1+#rms0" and then "#0" the flag stays
// set and depth stays 2, "#D0" lifts depth to 4, and only reset() clears both.
TEST(Analyse, ToolStateOnlyGrowsUntilReset) {
    const expr::SuffixTable table = expr::SuffixTable::standard();
    expr::ExpressionState state;
    expr::analyse("#B1+#rms0", table, state);
    expr::analyse("#0", table, state);
    EXPECT_TRUE(state.statistics);
    EXPECT_EQ(state.depth, 2);
    expr::analyse("#D0", table, state);
    EXPECT_EQ(state.depth, 4);
    state.reset();
    EXPECT_FALSE(state.statistics);
    EXPECT_EQ(state.depth, 0);
}

// One parameter of ReferenceCheck: the expression, the tool's channel count, and whether
// referenceCheck should accept it. PrintTo lets gtest name a failing case by this text.
struct CheckCase {
    const char* text;
    int channels;
    bool passes;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" with " << c.channels << " channels";
}

class ReferenceCheck : public ::testing::TestWithParam<CheckCase> {};

// Each case first analyses its own text into a fresh state, so its history and statistics tokens
// are covered by the state they produced. A channel index n passes only when n is below channels,
// so "#12" needs 13.
TEST_P(ReferenceCheck, AcceptsOnlyExistingChannels) {
    const expr::SuffixTable table = expr::SuffixTable::standard();
    expr::ExpressionState state;
    expr::analyse(GetParam().text, table, state);
    EXPECT_EQ(expr::referenceCheck(GetParam().text, state, GetParam().channels, table),
              GetParam().passes);
}

// Empty text and text without "#" pass with zero channels. A lone "#", a "#" inside a word, a
// doubled "#" and unknown upper-case words fail whatever the count.
INSTANTIATE_TEST_SUITE_P(
    Plain, ReferenceCheck,
    ::testing::Values(CheckCase{"#1+#12", 12, false}, CheckCase{"#1+#12", 13, true},
                      CheckCase{"#25>1", 3, false},  // "####" keeps "5>1" from passing
                      CheckCase{"#3", 3, false}, CheckCase{"#2", 3, true},
                      CheckCase{"#256", 256, false}, CheckCase{"#256", 257, true},
                      CheckCase{"#1000", 3, false}, CheckCase{"#0", 0, false},
                      CheckCase{"", 0, true}, CheckCase{"1+2", 0, true}, CheckCase{"#", 4, false},
                      CheckCase{"a#b", 4, false}, CheckCase{"##0", 4, false},
                      CheckCase{"#INTG0", 4, false}, CheckCase{"#COUNT", 4, false}));

// A history letter takes a channel index bounded like a plain one ("#A25" fails with 3), and
// lower-case letters are not history. "#@" alone is the rate and passes with no channels, while
// "#@n" is a channel reference checked against the count.
INSTANTIATE_TEST_SUITE_P(HistoryAndRate, ReferenceCheck,
                         ::testing::Values(CheckCase{"#A0", 1, true}, CheckCase{"#B1+#D0", 2, true},
                                           CheckCase{"#a0", 1, false}, CheckCase{"#@", 0, true},
                                           CheckCase{"#@*2", 1, true}, CheckCase{"#@0", 1, true},
                                           CheckCase{"#@12", 13, true}, CheckCase{"#@5", 3, false},
                                           CheckCase{"#A25", 3, false}, CheckCase{"#Z2", 3, true}));

// Statistics suffixes are lower case only. "#dig" takes an index of 0 to 7 whatever the channel
// count ("#dig7" passes with 3, "#dig8" fails with 13), while the other suffixes take a channel
// index. "freq" is unknown to the standard table.
INSTANTIATE_TEST_SUITE_P(
    Statistics, ReferenceCheck,
    ::testing::Values(CheckCase{"#rms0+#acrms1+#min2+#max2+#ave2", 3, true},
                      CheckCase{"#Rms0", 3, false}, CheckCase{"#rms3", 3, false},
                      CheckCase{"#rms25", 3, false}, CheckCase{"#dig7", 3, true},
                      CheckCase{"#digx0+#dig0==1", 1, true}, CheckCase{"#dig8", 13, false},
                      CheckCase{"#dig12", 13, false}, CheckCase{"#freq0", 3, false}));

// A number with a leading zero would otherwise be read as channel 0 followed
// by more digits.
INSTANTIATE_TEST_SUITE_P(LeadingZeros, ReferenceCheck,
                         ::testing::Values(CheckCase{"#01", 2, false}, CheckCase{"#A00", 1, false},
                                           CheckCase{"#rms05", 6, false},
                                           CheckCase{"#0+1.05", 1, true}, CheckCase{"#0", 1, true},
                                           CheckCase{"#10", 11, true}));

// "#dig0" fails here because the meter table kept only five standard suffixes and dig is not among
// them.
TEST(ReferenceCheck, StatisticsTokensNeedTheFlagAndUseTheToolsTable) {
    const expr::SuffixTable meter = meterTable();
    expr::ExpressionState state;
    expr::analyse("#freq2+#rms0", meter, state);
    EXPECT_TRUE(expr::referenceCheck("#freq2+#rms0", state, 3, meter));
    EXPECT_FALSE(expr::referenceCheck("#dig0", state, 3, meter));
    // The flag of the tool, not of this expression, decides.
    expr::ExpressionState none;
    EXPECT_FALSE(expr::referenceCheck("#rms0", none, 3, expr::SuffixTable::standard()));
}

// With an empty state "#C1" is rejected, since depth 0 allows no history letter. Analysing "#D0"
// raises depth to 4, which covers C (3). The message wraps the given expression in parentheses.
TEST(ReferenceCheck, UsesTheToolsDepth) {
    const expr::SuffixTable table = expr::SuffixTable::standard();
    expr::ExpressionState state;
    EXPECT_FALSE(expr::referenceCheck("#C1", state, 2, table));
    expr::analyse("#D0", table, state);
    EXPECT_TRUE(expr::referenceCheck("#C1", state, 2, table));
    EXPECT_EQ(expr::channelsNotFoundMessage("#C1>#9"), "Channel(s) not found in Lumbex (#C1>#9)");
}

// Only a "#@" not followed by a digit is the rate token. The first and last are replaced, giving
// the count 2, while "#@0" and "#@12" stay channel references.
TEST(ReplaceRateToken, LeavesChannelReferencesAlone) {
    std::string text = "#@+#@0*#@12-#@";
    EXPECT_EQ(expr::replaceRateToken(text, "1000."), 2u);
    EXPECT_EQ(text, "1000.+#@0*#@12-1000.");
}

// Searching resumes after the inserted text, so a replacement that contains the pattern cannot
// loop. "#1#1#11" has matches at 0, 2 and 4, each is doubled, and the trailing "1" is kept. An
// empty pattern replaces nothing and returns 0.
TEST(ReplaceAll, ContinuesAfterEachReplacement) {
    std::string text = "#1#1#11";
    EXPECT_EQ(expr::replaceAll(text, "#1", "#1#1"), 3u);
    EXPECT_EQ(text, "#1#1#1#1#1#11");
    EXPECT_EQ(expr::replaceAll(text, "", "x"), 0u);
}

}  // namespace
