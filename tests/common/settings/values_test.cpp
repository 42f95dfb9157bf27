/*
 * Tests the text-to-value helpers in settings: reading numbers from the longest leading numeric
 * prefix whatever the process locale, reading "&H…&" hexadecimal into a signed 32-bit value,
 * strict and lenient boolean reading, and the text written for booleans, checkboxes, hexadecimal
 * and integers.
 */
#include "common/settings/values.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace {

// Leading blanks or tabs and a sign are allowed, and reading stops at the first character that
// cannot extend the number. "7e+" gives 7 because the exponent has no digits, "1.2.3" stops at the
// second dot, and the comma is no decimal mark. Hex, "inf" and "nan" give 0, as does text without
// digits. "1e-400" underflows to 0 while "1e999" overflows to infinity and keeps its sign.
TEST(Values, NumbersAreReadFromTheLongestLeadingNumericPrefix) {
    struct {
        const char* text;
        double expected;
    } const cases[] = {
        {"12", 12},     {"  12", 12},       {"\t-3", -3},  {"+4", 4},      {"12abc", 12},
        {"1.5", 1.5},   {" -1.5e2x", -150}, {"2E3", 2000}, {"7e", 7},      {"7e+", 7},
        {".5", 0.5},    {"-.25", -0.25},    {"3.", 3},     {"1.2.3", 1.2}, {"12,5", 12},
        {"0x1F", 0},    {"abc", 0},         {"", 0},       {"-", 0},       {".", 0},
        {"inf", 0},     {"nan", 0},         {"e5", 0},     {"&HFF&", 0},   {"1 2", 1},
        {"1000", 1000}, {"1e-400", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings::toNumber(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_TRUE(std::isinf(settings::toNumber("1e999")));
    EXPECT_LT(settings::toNumber("-1e999"), 0);
}

// The locale name is copied because the next setlocale call may overwrite the returned string.
// Under a comma locale "1.5" still reads as 1.5 and "1,5" stops at the comma.
TEST(Values, NumbersIgnoreTheProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        GTEST_SKIP() << "de_DE.UTF-8 is not generated (scripts/setup generates it)";
    }
    EXPECT_EQ(settings::toNumber("1.5"), 1.5);
    EXPECT_EQ(settings::toNumber("1,5"), 1);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// fromHex skips leading blanks and needs "&H" in either case, then reads hex digits up to the
// first other character; the closing '&' is optional. "&H&" gives 0 and text without the prefix
// gives nullopt. "&H8000000F&" gives -2147483633 because the 32 bits are taken as signed. hexText
// writes uppercase digits with no leading zeros.
TEST(Values, HexadecimalUpToTheClosingAmpersand) {
    struct {
        const char* text;
        std::optional<std::int32_t> expected;
    } const cases[] = {
        {"&HFF&", 255},
        {"&hff&", 255},
        {"  &HFF0000&", 0xFF0000},
        {"&HFFFFFF&", 0xFFFFFF},
        {"&H8000000F&", -2147483633},
        {"&H10", 16},
        {"&H&", 0},
        {"&HFFz", 255},
        {"255", std::nullopt},
        {"&FF&", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings::fromHex(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(settings::toNumberOrHex("&HFF&"), 255);
    EXPECT_EQ(settings::toNumberOrHex(" 16777215"), 16777215);
    EXPECT_EQ(settings::toNumberOrHex("junk"), 0);
    EXPECT_EQ(settings::hexText(0xFF), "&HFF&");
    EXPECT_EQ(settings::hexText(0x8000000F), "&H8000000F&");
    EXPECT_EQ(settings::hexText(0), "&H0&");
    EXPECT_EQ(settings::fromHex(settings::hexText(0xFF0000)), 0xFF0000);
}

// toBool accepts only "true" in any letter case, with no blanks. toBoolOrNumber trims blanks and
// accepts the words, or else a whole number, any non-zero value being true. Trailing junk such as
// "1abc" yields nullopt, unlike toNumber.
TEST(Values, Booleans) {
    for (const char* t : {"True", "TRUE", "true", "tRuE"}) {
        EXPECT_TRUE(settings::toBool(t)) << t;
    }
    for (const char* t : {"False", "1", "-1", "yes", " True", "True ", "", "TRUEX"}) {
        EXPECT_FALSE(settings::toBool(t)) << t;
    }
    struct {
        const char* text;
        std::optional<bool> expected;
    } const lenient[] = {
        {"true", true}, {" FALSE ", false}, {"0", false}, {"-1", true}, {"2.5", true},
        {"0.0", false}, {"yes", {}},        {"1abc", {}}, {"", {}},
    };
    for (const auto& c : lenient) {
        EXPECT_EQ(settings::toBoolOrNumber(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(settings::boolText(true), "True");
    EXPECT_EQ(settings::boolText(false), "False");
    EXPECT_EQ(settings::checkText(true), "1");
    EXPECT_EQ(settings::checkText(false), "0");
}

// With true, a non-negative number gets a leading blank where a minus sign would stand; negatives
// and the default call get none. The last case is the most negative 64-bit value.
TEST(Values, IntegersWithAndWithoutTheLeadingBlank) {
    EXPECT_EQ(settings::integerText(16777215, true), " 16777215");
    EXPECT_EQ(settings::integerText(0, true), " 0");
    EXPECT_EQ(settings::integerText(-1000, true), "-1000");
    EXPECT_EQ(settings::integerText(1000), "1000");
    EXPECT_EQ(settings::integerText(-9223372036854775807LL - 1), "-9223372036854775808");
}

}  // namespace
