/*
 * Tests startup::parseCommandLine. The line is split at every single blank into tokens. Only a
 * "-d" (either case) in the first token gives the device, and only a "-n" in the second token
 * gives the name. stationName falls back to the given default when no name was found, and turns
 * underscores into blanks unless Underscores::Keep is passed.
 */
#include "common/startup/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using startup::Underscores;

// device and name are nullopt when absent; tokens is the expected token count.
struct Case {
    const char* line;
    std::optional<std::string> device;
    std::optional<std::string> name;
    const char* station;      // default title "Quorvexiii", "_" made spaces
    const char* keptStation;  // underscores kept
    std::size_t tokens;
};

// Traces: "-nA" sits in the first position, so no name. "x -nName" still yields the name, because
// position decides, not the token before it. Two blanks or a leading blank create an empty token
// that pushes the options out of place. "-d -n" gives empty strings, and an empty name stays empty
// rather than falling back to the default.
const Case kCases[] = {
    {"", std::nullopt, std::nullopt, "Quorvexiii", "Quorvexiii", 0},
    {"-d1 -nLine_3_Power", "1", "Line_3_Power", "Line 3 Power", "Line_3_Power", 2},
    {"-nA", std::nullopt, std::nullopt, "Quorvexiii", "Quorvexiii", 1},
    {"-d3 -nX", "3", "X", "X", "X", 2},
    {"-D3 -NX", "3", "X", "X", "X", 2},
    {"-d2 -nOven_Left", "2", "Oven_Left", "Oven Left", "Oven_Left", 2},
    {"x -nName", std::nullopt, "Name", "Name", "Name", 2},
    {"-d1 x -nName", "1", std::nullopt, "Quorvexiii", "Quorvexiii", 3},
    {"-d1  -nName", "1", std::nullopt, "Quorvexiii", "Quorvexiii", 3},  // token 2 is empty
    {" -d1 -nName", std::nullopt, std::nullopt, "Quorvexiii", "Quorvexiii", 3},
    {"-nA -d1", std::nullopt, std::nullopt, "Quorvexiii", "Quorvexiii", 2},
    {"-x1 -nA", std::nullopt, "A", "A", "A", 2},
    {"d1 n2", std::nullopt, std::nullopt, "Quorvexiii", "Quorvexiii", 2},
    {"-d -n", "", "", "", "", 2},
    {"-dUSB2 -n__ -i-1", "USB2", "__", "  ", "__", 3},
};

TEST(CommandLine, OnlyTheFirstTwoPositionsCarryTheOptions) {
    for (const Case& c : kCases) {
        const startup::CommandLine cl = startup::parseCommandLine(c.line);
        EXPECT_EQ(cl.device, c.device) << '"' << c.line << '"';
        EXPECT_EQ(cl.name, c.name) << '"' << c.line << '"';
        EXPECT_EQ(cl.stationName("Quorvexiii"), c.station) << '"' << c.line << '"';
        EXPECT_EQ(cl.stationName("Quorvexiii", Underscores::Keep), c.keptStation)
            << '"' << c.line << '"';
        EXPECT_EQ(cl.tokens.size(), c.tokens) << '"' << c.line << '"';
    }
}

TEST(CommandLine, FurtherTokensStayAvailable) {
    const startup::CommandLine cl = startup::parseCommandLine("-d1 -nMeter -i-1 extra");
    EXPECT_EQ(cl.tokens, (std::vector<std::string>{"-d1", "-nMeter", "-i-1", "extra"}));
}

// joinArguments drops argv[0] and joins the rest with single blanks, so the blank inside "-nLine_3
// Power" splits it again: the name is "Line_3" and there are three tokens.
TEST(CommandLine, ArgumentsAreJoinedWithSingleBlanksAndSplitAgain) {
    const char* argv[] = {"quorvexiii", "-d1", "-nLine_3 Power"};
    EXPECT_EQ(startup::joinArguments(3, argv), "-d1 -nLine_3 Power");
    const startup::CommandLine cl = startup::parseArguments(3, argv);
    EXPECT_EQ(cl.device, "1");
    EXPECT_EQ(cl.name, "Line_3");
    EXPECT_EQ(cl.tokens.size(), 3u);

    const char* alone[] = {"quorvexiii"};
    EXPECT_EQ(startup::joinArguments(1, alone), "");
    EXPECT_TRUE(startup::parseArguments(1, alone).tokens.empty());
}

}  // namespace
