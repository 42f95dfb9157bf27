#include "tools/quorvexiii/core/formula.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include <ostream>
#include <string>
#include <vector>

#include "common/expr/tokens.h"
#include "platform/evaluator/evaluator.h"
#include "tests/tools/quorvexiii/token_oracle.h"

namespace quorvexiii {
namespace {

struct PrepareCase {
    const char* expression;
    int channels;
    bool passes;
    int depth;
    std::vector<int> referenced;
    std::vector<int> integrated;
    bool rate;
};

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

TEST(PrepareTest, DepthCarriesOverToLaterFormulasOfTheRun) {
    RunTables tables;
    tables.reset(4);
    ASSERT_TRUE(prepare("#B0", tables));
    ASSERT_TRUE(prepare("#A1", tables));
    EXPECT_EQ(tables.depth, 2);
}

RunTables tablesFor(int channels, std::initializer_list<const char*> formulas) {
    RunTables tables;
    tables.reset(channels);
    for (const char* f : formulas) {
        EXPECT_TRUE(prepare(f, tables)) << f;
    }
    return tables;
}

std::string render(const CompiledFormula& formula, const SourceSet& sources,
                   const std::vector<std::vector<double>>& channelLags, double sum, double rate) {
    std::vector<std::string> texts;
    for (const ValueSource& s : sources.sources()) {
        switch (s.kind) {
            case ValueSource::Kind::Rate:
                texts.push_back(rateText(rate));
                break;
            case ValueSource::Kind::Channel:
                texts.push_back(valueText(channelLags[static_cast<std::size_t>(s.channel)]
                                                     [static_cast<std::size_t>(s.lag)]));
                break;
            case ValueSource::Kind::Sum:
                texts.push_back(valueText(sum));
                break;
        }
    }
    std::string out;
    formula.build(texts, out);
    return out;
}

TEST(CompiledFormulaTest, PutsValuesInWithHigherChannelsFirst) {
    const RunTables tables = tablesFor(12, {"#10-#1+#11"});
    SourceSet sources;
    const CompiledFormula f("#10-#1+#11", tables, sources);
    std::vector<std::vector<double>> v(12, std::vector<double>{0.0});
    v[1][0] = 2;
    v[10][0] = 7.25;
    v[11][0] = -0.5;
    EXPECT_EQ(render(f, sources, v, 0, 0), "7.25-2.+-.5");
}

TEST(CompiledFormulaTest, LookBackRateAndSumTokens) {
    const RunTables tables = tablesFor(2, {"#B0+#A1*#@0-#intg1/#@"});
    SourceSet sources;
    const CompiledFormula f("#B0+#A1*#@0-#intg1/#@", tables, sources);
    std::vector<std::vector<double>> v(2, std::vector<double>(3, 0.0));
    v[0] = {1, 2, 3};  // lag 0, 1, 2
    v[1] = {4, 5, 6};
    EXPECT_EQ(render(f, sources, v, 0.25, 1000), "3.+5.*1.-.25/1000");
}

TEST(CompiledFormulaTest, AMarkerByteTypedByTheUserStaysText) {
    const std::string expression = std::string("#0") + '\x01' + "\x85\x80";
    const RunTables tables = tablesFor(1, {"#0"});
    SourceSet sources;
    const CompiledFormula f(expression, tables, sources);
    std::vector<std::vector<double>> v(1, std::vector<double>{5});
    EXPECT_EQ(render(f, sources, v, 0, 0), std::string("5.") + '\x01' + "\x85\x80");
}

TEST(CompiledFormulaTest, SourcesAreSharedBetweenFormulas) {
    const RunTables tables = tablesFor(3, {"#2+#0", "#0*#2"});
    SourceSet sources;
    const CompiledFormula a("#2+#0", tables, sources);
    const CompiledFormula b("#0*#2", tables, sources);
    EXPECT_EQ(sources.sources().size(), 2u);
}

using oracle::lagValue;
using oracle::replacedTokenByToken;

TEST(CompiledFormulaTest, MatchesReplacingTokenByTokenOnRandomFormulas) {
    const char* const pieces[] = {"#", "#", "#",  "@", "A", "B", "intg", "0", "1",
                                  "2", "5", "12", "+", "-", ".", "*",    "(", ")"};
    std::mt19937 rng(7);
    const eval::Evaluator evaluator;
    int checked = 0;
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
        SourceSet sources;
        const CompiledFormula formula(expression, tables, sources);
        std::vector<std::string> texts;
        for (const ValueSource& s : sources.sources()) {
            texts.push_back(s.kind == ValueSource::Kind::Rate ? rateText(1000)
                            : s.kind == ValueSource::Kind::Sum
                                ? valueText(-2.75)
                                : valueText(lagValue(s.channel, s.lag)));
        }
        std::string compiled;
        formula.build(texts, compiled);
        const std::string literal = replacedTokenByToken(expression, tables, -2.75, 1000);
        // They differ only where a bare "#", "#A" or "#intg" stands right
        // before a token, and then neither text is a formula.
        if (compiled != literal) {
            EXPECT_FALSE(evaluator.evaluate(compiled).has_value()) << expression;
            EXPECT_FALSE(evaluator.evaluate(literal).has_value()) << expression;
        }
    }
    EXPECT_GT(checked, 3000);
}

TEST(TrialTextTest, NewestScanLookBackAndSumsReadOne) {
    const RunTables tables = tablesFor(2, {"#A0"});
    acq::ValueBlock newest(2, 2);  // D = 1: two scans, scan 1 the newest
    newest.at(0, 0) = 1.5;
    newest.at(0, 1) = 2.5;
    newest.at(1, 1) = -3;
    EXPECT_EQ(trialText("#0+#A0+#@0+#intg1*#1+#@", tables, newest, "1000"),
              "2.5+1.5+2.5+1*-3.+1000");
}

TEST(TrialTextTest, FailsWhenTheBlockLacksTheScans) {
    const RunTables tables = tablesFor(2, {"#B0"});
    acq::ValueBlock shortBlock(2, 1);
    EXPECT_FALSE(trialText("#0+#B0", tables, shortBlock, "1").has_value());
    EXPECT_FALSE(trialText("#1", tables, acq::ValueBlock(1, 3), "1").has_value());
}

}  // namespace
}  // namespace quorvexiii
