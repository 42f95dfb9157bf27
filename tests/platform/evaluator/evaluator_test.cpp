/*
 * Checks an expression evaluator that turns text into a double, or into no value when the text
 * cannot be read or a step gives NaN. Parameterised cases fix exact results for number forms,
 * precedence, unary operators, blanks, functions, modulo, logic and infinities. Plain tests cover
 * rejected texts, the nesting and length limits, long argument lists and numbers outside the
 * double range. Program tests parse once and run many times, and check that squaring matches
 * std::pow bit for bit. The last test calls the evaluator through the expr::Evaluator interface.
 */
#include "platform/evaluator/evaluator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/evaluator/program.h"

namespace {

// Pairs a text with the exact double it must give; the expected values are either exactly
// representable or computed the same way the parser rounds, as 0.1 + 0.2 is.
struct ValueCase {
    const char* text;
    double expected;
};

// gtest calls this to name a failing case, so the report shows the quoted text.
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class EvaluatorValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(EvaluatorValues, GivesTheValue) {
    const eval::Evaluator evaluator;
    const std::optional<double> v = evaluator.evaluate(GetParam().text);
    ASSERT_TRUE(v.has_value());
    // Exact equality: ".30000000000000004" must round to the very double that 0.1 + 0.2 gives.
    EXPECT_EQ(*v, GetParam().expected);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// A lone "." reads as 0, so ".==1" is 0==1, which is 0; empty or all-blank text also gives 0.
INSTANTIATE_TEST_SUITE_P(NumberForms, EvaluatorValues,
                         ::testing::Values(ValueCase{"5.", 5}, ValueCase{".25", 0.25},
                                           ValueCase{"-.5", -0.5}, ValueCase{".", 0},
                                           ValueCase{"-.", 0}, ValueCase{"3.3", 3.3},
                                           ValueCase{"20", 20}, ValueCase{"007.50", 7.5},
                                           ValueCase{".30000000000000004", 0.1 + 0.2},
                                           ValueCase{".==1", 0}, ValueCase{"", 0},
                                           ValueCase{" \t ", 0}));

// "^" groups to the right (2^3^2 = 2^9 = 512) while "-" and "/" group to the left (10-4-3 = 3);
// "%" binds like "*" (7-6%4 = 7-2); "<" binds tighter than "==", so "3==2<3" is 3==1, which is 0;
// "&" binds tighter than "|".
INSTANTIATE_TEST_SUITE_P(
    Precedence, EvaluatorValues,
    ::testing::Values(ValueCase{"1+2*3", 7}, ValueCase{"2*3^2", 18}, ValueCase{"2^3^2", 512},
                      ValueCase{"10-4-3", 3}, ValueCase{"8/4/2", 1}, ValueCase{"7-6%4", 5},
                      ValueCase{"(1+2)*3", 9}, ValueCase{"1+2>2.5", 1},
                      ValueCase{"20*log10(100)>23", 1}, ValueCase{"4^2>=(3+5)", 1},
                      ValueCase{"max(1,2,4)>3.3", 1}, ValueCase{"1<2&3<2", 0},
                      ValueCase{"1|0&0", 1}, ValueCase{"0&0|1", 1}, ValueCase{"3==2<3", 0},
                      ValueCase{"3>2==1", 1}, ValueCase{"(1<3)&(2<5)", 1}));

// Unary minus binds tighter than "^": "-2^2" is (-2)^2 = 4, and "2^-2^2" is 2^((-2)^2) = 16; "!"
// gives 1 only for 0, and it binds before "+", so "!0+1" is 2.
INSTANTIATE_TEST_SUITE_P(
    UnaryOperators, EvaluatorValues,
    ::testing::Values(ValueCase{"-2+3", 1}, ValueCase{"2--3", 5}, ValueCase{"3*-2", -6},
                      ValueCase{"2^-1", 0.5}, ValueCase{"(-2)*3", -6}, ValueCase{"max(1,-5)", 1},
                      ValueCase{"min(1,-5)", -5}, ValueCase{"--2", 2}, ValueCase{"+2", 2},
                      ValueCase{"1-+2", -1}, ValueCase{"-1.5^2", 2.25}, ValueCase{"-2^2", 4},
                      ValueCase{"2^-2^2", 16}, ValueCase{"!0", 1}, ValueCase{"!2.5", 0},
                      ValueCase{"!0+1", 2}, ValueCase{"!(1>2)", 1}, ValueCase{"1&!0", 1}));

// Spaces, tabs and CR LF may sit between any tokens, inside hex's argument too; avg(1,.25,5,5) is
// 2.8125, which is below 8.
INSTANTIATE_TEST_SUITE_P(Blanks, EvaluatorValues,
                         ::testing::Values(ValueCase{" ( 1 + 2 ) * 3 ", 9},
                                           ValueCase{"max ( 1 , 2 ) ", 2},
                                           ValueCase{"\t2\t>=\t2\r\n", 1},
                                           ValueCase{"avg(1.,.25,5.,5.)<8 ", 1},
                                           ValueCase{"hex( ff )", 255}));

// round takes halves away from zero in both directions; bin and hex read their argument as base-2
// and base-16 digits, hex in either case; function names ignore case.
INSTANTIATE_TEST_SUITE_P(
    Functions, EvaluatorValues,
    ::testing::Values(ValueCase{"abs(-2.5)", 2.5}, ValueCase{"round(2.5)", 3},
                      ValueCase{"round(-2.5)", -3}, ValueCase{"round(.49)", 0},
                      ValueCase{"floor(-1.5)", -2}, ValueCase{"ceil(-1.5)", -1},
                      ValueCase{"bin(1011)", 11}, ValueCase{"bin(0)", 0}, ValueCase{"hex(fF)", 255},
                      ValueCase{"hex(1A)+1", 27}, ValueCase{"avg(1,2,3,4)", 2.5},
                      ValueCase{"avg(5)", 5}, ValueCase{"log(1)", 0}, ValueCase{"log10(1000)", 3},
                      ValueCase{"sqrt(16)", 4}, ValueCase{"sum(1,2,3)", 6}, ValueCase{"sum(7)", 7},
                      ValueCase{"max(1,2.5,-3)", 2.5}, ValueCase{"min(1,2.5,-3)", -3},
                      ValueCase{"min(4)", 4}, ValueCase{"MAX(1,Abs(-3))", 3},
                      ValueCase{"max(min(1,2),sum(1,1))", 2}));

// "%" takes the sign of the left operand (-7%3 = -1, 7%-3 = 1), "&" and "|" treat any nonzero as
// true and give 0 or 1, and infinities are ordinary results that compare normally.
INSTANTIATE_TEST_SUITE_P(ModuloLogicAndInfinity, EvaluatorValues,
                         ::testing::Values(ValueCase{"7%3", 1}, ValueCase{"-7%3", -1},
                                           ValueCase{"7%-3", 1}, ValueCase{"7.5%2", 1.5},
                                           ValueCase{"1&2", 1}, ValueCase{"0|0", 0},
                                           ValueCase{"0|-3", 1}, ValueCase{"3!=3", 0},
                                           ValueCase{"3==3", 1}, ValueCase{"2>=2", 1},
                                           ValueCase{"2<=1", 0}, ValueCase{"2<2", 0},
                                           ValueCase{"log10(0)", -kInf},
                                           ValueCase{"log10(0)>23", 0}, ValueCase{"1/0", kInf},
                                           ValueCase{"-1/0<0", 1}, ValueCase{"max(1/0,1)", kInf}));

// Rejected: dangling operators, unbalanced or empty parentheses, a comma outside a call, adjacent
// numbers, "&&", "||", "=" and "=>", postfix "!", unknown names and constants, exponent notation,
// wrong argument counts, bin arguments that are not plain 0/1 digits, a hex prefix, control bytes
// and non-ASCII bytes.
TEST(Evaluator, FailsOnWhatItCannotRead) {
    const eval::Evaluator evaluator;
    for (const char* text :
         {"1+",       "(1",        "1)",       "()",     "(1,2)",   "1 2",     "1..2",
          "1.2.3",    "=",         "1=1",      "1&&1",   "1||0",    "1=>1",    "!",
          "-",        "5!",        "5 !",      "#0",     "#0>3.3",  "1+#",     "max()",
          "min(1,)",  "sum(,1)",   "abs(1,2)", "sqrt()", "round",   "foo(1)",  "pi",
          "e",        "1e3",       "bin(102)", "bin()",  "bin(1.)", "bin(-1)", "hex(g)",
          "hex(1 2)", "hex(0x1f)", "hex(",     "1,2",    "\x01",    "ä"}) {
        // The quoted text names the case that failed.
        EXPECT_FALSE(evaluator.evaluate(text).has_value()) << '"' << text << '"';
    }
}

// NaN at any step fails the whole text, even where a later step would hide it: "(0/0)==1" would
// otherwise yield 0.
TEST(Evaluator, FailsWhenAnyStepGivesNaN) {
    const eval::Evaluator evaluator;
    for (const char* text : {"0/0", "sqrt(-1)", "log(-1)", "sqrt(-1)>0", "(0/0)==1", "1%0",
                             "1/0-1/0", "0*(1/0)", "(-8)^(1/3)", "avg(1/0,-1/0)"}) {
        EXPECT_FALSE(evaluator.evaluate(text).has_value()) << '"' << text << '"';
    }
}

TEST(Evaluator, LimitsNestingAndLengthWithoutDeepRecursion) {
    const eval::Evaluator evaluator;
    // Builds depth copies of open, then 1, then depth closing parentheses; with depth 2 and "abs("
    // it gives "abs(abs(1))".
    const auto nested = [](int depth, const std::string& open) {
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += open;
        }
        text += "1";
        text.append(static_cast<std::size_t>(depth), ')');
        return text;
    };
    // Plain parentheses and function calls both count toward kMaxNesting; one level more fails.
    EXPECT_EQ(evaluator.evaluate(nested(eval::kMaxNesting, "(")), 1.0);
    EXPECT_FALSE(evaluator.evaluate(nested(eval::kMaxNesting + 1, "(")).has_value());
    EXPECT_EQ(evaluator.evaluate(nested(eval::kMaxNesting, "abs(")), 1.0);
    EXPECT_FALSE(evaluator.evaluate(nested(eval::kMaxNesting + 1, "max(")).has_value());
    // Hostile texts within the length limit stay cheap: no recursion at all.
    EXPECT_FALSE(evaluator.evaluate(std::string(eval::kMaxTextLength, '(')).has_value());
    // Each pair of minus signs cancels, so kMaxTextLength - 1 of them before 1 giving -1 means the
    // count is odd; the whole text is exactly the length limit.
    std::string minuses(eval::kMaxTextLength - 1, '-');
    EXPECT_EQ(evaluator.evaluate(minuses + "1"), -1.0);

    std::string longest(eval::kMaxTextLength - 1, ' ');
    longest.insert(0, "1");
    EXPECT_EQ(evaluator.evaluate(longest), 1.0);
    // Trailing blanks count toward the length: kMaxTextLength characters pass, and one more fails.
    EXPECT_FALSE(evaluator.evaluate(longest + " ").has_value());
}

TEST(Evaluator, ManyArgumentsAndLongSums) {
    const eval::Evaluator evaluator;
    std::string sum = "sum(1";
    std::string chain = "1";
    for (int i = 0; i < 999; ++i) {
        sum += ",1";
        chain += "+1";
    }
    sum += ")";
    EXPECT_EQ(evaluator.evaluate(sum), 1000.0);
    EXPECT_EQ(evaluator.evaluate(chain), 1000.0);
    // avg of 1000, 1000 and 1 is 2001 / 3 = 667.
    EXPECT_EQ(evaluator.evaluate("avg(" + sum + "," + chain + ",1)"), 667.0);
}

TEST(Evaluator, NumbersBeyondTheDoubleRange) {
    const eval::Evaluator evaluator;
    // 1 followed by 400 zeros overflows to infinity instead of failing; 400 zeros after the point
    // underflow to 0; leading zeros do not count toward the range.
    EXPECT_EQ(evaluator.evaluate("1" + std::string(400, '0')), kInf);
    EXPECT_EQ(evaluator.evaluate("." + std::string(400, '0') + "1"), 0.0);
    EXPECT_EQ(evaluator.evaluate(std::string(400, '0') + "2.5"), 2.5);
}

// A parsed Program gives the same result on every run() (max(-6, 8) - 1 = 7), and a parse can
// succeed while its run yields no value.
TEST(Program, ParsesOnceAndRunsAgain) {
    const std::optional<eval::Program> p = eval::Program::parse("max(3*-2, 2^3) - 1");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->run(), 7.0);
    EXPECT_EQ(p->run(), 7.0);
    EXPECT_FALSE(eval::Program::parse("max(").has_value());
    // A valid parse can still fail when run.
    const std::optional<eval::Program> nan = eval::Program::parse("0/0");
    ASSERT_TRUE(nan.has_value());
    EXPECT_FALSE(nan->run().has_value());
}

