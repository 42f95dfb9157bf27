/*
 * Checks prepare, which tests a formula against the run's channel count and notes in RunTables the
 * look-back depth, the channels read and integrated, and whether the rate is used. Formulas
 * compiled into expr::CompiledExpressions are evaluated on one synthetic scan. Each result is
 * compared bit for bit with the oracle, which replaces every token by its value as text for the
 * real evaluator to compute. trialText is checked on hand-built newest blocks.
 */
#include "tools/quorvexiii/core/formula.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <iterator>
#include <random>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/expr/tokens.h"
#include "platform/evaluator/evaluator.h"
#include "tests/tools/quorvexiii/token_oracle.h"

namespace quorvexiii {
namespace {

// One parameter row: the formula and the channel count the run is reset to, whether prepare
// accepts it, and the expected depth. It also gives the referenced and integrated channels in
// ascending order and whether the rate is used.
struct PrepareCase {
    const char* expression;
    int channels;
    bool passes;
    int depth;
    std::vector<int> referenced;
    std::vector<int> integrated;
    bool rate;
};

// gtest prints a failing parameter through this, so the report names the formula and its channel
// count.
void PrintTo(const PrepareCase& c, std::ostream* os) {
    *os << '"' << c.expression << "\" with " << c.channels << " channels";
}

class PrepareTest : public testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareTest, ChecksTheFormulaAndNotesWhatItUses) {
    const PrepareCase& c = GetParam();
    RunTables tables;
    tables.reset(c.channels);
    EXPECT_EQ(prepare(c.expression, tables), c.passes) << c.expression;
    EXPECT_EQ(tables.depth, c.depth) << c.expression;
    EXPECT_EQ(tables.rate, c.rate) << c.expression;
    std::vector<int> referenced, integrated;
    // Scanning the flags from channel 0 upward yields ascending lists, the order the cases are
    // written in.
    for (int ch = 0; ch < kChannelTableSize; ++ch) {
        if (tables.referenced[static_cast<std::size_t>(ch)]) {
            referenced.push_back(ch);
        }
        if (tables.integrated[static_cast<std::size_t>(ch)]) {
            integrated.push_back(ch);
        }
    }
    EXPECT_EQ(referenced, c.referenced) << c.expression;
    EXPECT_EQ(integrated, c.integrated) << c.expression;
}

// The cases show a letter after # as a look-back of that many scans (A 1, B 2, Z 26), #@ alone as
// the rate, and #intg marking a channel integrated. Rejected formulas still keep what was read
// before the failure; e.g. "#INTG0" gets depth 9 from its I.
INSTANTIATE_TEST_SUITE_P(
    Tokens, PrepareTest,
    testing::Values(PrepareCase{"#0", 8, true, 0, {0}, {}, false},
                    PrepareCase{"#10+#1", 12, true, 0, {1, 10}, {}, false},
                    PrepareCase{"#B0*#A1", 4, true, 2, {0, 1}, {}, false},
                    // "#@0" is channel 0 now, not the rate followed by 0.
                    PrepareCase{"#@0", 4, true, 0, {0}, {}, false},
                    PrepareCase{"#@*2+#@3", 4, true, 0, {3}, {}, true},
                    PrepareCase{"#intg2 + 1", 4, true, 0, {2}, {2}, false},
                    PrepareCase{"#Z3", 4, true, 26, {3}, {}, false},
                    PrepareCase{"NA", 4, true, 0, {}, {}, false},
                    // Channels the acquisition lacks are found, even where the lower
                    // channel's token is a prefix of theirs.
                    PrepareCase{"#20", 8, false, 0, {20}, {}, false},
                    PrepareCase{"#256", 8, false, 0, {256}, {}, false},
                    PrepareCase{"#A9", 8, false, 1, {9}, {}, false},
                    PrepareCase{"#intg9", 8, false, 0, {9}, {9}, false},
                    PrepareCase{"#8", 8, false, 0, {8}, {}, false},
                    // Case matters.
                    PrepareCase{"#INTG0", 8, false, 9, {}, {}, false},
                    PrepareCase{"#a0", 8, false, 0, {}, {}, false},
                    // A leading zero would read as channel 0 followed by a digit.
                    PrepareCase{"#01", 8, false, 0, {0}, {}, false},
                    PrepareCase{"#A01", 8, false, 1, {0}, {}, false},
                    PrepareCase{"#intg05", 8, false, 0, {0}, {0}, false},
                    PrepareCase{"# 1", 8, false, 0, {}, {}, false},
                    PrepareCase{"3.3#", 8, false, 0, {}, {}, false}));

// Depth is the largest over the run's formulas: "#A1" after "#B0" leaves it at 2, not 1.
TEST(PrepareTest, DepthCarriesOverToLaterFormulasOfTheRun) {
    RunTables tables;
    tables.reset(4);
    ASSERT_TRUE(prepare("#B0", tables));
    ASSERT_TRUE(prepare("#A1", tables));
    EXPECT_EQ(tables.depth, 2);
}

// A rejected formula fails the calling test, but the tables are still returned.
RunTables tablesFor(int channels, std::initializer_list<const char*> formulas) {
    RunTables tables;
    tables.reset(channels);
    for (const char* f : formulas) {
        EXPECT_TRUE(prepare(f, tables)) << f;
    }
    return tables;
}

using oracle::lagValue;
using oracle::replacedTokenByToken;

// Both empty counts as equal. Values are compared by bit pattern, so -0.0 differs from 0.0 and two
// NaNs with the same bits match, neither of which == gives.
bool sameBits(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() &&
           (!a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b));
}

