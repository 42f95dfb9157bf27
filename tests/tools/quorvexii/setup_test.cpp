// The single-channel recorder's own rules, apart from its recorder: the
// expression check and the channel its message names, the throughput limit,
// where the calculated channel goes in the chart and the labels.

#include <gtest/gtest.h>

#include <string>

#include "platform/evaluator/evaluator.h"
#include "tools/quorvexii/core/formula.h"
#include "tools/quorvexii/core/setup.h"

namespace quorvexii {
namespace {

TEST(QuorvexiiCheck, AcceptsTheTokensOfExistingChannels) {
    struct Case {
        const char* expression;
        int depth;
    };
    const Case cases[] = {
        {"#0", 0},     {"#7*2+#3", 0}, {"#@0", 0},  {"#B0-#A1", 2},     {"#@/1000", 0},
        {"#10+#1", 0}, {"sin(#0)", 0}, {"#Z7", 26}, {"(#0+#@0)/#@", 0}, {"2", 0},
    };
    for (const Case& c : cases) {
        const Check result = check(c.expression, 11);
        EXPECT_TRUE(result.ok) << c.expression;
        EXPECT_EQ(result.depth, c.depth) << c.expression;
    }
}

TEST(QuorvexiiCheck, NamesTheChannelThatIsNotFound) {
    struct Case {
        const char* expression;
        double number;
    };
    // Eight channels, 0 ... 7.
    const Case cases[] = {
        {"#8", 8},       {"#0+#20", 20},  // the missing one, not a half-removed "#2"
        {"#20+#9", 20},                   // the first from the left
        {"#A12-#0", 12},                  // a look-back token names its channel
        {"#01", 1},                       // a leading zero is no token
        {"#intg0", 0},                    // no "#intg" in this recorder
        {"#INTG0", 0},   {"#x+#1", 0},    // no number after it
        {"#0+#", 0},     {"#Q", 0},       // a letter without a channel
        {"#1+#-3", -3},                   // what follows is read as a number
    };
    for (const Case& c : cases) {
        const Check result = check(c.expression, 8);
        EXPECT_FALSE(result.ok) << c.expression;
        EXPECT_EQ(result.missing, c.number) << c.expression;
    }
}

TEST(QuorvexiiCheck, TheMessageNamesNumberAndExpression) {
    EXPECT_EQ(notFoundMessage(20, "#0+#20"), "Channel #20 not found in Lumbex (#0+#20)");
    EXPECT_EQ(notFoundMessage(0, "#x"), "Channel #0 not found in Lumbex (#x)");
    // Eight channels: a missing one is named; a leading zero is what is
    // wrong with the text, not a missing channel 1.
    struct Case {
        const char* expression;
        const char* message;
    };
    for (const Case& c : {
             Case{"#0+#20", "Channel #20 not found in Lumbex (#0+#20)"},
             Case{"#01*2",
                  "#01 is no channel in Lumbex (#01*2): write channel numbers without "
                  "leading zeros"},
             Case{"#1+#A01",
                  "#A01 is no channel in Lumbex (#1+#A01): write channel numbers "
                  "without leading zeros"},
             Case{"#9+#01", "Channel #9 not found in Lumbex (#9+#01)"},
         }) {
        EXPECT_EQ(notFoundMessage(check(c.expression, 8), c.expression), c.message);
    }
}

TEST(QuorvexiiCheck, CompiledFormGivesTheTextPathsValue) {
    eval::Evaluator evaluator;
    expr::CompiledExpressions formulas(evaluator, compileOptions(3, 1), expr::SuffixTable{});
    const int f = formulas.add("#0*2+#A1-#@/1000");
    acq::ValueBlock values(3, 2);
    values.at(0, 1) = 1.25;
    values.at(1, 0) = -3;
    values.at(1, 1) = 99;
    expr::CycleInput in;
    in.newest = &values;
    in.window = &values;
    in.currentRow = 1;
    in.channelCount = 3;
    in.depth = 1;
    in.valuePlaces = expr::kRecorderPlaces;
    in.rateForm = expr::RateForm::General;
    in.sampleRate = 500;
    formulas.load(in);
    const auto v = formulas.evaluate(f);
    ASSERT_TRUE(v.has_value());
    EXPECT_DOUBLE_EQ(*v, 1.25 * 2 - 3 - 0.5);
    EXPECT_TRUE(formulas.compiled(f));
}

TEST(QuorvexiiSetup, ThroughputOf50000OrMoreIsRefused) {
    EXPECT_TRUE(throughputTooHigh(12500, 4));   // 50,000
    EXPECT_FALSE(throughputTooHigh(12499, 4));  // 49,996
    EXPECT_TRUE(throughputTooHigh(50000, 1));
    EXPECT_FALSE(throughputTooHigh(49999.99, 1));
    EXPECT_FALSE(throughputTooHigh(0, 20));
}

TEST(QuorvexiiSetup, SeventeenChannelsOrMoreDrawTheCalculatedChannelAlone) {
    const ChartPlan four = chartPlan(4);
    EXPECT_EQ(four.sourceChannel, -1);
    EXPECT_EQ(four.calculatedTrace, 4);
    EXPECT_FALSE(four.plotOnlyLocked);
    const ChartPlan sixteen = chartPlan(16);
    EXPECT_EQ(sixteen.sourceChannel, -1);
    EXPECT_EQ(sixteen.calculatedTrace, 16);
    EXPECT_FALSE(sixteen.plotOnlyLocked);
    for (int n : {17, 20, 256}) {
        const ChartPlan plan = chartPlan(n);
        EXPECT_EQ(plan.sourceChannel, n);
        EXPECT_EQ(plan.calculatedTrace, 0);
        EXPECT_TRUE(plan.plotOnlyLocked);
    }
    EXPECT_EQ(plotMask(true, 4), 16);
    EXPECT_EQ(plotMask(true, 0), 1);
    EXPECT_EQ(plotMask(false, 4), -1);
    EXPECT_EQ(plotMask(true, 31), INT32_MIN);
    EXPECT_EQ(plotMask(true, 40), -1);
}

TEST(QuorvexiiSetup, LabelsShowTwoPlacesAndTheUnit) {
    EXPECT_EQ(rangeLabel(10, -10, 32768, "Volt"), "10.00Volt");
    EXPECT_EQ(rangeLabel(10, -10, -32768, "Volt"), "-10.00Volt");
    EXPECT_EQ(rangeLabel(10, -10, 16384, "A"), "5.00A");
    EXPECT_EQ(rangeLabel(1000, 0, 0, "rpm"), "500.00rpm");
    EXPECT_EQ(rangeLabel(0.004, -0.004, 32768, " V"), "0.00 V");
    EXPECT_EQ(readingText(2.5), "2.5");
    EXPECT_EQ(readingText(-0.125), "-0.125");
    EXPECT_EQ(readingText(1e20), "100000000000000000000");
    EXPECT_EQ(readingText(1.0 / 3), "0.333333333333333");
}

}  // namespace
}  // namespace quorvexii
