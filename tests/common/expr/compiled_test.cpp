/*
 * Checks that CompiledExpressions gives, for every expression, exactly the bits the text path
 * gives. On the text path a Substituter writes each #-place of the expression as number text from
 * a CycleInput, and the Evaluator reads the text. A seeded Generator builds input shapes,
 * expressions from the language's operators and every token form, and cycles of values; ten
 * parameterised shards compare the two paths on these. Named cases pin number-text details, glued
 * tokens that must stay uncompiled, places shared between expressions, and readBack against
 * evaluating numberText and generalText.
 */
#include "common/expr/compiled.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/evaluator/evaluator.h"

namespace {

using expr::CompiledExpressions;
using expr::CompileOptions;
using expr::CycleInput;

// Bit for bit, or both failing.
bool same(const std::optional<double>& a, const std::optional<double>& b) {
    // Comparing bit patterns makes -0.0 differ from 0.0, and a NaN matches only a NaN with the
    // same bits.
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

// Seventeen significant digits let values that differ only in the last bit print differently.
std::string show(std::optional<double> v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v.value_or(0.0));
    return v ? std::string(buf) : std::string("failure");
}

// --- The generator ----------------------------------------------------------
// Expressions are put together from the language's pieces and the token forms
// of every tool, with odd spacing and the glued forms; values are drawn from
// magnitudes that exercise the number text (negative values, values that
// round to zero, halves at the last place, large and non-finite ones). It
// never writes a number as the tools do: the only number texts here are
// constants typed as a user types them.
class Generator {
  public:
    // A given seed always yields the same sequence, so a failing shard reproduces.
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    // n must be positive; the result lies in 0 to n-1.
    int below(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // Case 2 scales by 2^-50 to 2^-69. Case 3 puts an odd number below 2^20 at 2^-52 to 2^-59.
    // Case 6 spans about 2^20 to 2^80. Case 7 is infinite in about one draw in ten, NaN in about
    // one in ten of the rest, and otherwise falls through to the default.
    double value() {
        switch (below(12)) {
            case 0:
                return 0.0;
            case 1:
                return -0.0;
            case 2:  // rounds to zero under every pattern, or nearly
                return (chance(50) ? -1 : 1) *
                       std::ldexp(1.0 + below(1000) / 1000.0, -50 - below(20));
            case 3:  // a half at the 15th to 17th place
                return (chance(50) ? -1 : 1) *
                       std::ldexp(static_cast<double>(below(1 << 20) | 1), -52 - below(8));
            case 4:
                return below(2001) - 1000;
            case 5:
                return (below(20001) - 10000) / 4.0;
            case 6:  // large
                return (chance(50) ? -1 : 1) *
                       std::ldexp(1.0 + below(1 << 20) / 1048576.0, 20 + below(60));
            case 7:
                if (chance(10)) {
                    return chance(50) ? std::numeric_limits<double>::infinity()
                                      : -std::numeric_limits<double>::infinity();
                }
                if (chance(10)) {
                    return std::numeric_limits<double>::quiet_NaN();
                }
                [[fallthrough]];
            default: {
                // Any double between about 1e-6 and 1e3 in magnitude.
                const double m = std::ldexp(static_cast<double>(random_() >> 11), -53);
                return (chance(40) ? -1 : 1) * std::ldexp(0.5 + m / 2, below(30) - 20);
            }
        }
    }

    struct Shape {
        CompileOptions options;
        int windowRows = 1;
        int digitalInput = -1;
        expr::DigitalRow digitalRow = expr::DigitalRow::First;
        bool sums = false;
        bool windowIsNewest = false;
    };

    // Depth is 0 in half the shapes and 0 to 4 in the rest. The digital input is -1 in 30% of
    // shapes and can equal channelCount, one past the last channel. referenced and integrated get
    // one entry per channel only in half of the shapes with sums; otherwise they stay empty.
    Shape shape() {
        Shape s;
        s.options.channelCount = 1 + below(14);
        s.options.depth = chance(50) ? 0 : below(5);
        s.options.statistics = chance(40);
        const int places[] = {17, 16, 15};
        s.options.valuePlaces = places[below(3)];
        s.options.statisticPlaces = chance(80) ? 15 : places[below(3)];
        s.options.rateForm = chance(50) ? expr::RateForm::General : expr::RateForm::Pattern;
        s.windowRows = 1 + below(4);
        s.digitalInput = chance(30) ? -1 : below(s.options.channelCount + 1);
        s.digitalRow = chance(50) ? expr::DigitalRow::First : expr::DigitalRow::Last;
        s.sums = chance(40);
        s.options.sums = s.sums;
        if (s.sums && chance(50)) {
            for (int c = 0; c < s.options.channelCount; ++c) {
                s.options.referenced.push_back(chance(80) ? 1 : 0);
                s.options.integrated.push_back(chance(50) ? 1 : 0);
            }
        }
        s.windowIsNewest = chance(20);
        return s;
    }

    // In three draws out of a hundred the channel may lie up to three past the last one, giving
    // places outside the block.
    std::string channel(const Shape& s) {
        return std::to_string(chance(97) ? below(s.options.channelCount)
                                         : below(s.options.channelCount + 3));
    }

    // Case 3 writes # followed by a letter from @ onward, picked from depth+1 letters (one more in
    // 5% of draws), then a channel. The statistic, digital and intg forms mostly appear when the
    // shape enables them, but 5% of the time even when it does not.
    std::string token(const Shape& s) {
        static const char* const kSuffixes[] = {"min", "max", "ave", "rms", "acrms"};
        if (chance(4)) {  // glued and stray forms
            static const char* const kOdd[] = {"1#0",  "#0.5", "#0e3",    "#1#@",   "##0", "#A#1",
                                               "#1#0", "#",    "#Z0",     "#@1",    "#01", "#rms#0",
                                               ".#0",  "#0 1", "bin(#0)", "hex(#@)"};
            return kOdd[below(16)];
        }
        switch (below(10)) {
            case 0:
            case 1:
            case 2:
                return "#" + channel(s);
            case 3: {
                std::string t = "#";
                t += static_cast<char>('@' + below(s.options.depth + (chance(95) ? 1 : 2)));
                return t + channel(s);
            }
            case 4:
                return "#@";
            case 5:
                if (s.options.statistics || chance(5)) {
                    return std::string("#") + kSuffixes[below(5)] + channel(s);
                }
                return "#" + channel(s);
            case 6:
                if (s.options.statistics || chance(5)) {
                    return std::string(chance(50) ? "#dig" : "#digx") +
                           std::to_string(below(chance(95) ? 8 : 9));
                }
                return "#@";
            case 7:
                if (s.sums || chance(5)) {
                    return "#intg" + channel(s);
                }
                return "#" + channel(s);
            default: {
                static const char* const kConstants[] = {"3.3", "20",       "5.",      ".25", "0",
                                                         "1e3", "bin(101)", "hex(ff)", "2"};
                return kConstants[below(9)];
            }
        }
    }

    std::string blank() {
        static const char* const kBlanks[] = {"", "", "", " ", "  ", "\t"};
        return kBlanks[below(6)];
    }

    std::string operand(const Shape& s, int depth) {
        // Past depth 3, or in 55% of draws, an operand is a plain token, which bounds the nesting.
        if (depth > 3 || chance(55)) {
            return token(s);
        }
        switch (below(5)) {
            case 0:
                return "(" + blank() + expression(s, depth + 1) + blank() + ")";
            case 1:
                return (chance(50) ? "-" : "!") + operand(s, depth + 1);
            case 2: {
                static const char* const kOne[] = {"abs", "round", "floor", "ceil",
                                                   "log", "log10", "sqrt"};
                return std::string(kOne[below(7)]) + "(" + expression(s, depth + 1) + ")";
            }
            case 3: {
                static const char* const kMany[] = {"sum", "avg", "max", "min"};
                std::string t = std::string(kMany[below(4)]) + "(" + expression(s, depth + 1);
                for (int k = below(3); k > 0; --k) {
                    t += "," + blank() + expression(s, depth + 1);
                }
                return t + ")";
            }
            default:
                return token(s);
        }
    }

    std::string expression(const Shape& s, int depth = 0) {
        static const char* const kOps[] = {"+", "-", "*",  "/", "^",  "%",  "&",
                                           "|", ">", ">=", "<", "<=", "!=", "=="};
        std::string e = operand(s, depth);
        // The top level adds up to three more operands and each nested level at most one; 3% of
        // expressions end with a token where an operator belongs.
        for (int k = below(depth == 0 ? 4 : 2); k > 0; --k) {
            e += blank() + kOps[below(14)] + blank() + operand(s, depth);
        }
        if (chance(3)) {
            e += " " + token(s);  // a place where an operator is expected
        }
        return e;
    }

    // One cycle's values for the shape.
    struct Cycle {
        acq::ValueBlock newest;
        acq::ValueBlock window;
        std::vector<double> sums;
        CycleInput input;
    };

    // newest gets depth+1 rows and window gets windowRows rows of random values. In 70% of cycles
    // the digital input's window column instead holds -20 to 279.75 in quarter steps. Sums get one
    // value per channel only when the shape has them.
    void fill(const Shape& s, Cycle& cycle) {
        const int n = s.options.channelCount;
        const int rows = s.options.depth + 1;
        cycle.newest.resize(n, rows);
        for (double& v : cycle.newest.data()) {
            v = value();
        }
        cycle.window.resize(n, s.windowRows);
        for (double& v : cycle.window.data()) {
            v = value();
        }
        if (s.digitalInput >= 0 && s.digitalInput < n && chance(70)) {
            for (int r = 0; r < s.windowRows; ++r) {
                cycle.window.at(s.digitalInput, r) = below(300) - 20 + below(4) / 4.0;
            }
        }
        cycle.sums.clear();
        if (s.sums) {
            for (int c = 0; c < n; ++c) {
                cycle.sums.push_back(value());
            }
        }
        // Resetting the input first keeps nothing from the previous cycle.
        CycleInput& in = cycle.input;
        in = CycleInput{};
        in.newest = &cycle.newest;
        in.currentRow = s.options.depth;
        // With windowIsNewest the window and newest pointers name the same block.
        in.window = s.windowIsNewest ? &cycle.newest : &cycle.window;
        // Most cycles get a rate that is a multiple of 1000 up to 50000; the rest get any
        // generated value, non-finite ones included.
        in.sampleRate = chance(80) ? 1000.0 * (1 + below(50)) : value();
        in.rateForm = s.options.rateForm;
        in.channelCount = n;
        in.depth = s.options.depth;
        in.statistics = s.options.statistics;
        in.valuePlaces = s.options.valuePlaces;
        in.statisticPlaces = s.options.statisticPlaces;
        // The ends vary by channel: channel 3 gives 13 and -11.
        in.upperEnd = [](int c) { return 10.0 + c; };
        in.lowerEnd = [](int c) { return -10.0 - c / 3.0; };
        in.digitalInput = s.digitalInput;
        in.digitalRow = s.digitalRow;
        in.sums = cycle.sums;
        in.referenced = s.options.referenced;
        in.integrated = s.options.integrated;
    }

  private:
    std::mt19937_64 random_;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr int kExpressionsPerShard = 1000;  // the sanitizer tree: a tenth
constexpr int kReadBackValues = 10000;
#else
constexpr int kExpressionsPerShard = 10000;
constexpr int kReadBackValues = 100000;
#endif
constexpr int kCyclesPerExpression = 10;
constexpr int kShards = 10;  // 10 x 10000 x 10 = 1,000,000 pairs in the ci tree

class Differential : public ::testing::TestWithParam<int> {};

TEST_P(Differential, CompiledEqualsTextPathBitForBit) {
    // Each shard derives its own seed from its parameter, so the shards cover different
    // expressions and each one repeats exactly.
    Generator g(0x5eed0000u + static_cast<std::uint64_t>(GetParam()));
    eval::Evaluator evaluator;
    expr::Substituter substituter;
    Generator::Cycle cycle;
    long pairs = 0;
    long compiledPairs = 0;
    long succeeded = 0;
    int mismatches = 0;
    // A shard stops after five mismatches, which leaves the pair count short, so the count check
    // below fails as well.
    for (int e = 0; e < kExpressionsPerShard && mismatches < 5; ++e) {
        const Generator::Shape shape = g.shape();
        const std::string expression = g.expression(shape);
        // One set per expression, compiled once from the shape's options and then loaded with ten
        // cycles of values.
        CompiledExpressions set(evaluator, shape.options);
        const int index = set.add(expression);
        for (int k = 0; k < kCyclesPerExpression; ++k) {
            g.fill(shape, cycle);
            set.load(cycle.input);
            const std::optional<double> compiled = set.evaluate(index);
            const std::optional<std::string_view> text =
                substituter.substitute(expression, cycle.input);
            // A failed substitution counts as a failure, to be matched by an empty compiled
            // result.
            std::optional<double> reference = std::nullopt;
            if (text) {
                reference = evaluator.evaluate(*text);
            }
            ++pairs;
            compiledPairs += set.compiled(index) ? 1 : 0;
            succeeded += reference ? 1 : 0;
            if (!same(compiled, reference)) {
                ++mismatches;
                ADD_FAILURE() << "expression \"" << expression << "\" text \""
                              << (text ? std::string(*text) : std::string("<no text>"))
                              << "\": compiled " << show(compiled) << ", text path "
                              << show(reference);
            }
        }
    }
    EXPECT_EQ(pairs, static_cast<long>(kExpressionsPerShard) * kCyclesPerExpression);
    // The comparison means something only when many pairs run compiled (the
    // generator writes glued and misplaced tokens on purpose) and many
    // evaluate to a value.
    EXPECT_GT(compiledPairs, pairs / 2);
    EXPECT_GT(succeeded, pairs / 5);
}

INSTANTIATE_TEST_SUITE_P(Shards, Differential, ::testing::Range(0, kShards));

// --- Cases worth naming -----------------------------------------------------

struct Fixture {
    // Channel c, scan s of newest holds c + s/10, so channel 0's newest value, at row 2, is 0.2;
    // window holds c*2 + s.
    acq::ValueBlock newest{3, 3};
    acq::ValueBlock window{3, 4};
    CycleInput in;
    eval::Evaluator evaluator;
    std::vector<double> sums{0.5, -2.25, 7.0};

    Fixture() {
        for (int s = 0; s < 3; ++s) {
            for (int c = 0; c < 3; ++c) {
                newest.at(c, s) = c + s / 10.0;
            }
        }
        for (int s = 0; s < 4; ++s) {
            for (int c = 0; c < 3; ++c) {
                window.at(c, s) = c * 2 + s;
            }
        }
        in.newest = &newest;
        in.window = &window;
        in.currentRow = 2;
        in.depth = 2;
        in.channelCount = 3;
        in.sampleRate = 1000;
        in.upperEnd = [](int) { return 10.0; };
        in.lowerEnd = [](int) { return -10.0; };
    }

    // The reference result: substitute, then evaluate; if substitution fails, the result is empty.
    std::optional<double> text(std::string_view e) {
        expr::Substituter s;
        const auto t = s.substitute(e, in);
        return t ? evaluator.evaluate(*t) : std::nullopt;
    }
};

TEST(CompiledExpressions, ValuesEnterAsTheirTextReadsBack) {
    Fixture f;
    struct Case {
        const char* expression;
        double value;  // channel 0's newest value
        int places;
    };
    const Case cases[] = {
        {"#0", 0.1 + 0.2, 17},             // 17 digits: .30000000000000004
        {"#0", 0.1 + 0.2, 15},             // rounded to .3
        {"#0*1", 1e-18, 17},               // a lone point
        {"1/#0", -1e-18, 17},              // a lone point, not -0: +infinity
        {"#0", std::ldexp(1.0, -17), 16},  // a half at the last place
        {"#0^2", -1.5, 17},                // "-1.5^2": the minus belongs to the number
        {"2--#0", 3, 17},
        {"#0", 123456789.123456789, 16},
    };
    for (const Case& c : cases) {
        // Row 2 is channel 0's newest row because currentRow is 2.
        f.newest.at(0, 2) = c.value;
        f.in.valuePlaces = c.places;
        expr::CompiledExpression compiled(c.expression, f.evaluator, CompileOptions::of(f.in));
        EXPECT_TRUE(compiled.compiled()) << c.expression;
        const auto a = compiled.evaluate(f.in);
        const auto b = f.text(c.expression);
        EXPECT_TRUE(same(a, b)) << c.expression << " " << show(a) << " " << show(b);
        ASSERT_TRUE(a.has_value()) << c.expression;
    }
    f.newest.at(0, 2) = 1e-18;
    f.in.valuePlaces = 17;
    // The lone point reads as zero, so the division gives positive infinity rather than a failure.
    EXPECT_EQ(
        expr::CompiledExpression("1/#0", f.evaluator, CompileOptions::of(f.in)).evaluate(f.in),
        std::numeric_limits<double>::infinity());
}

TEST(CompiledExpressions, GluedPlacesAndDigitArgumentsKeepTheTextPathResult) {
    Fixture f;
    f.in.rateForm = expr::RateForm::General;  // "1000", no point
    f.in.channelCount = 3;
    // With 12 channels "#1#@" reads channel 11 out of the rate's digits.
    acq::ValueBlock wide(12, 3);
    for (int c = 0; c < 12; ++c) {
        wide.at(c, 2) = c + 0.5;
    }
    // Every glued form must stay uncompiled, for both 3 and 12 channels, and still equal the text
    // path's result.
    const char* const glued[] = {"1#0",     "#0.5",    "#0e3",    "#1#@", "##0",  "#A#1",
                                 "hex(#@)", "bin(#@)", "bin(#0)", "2 #0", "(2)#0"};
    for (const char* e : glued) {
        for (int n : {3, 12}) {
            f.in.channelCount = n;
            f.in.newest = n == 12 ? &wide : &f.newest;
            expr::CompiledExpression compiled(e, f.evaluator, CompileOptions::of(f.in));
            EXPECT_FALSE(compiled.compiled()) << e;
            EXPECT_TRUE(same(compiled.evaluate(f.in), f.text(e))) << e << " n=" << n;
        }
    }
    // The text path reads the rate's digits here, and the compiled form agrees.
    f.in.channelCount = 3;
    f.in.newest = &f.newest;
    // With rate text 1000, bin(#@) reads 1000 as binary, which is 8.
    EXPECT_EQ(
        expr::CompiledExpression("bin(#@)", f.evaluator, CompileOptions::of(f.in)).evaluate(f.in),
        8.0);
    // "2 #0" is 2 minus 1.5 when the value is negative.
    f.newest.at(0, 2) = -1.5;
    // The place writes -1.5 after 2 and a space, and the text reads as the subtraction 2 -1.5 =
    // 0.5.
    EXPECT_EQ(
        expr::CompiledExpression("2 #0", f.evaluator, CompileOptions::of(f.in)).evaluate(f.in),
        0.5);
}

TEST(CompiledExpressions, SharedPlacesAreReadOncePerCycleAndEachExpressionFailsAlone) {
    Fixture f;
    f.in.statistics = true;
    f.in.sums = f.sums;
    CompiledExpressions set(f.evaluator, CompileOptions::of(f.in));
    // #rms1 appears in both a and b but is a single shared place.
    const int a = set.add("#0+#A0+#rms1");
    const int b = set.add("#rms1*2+#intg2");
    const int c = set.add("#B2/#0");
    EXPECT_EQ(set.places().size(), 5u);  // #0, #A0, #rms1, #intg2, #B2
    f.in.currentRow = 2;
    set.load(f.in);
    for (int i : {a, b, c}) {
        EXPECT_TRUE(set.compiled(i));
    }
    EXPECT_TRUE(same(set.evaluate(a), f.text("#0+#A0+#rms1")));
    EXPECT_TRUE(same(set.evaluate(b), f.text("#rms1*2+#intg2")));
    // 0/0: only the division fails.
    f.newest.at(2, 0) = 0.0;
    f.newest.at(0, 2) = 0.0;
    // Values are taken when the set is loaded, so the changed block needs another load before
    // evaluating.
    set.load(f.in);
    EXPECT_FALSE(set.evaluate(c).has_value());
    EXPECT_FALSE(f.text("#B2/#0").has_value());
    EXPECT_TRUE(set.evaluate(a).has_value());
    // A place the input lacks (a row before the block) fails where it is used.
    f.in.currentRow = 1;
    set.load(f.in);
    // With currentRow 1, #B2 points at row -1, so c fails, while b uses no earlier row and still
    // matches.
    EXPECT_FALSE(set.evaluate(c).has_value());
    EXPECT_FALSE(f.text("#B2/#0").has_value());
    EXPECT_TRUE(same(set.evaluate(b), f.text("#rms1*2+#intg2")));
}

TEST(ReadBack, EqualsReadingTheNumberText) {
    eval::Evaluator evaluator;
    std::mt19937_64 random(7);
    Generator g(11);
    for (int i = 0; i < kReadBackValues; ++i) {
        double v = g.value();
        // Every third value is raw bits, which brings in subnormals, infinities and NaN payloads;
        // for NaN, readBack only has to stay NaN.
        if (i % 3 == 0) {
            v = std::bit_cast<double>(random());  // any bit pattern
        }
        for (int places : {0, 1, 5, 15, 16, 17, 20}) {
            const double fast = expr::readBack(v, places);
            const std::optional<double> text = evaluator.evaluate(expr::numberText(v, places));
            if (std::isnan(v)) {
                EXPECT_TRUE(std::isnan(fast));
                continue;
            }
            ASSERT_TRUE(text.has_value());
            ASSERT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(*text))
                << "value " << show(v) << " places " << places;
        }
        // The general form is checked on finite values only.
        if (std::isfinite(v)) {
            const std::optional<double> general = evaluator.evaluate(expr::generalText(v));
            ASSERT_EQ(std::bit_cast<std::uint64_t>(expr::readBackGeneral(v)),
                      std::bit_cast<std::uint64_t>(*general));
        }
    }
}

}  // namespace