// One scan of a run: channel c reads lagValue(c, lag) `lag` scans back, every
// same-sign sum reads `sum`.
struct Scan {
    acq::ValueBlock block;
    std::array<double, kChannelTableSize> sums{};
    expr::CycleInput input;

    // The block holds depth + 1 scans per channel, the newest at row depth, so the value lag scans
    // back sits at row depth - lag; with depth 2, lag 2 is row 0.
    Scan(const RunTables& t, double sum, double rate) : block(t.channels, t.depth + 1) {
        for (int c = 0; c < t.channels; ++c) {
            for (int lag = 0; lag <= t.depth; ++lag) {
                block.at(c, t.depth - lag) = lagValue(c, lag);
            }
        }
        sums.fill(sum);
        input = cycleInput(t);
        // input points at this object's block, so the Scan must stay alive and in place while
        // input is used.
        input.newest = &block;
        input.currentRow = t.depth;
        input.sampleRate = rate;
        input.sums = sums;
    }
};

class CompiledFormulaTest : public ::testing::Test {
  protected:
    // The formula compiled for the run and evaluated on one scan.
    std::optional<double> compiled(std::string_view expression, const RunTables& tables,
                                   double sum = -2.75, double rate = 1000) {
        // A fresh set on each call holds only this formula; wasCompiled keeps whether it compiled.
        expr::CompiledExpressions set(evaluator, compileOptions(tables));
        const int f = set.add(expression);
        wasCompiled = set.compiled(f);
        const Scan scan(tables, sum, rate);
        set.load(scan.input);
        return set.evaluate(f);
    }
    std::optional<double> literal(std::string_view expression, const RunTables& tables,
                                  double sum = -2.75, double rate = 1000) {
        // The reference result: the oracle writes each token's value as text and the evaluator
        // reads the whole string.
        return evaluator.evaluate(replacedTokenByToken(std::string(expression), tables, sum, rate));
    }

    const eval::Evaluator evaluator;
    bool wasCompiled = false;
};

TEST_F(CompiledFormulaTest, PutsValuesInWithHigherChannelsFirst) {
    const RunTables tables = tablesFor(12, {"#10-#1+#11"});
    // "#1" is a prefix of "#10" and "#11", so those must be filled in first or they would read as
    // #1 followed by a digit. Expected: 11.5 - 2.5 + 12.5 = 21.5.
    EXPECT_EQ(compiled("#10-#1+#11", tables), 11.5 - 2.5 + 12.5);
    EXPECT_TRUE(wasCompiled);
    EXPECT_TRUE(sameBits(compiled("#10-#1+#11", tables), literal("#10-#1+#11", tables)));
}