// "x^2" skips the pow call where the product gives the same bits; it must
// give pow's bits everywhere, including where pow and x * x differ (about one
// square in two thousand here: squares close to halfway between two doubles,
// such as those of odd 27-bit integers).
TEST(Program, SquaresGivePowsBits) {
    // Parsed with a one-element list, the text takes x from the one-element span handed to
    // value().
    const std::optional<eval::Program> text = eval::Program::parse("\x01^2", std::vector<int>{0});
    ASSERT_TRUE(text.has_value());
    volatile double two = 2.0;  // a literal 2.0 would let the compiler put x * x in place of pow
    // Edge inputs: signed zeros, powers of two whose squares come near the ends of the double
    // range, the smallest subnormal, infinities, and 134217727 (2^27 - 1), an odd 27-bit integer.
    std::vector<double> xs = {0.0,     -0.0,      1.0,       -3.0,      0x1p-450,
                              0x1p450, -0x1p-451, 0x1.8p451, 0x1p-1074, 1e-300,
                              1e300,   1e200,     kInf,      -kInf,     134217727.0};
    // A fixed seed makes the sample the same on every run; each of the 400000 rounds adds up to
    // three values.
    std::mt19937_64 random(7);
    for (int i = 0; i < 400000; ++i) {
        // Any finite double, then values a user's channels hold.
        const auto bits = random();
        const double any = std::bit_cast<double>(bits);
        if (std::isfinite(any)) {
            xs.push_back(any);
        }
        xs.push_back(std::uniform_real_distribution<double>(-1e4, 1e4)(random));
        // An odd integer of 27 bits: its square lies halfway between two
        // doubles when it needs 54 bits.
        xs.push_back(static_cast<double>((random() & ((1u << 26) - 1)) | (1u << 26) | 1u));
    }
    int differ = 0;
    int powAndProductDiffer = 0;
    for (const double x : xs) {
        // The volatile exponent keeps std::pow an actual call, so expected really is pow's result.
        const double expected = std::pow(x, two);
        const double got = text->value(std::span<const double>(&x, 1));
        // Counts the inputs where pow and a plain product differ, so the check below can prove
        // such inputs were tested.
        powAndProductDiffer += expected != x * x;
        // Bits are compared rather than values; differ++ < 5 reports at most five failures but
        // still counts every mismatch.
        if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(expected) &&
            differ++ < 5) {
            ADD_FAILURE() << std::hexfloat << x << "^2 gives " << got << ", pow gives " << expected;
        }
    }
    EXPECT_EQ(differ, 0);
    // The cases that matter were met.
    EXPECT_GT(powAndProductDiffer, 100);
    // The text path runs the same step: a constant squared.
    EXPECT_EQ(eval::Evaluator{}.evaluate("134217727^2"), std::pow(134217727.0, two));
}

TEST(Evaluator, WorksThroughTheInterface) {
    const eval::Evaluator held;
    // The three calls through the interface reference must each match the result of a fresh
    // evaluator.
    const expr::Evaluator& port = held;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(port.evaluate("(2.>1)&(3.<5.)"), eval::Evaluator{}.evaluate("(2.>1)&(3.<5.)"));
    }
    EXPECT_EQ(port.evaluate("(2.>1)&(3.<5.)"), 1.0);
}

}  // namespace
