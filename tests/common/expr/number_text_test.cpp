/*
 * Tests the decimal writers. numberText writes a double with at most the given number of digits
 * after the point. Its pattern drops the zero before the point and keeps a bare point after whole
 * numbers. It writes infinities and NaN as parenthesised divisions. Each parameterised suite feeds
 * TextCase rows through one assertion. A read-back test sends random values through the evaluator,
 * and further tests check the buffer variants, the fifteen-significant-digit generalText, and the
 * decimal mark replacement.
 */
#include "common/expr/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string_view>

#include "platform/evaluator/evaluator.h"

namespace {

// One row of a suite: the input, the number of digits allowed after the point, and the exact text
// expected.
struct TextCase {
    double value;
    int places;
    const char* expected;
};

// gtest uses this overload to name a failing row by its expected text and places instead of
// dumping the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.expected << " (" << c.places << " places)";
}

class NumberText : public ::testing::TestWithParam<TextCase> {};

// Every suite instantiated below runs only this comparison, so each row is a separate test case.
TEST_P(NumberText, WritesThePattern) {
    EXPECT_EQ(expr::numberText(GetParam().value, GetParam().places), GetParam().expected);
}

// Zero and negative zero both collapse to a bare "." with no sign. 1e22 is written out in full
// with no exponent.
INSTANTIATE_TEST_SUITE_P(Forms, NumberText,
                         ::testing::Values(TextCase{3.3, 17, "3.3"}, TextCase{5, 17, "5."},
                                           TextCase{0.25, 17, ".25"}, TextCase{-0.5, 17, "-.5"},
                                           TextCase{0, 17, "."}, TextCase{-0.0, 17, "."},
                                           TextCase{-1, 15, "-1."}, TextCase{1234.5, 16, "1234.5"},
                                           TextCase{1e-5, 17, ".00001"}, TextCase{-3.3, 15, "-3.3"},
                                           TextCase{1e22, 17, "10000000000000000000000."}));

// The shortest digits are kept when they fit; otherwise the exact binary
// value is rounded once at the last place, never its shortest decimal.
INSTANTIATE_TEST_SUITE_P(Rounding, NumberText,
                         ::testing::Values(TextCase{0.1 + 0.2, 17, ".30000000000000004"},
                                           TextCase{0.1 + 0.2, 16, ".3"},
                                           TextCase{1.0 / 3, 17, ".3333333333333333"},
                                           TextCase{1.0 / 3, 15, ".333333333333333"},
                                           TextCase{2.0 / 3, 15, ".666666666666667"},
                                           TextCase{0.7030407620656315, 15, ".703040762065631"},
                                           TextCase{0.9524673882682695, 15, ".952467388268269"},
                                           TextCase{0.9999999999999999, 15, "1."},
                                           TextCase{-0.9999999999999999, 15, "-1."},
                                           TextCase{1.2345678901234567, 16, "1.2345678901234567"},
                                           TextCase{12.345678901234567, 15, "12.345678901234567"},
                                           TextCase{12.345678901234567, 14, "12.34567890123457"}));

// A value that rounds to zero at the last place loses its sign and becomes ".". For example, 6e-16
// at 15 places rounds up to a one in the fifteenth place, while -4e-16 rounds to zero.
INSTANTIATE_TEST_SUITE_P(TowardZero, NumberText,
                         ::testing::Values(TextCase{1e-18, 17, "."}, TextCase{-1e-18, 17, "."},
                                           TextCase{-4e-16, 15, "."},
                                           TextCase{6e-16, 15, ".000000000000001"},
                                           TextCase{5e-324, 17, "."}, TextCase{-5e-324, 15, "."}));

// Non-finite values are spelled as divisions, so the text still parses as an expression.
INSTANTIATE_TEST_SUITE_P(
    NonFinite, NumberText,
    ::testing::Values(TextCase{std::numeric_limits<double>::infinity(), 17, "(1/0)"},
                      TextCase{-std::numeric_limits<double>::infinity(), 15, "(-1/0)"},
                      TextCase{std::numeric_limits<double>::quiet_NaN(), 17, "(0/0)"}));