TEST_F(CompiledFormulaTest, LookBackRateAndSumTokens) {
    const std::string f = "#B0+#A1*#@0-#intg1/#@";
    const RunTables tables = tablesFor(2, {f.c_str()});
    // #B0 = -2, #A1 = 2.75, #@0 = -1.5, the sum 0.25, the rate 1000.
    EXPECT_EQ(compiled(f, tables, 0.25, 1000), -2 + 2.75 * -1.5 - 0.25 / 1000);
    EXPECT_TRUE(wasCompiled);
    EXPECT_TRUE(sameBits(compiled(f, tables, 0.25, 1000), literal(f, tables, 0.25, 1000)));
}

TEST_F(CompiledFormulaTest, AMarkerByteTypedByTheUserStaysText) {
    // Raw bytes typed after a token stay part of the formula's text, so it neither compiles nor
    // yields a value.
    const std::string expression = std::string("#0") + '\x01' + "\x85\x80";
    const RunTables tables = tablesFor(1, {"#0"});
    EXPECT_FALSE(compiled(expression, tables).has_value());
    EXPECT_FALSE(wasCompiled);
}

TEST_F(CompiledFormulaTest, ValuesAreSharedBetweenFormulas) {
    const RunTables tables = tablesFor(3, {"#2+#0", "#0*#2"});
    expr::CompiledExpressions set(evaluator, compileOptions(tables));
    set.add("#2+#0");
    set.add("#0*#2");
    // Both formulas read the same two channels, so the set keeps one place per channel, not one
    // per occurrence.
    EXPECT_EQ(set.places().size(), 2u);
}

TEST_F(CompiledFormulaTest, MatchesReplacingTokenByTokenOnRandomFormulas) {
    // "#" appears three times so tokens form often; with 13 channels, "12" is a valid channel.
    const char* const pieces[] = {"#", "#", "#",  "@", "A", "B", "intg", "0", "1",
                                  "2", "5", "12", "+", "-", ".", "*",    "(", ")"};
    // A fixed seed makes every run check the same formulas.
    std::mt19937 rng(7);
    int checked = 0;
    int valued = 0;
    for (int iteration = 0; iteration < 12000; ++iteration) {
        std::string expression;
        const int length = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < length; ++i) {
            expression += pieces[rng() % std::size(pieces)];
        }
        RunTables tables;
        tables.reset(13);
        if (!prepare(expression, tables)) {
            continue;
        }
        ++checked;
        // Three sums, including zero and a tiny one, vary what the #intg tokens read.
        for (double sum : {-2.75, 0.0, 1e-20}) {
            const std::optional<double> a = compiled(expression, tables, sum, 1000);
            const std::optional<double> b = literal(expression, tables, sum, 1000);
            EXPECT_TRUE(sameBits(a, b)) << expression;
            valued += b ? 1 : 0;
        }
    }
    // The lower bounds make sure enough formulas were accepted, and enough had values, for the
    // comparison to mean something.
    EXPECT_GT(checked, 3000);
    EXPECT_GT(valued, 3000);
}

TEST(TrialTextTest, NewestScanLookBackAndSumsReadOne) {
    const RunTables tables = tablesFor(2, {"#A0"});
    acq::ValueBlock newest(2, 2);  // D = 1: two scans, scan 1 the newest
    newest.at(0, 0) = 1.5;
    newest.at(0, 1) = 2.5;
    newest.at(1, 1) = -3;
    // "#A0" sets depth 1. #0 and #@0 read the newest row (2.5) and #A0 the row before (1.5).
    // #intg1 reads 1, #1 reads -3 written as "-3.", and #@ takes the rate text "1000" as given.
    EXPECT_EQ(trialText("#0+#A0+#@0+#intg1*#1+#@", tables, newest, "1000"),
              "2.5+1.5+2.5+1*-3.+1000");
}

TEST(TrialTextTest, FailsWhenTheBlockLacksTheScans) {
    const RunTables tables = tablesFor(2, {"#B0"});
    acq::ValueBlock shortBlock(2, 1);
    // "#B0" sets depth 2, which needs three scans but gets one; the second block has three scans
    // but no channel 1.
    EXPECT_FALSE(trialText("#0+#B0", tables, shortBlock, "1").has_value());
    EXPECT_FALSE(trialText("#1", tables, acq::ValueBlock(1, 3), "1").has_value());
}

}  // namespace
}  // namespace quorvexiii