// Whatever is written reads back through the evaluator as the same double
// whenever its shortest form fits the places, and else as the value rounded
// at the last place (read back to the nearest double).
TEST(NumberTextReadBack, TheEvaluatorReadsTheSameValue) {
    // A fixed seed keeps the 20000 draws the same on every run. The magnitudes span 10^-6 to 10^12
    // times a value in (-1, 1).
    const eval::Evaluator evaluator;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-6, 12);
    for (int i = 0; i < 20000; ++i) {
        const double v = unit(random) * std::pow(10.0, exponent(random));
        const std::optional<double> back = evaluator.evaluate(expr::numberText(v, 17));
        ASSERT_TRUE(back.has_value()) << expr::numberText(v, 17);
        if (std::fabs(v) >= 0.1) {  // shortest form has at most 17 decimals
            ASSERT_EQ(*back, v) << expr::numberText(v, 17);
        } else {
            // Small magnitudes can need more decimals than 17 places allow, so the written text is
            // rounded and only closeness within 1e-17 is required.
            ASSERT_NEAR(*back, v, 1e-17) << expr::numberText(v, 17);
        }
    }
    // The largest finite magnitudes and infinity must also read back exactly at 17 places.
    for (double v : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::infinity(), 9007199254740993.0}) {
        EXPECT_EQ(evaluator.evaluate(expr::numberText(v, 17)), v);
    }
    // NaN is written as "(0/0)", which the evaluator rejects, so no value comes back.
    EXPECT_FALSE(evaluator.evaluate(expr::numberText(std::nan(""), 17)).has_value());
}

TEST(NumberTextBuffer, AppendAndWriteAgreeWithTheString) {
    // appendNumberText must keep the existing prefix and add the number after it.
    std::string out = "x=";
    expr::appendNumberText(out, -2.5, 17);
    EXPECT_EQ(out, "x=-2.5");
    char buf[expr::kNumberTextCapacity];
    const double big = -std::numeric_limits<double>::max();
    // writeNumberText fills a caller buffer of kNumberTextCapacity chars and returns one past the
    // last char written. The most negative finite double exercises it with the widest integer
    // part.
    char* end = expr::writeNumberText(buf, big, 40);
    EXPECT_EQ(std::string(buf, end), expr::numberText(big, 40));
    EXPECT_EQ(std::string(buf, end).size(), 311u);  // sign, 309 digits, point
}

// One generalText row: the input and its expected text.
struct GeneralCase {
    double value;
    const char* expected;
};

// The shortest round-trip form from to_chars shows the failing input exactly, which a default
// stream format could hide.
void PrintTo(const GeneralCase& c, std::ostream* os) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, c.value);
    *os << std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)) << " as \"" << c.expected
        << '"';
}

class GeneralText : public ::testing::TestWithParam<GeneralCase> {};

TEST_P(GeneralText, WritesUpToFifteenSignificantDigits) {
    EXPECT_EQ(expr::generalText(GetParam().value), GetParam().expected);
}

// Unlike numberText, generalText keeps the leading zero, drops the point on whole numbers and uses
// no exponent even for 1e20 or 1e-7. It rounds to fifteen significant digits, so
// 123456789012345678 becomes fifteen digits padded with zeros, and 99999.99999999999 carries up to
// 100000.
INSTANTIATE_TEST_SUITE_P(
    Forms, GeneralText,
    ::testing::Values(GeneralCase{1000, "1000"}, GeneralCase{0.5, "0.5"},
                      GeneralCase{1234.5, "1234.5"}, GeneralCase{-2.5, "-2.5"}, GeneralCase{0, "0"},
                      GeneralCase{-0.0, "0"}, GeneralCase{1.0 / 3, "0.333333333333333"},
                      GeneralCase{2.0 / 3, "0.666666666666667"},
                      GeneralCase{123456789012345678.0, "123456789012346000"},
                      GeneralCase{1e-7, "0.0000001"}, GeneralCase{99999.99999999999, "100000"},
                      GeneralCase{0.1 + 0.2, "0.3"}, GeneralCase{1e20, "100000000000000000000"},
                      GeneralCase{std::numeric_limits<double>::infinity(), "(1/0)"}));

// Every occurrence of the given mark becomes a point. Passing '.' leaves the text unchanged.
TEST(DecimalMark, EveryMarkBecomesAPoint) {
    std::string text = "3,3+1,25";
    expr::replaceDecimalMark(text, ',');
    EXPECT_EQ(text, "3.3+1.25");
    std::string plain = "3.3";
    expr::replaceDecimalMark(plain, '.');
    EXPECT_EQ(plain, "3.3");
}

}  // namespace
