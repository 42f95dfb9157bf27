#include "platform/chart/core/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scope::AuxLine;
using scope::Command;
using scope::parseCommand;

TEST(ParseCommand, RecognisesTheCommandLetters) {
    const std::vector<std::pair<std::string, Command::Kind>> cases = {
        {"t", Command::Kind::BitPlot},      {"T", Command::Kind::BitPlot},
        {" s ", Command::Kind::SweepQuery}, {"S", Command::Kind::SweepQuery},
        {"A", Command::Kind::AuxLines},     {"a,", Command::Kind::AuxLines},
        {"", Command::Kind::Unknown},       {"x", Command::Kind::Unknown},
        {"ts", Command::Kind::Unknown},     {"Abc", Command::Kind::Unknown},
        {"st", Command::Kind::Unknown},
    };
    for (const auto& [text, kind] : cases) {
        EXPECT_EQ(parseCommand(text).kind, kind) << "'" << text << "'";
    }
}

TEST(ParseCommand, ReadsAuxiliaryLineGroupsInOrder) {
    const Command command = parseCommand("A,255,0,16384,500,16384,65280,-10,-32768,2000,99999");
    ASSERT_EQ(command.kind, Command::Kind::AuxLines);
    EXPECT_EQ(command.lines, (std::vector<AuxLine>{{255, 0, 16384, 500, 16384},
                                                   {0x00FF00, -10, -32768, 2000, 99999}}));
}

TEST(ParseCommand, AuxiliaryLinesToleranceAndRejects) {
    struct Case {
        std::string text;
        std::vector<AuxLine> expected;
    };
    const std::vector<Case> cases = {
        // A file with only its header line: no lines, and the old ones go.
        {"A", {}},
        // An empty line of the file: empty colour, numbers for time and value 0.
        {"A,,0,-1,0,-1", {{0, 0, -1, 0, -1}}},
        // Blanks around fields, and a colour that is not a number, are black.
        {"A, 255 , 1 , 2 , 3 , 4 ", {{255, 1, 2, 3, 4}}},
        {"A,red,1,2,3,4", {{0, 1, 2, 3, 4}}},
        // Colours wider than 24 bits keep their colour bits.
        {"A,4278190335,1,2,3,4", {{0x0000FF, 1, 2, 3, 4}}},
        // An incomplete last group is left out.
        {"A,255,1,2,3,4,255,1,2", {{255, 1, 2, 3, 4}}},
        // A group with an unreadable or non-finite number is left out, the rest kept.
        {"A,1,x,2,3,4,2,5,6,7,8", {{2, 5, 6, 7, 8}}},
        {"A,1,1,2,3,inf,2,1,2,3,4", {{2, 1, 2, 3, 4}}},
        {"A,1,1,,3,4", {}},
        // Numbers beyond the chart and beyond 32 bits are kept as they are.
        {"A,1,-5000000000,0,5000000000,1e6", {{1, -5e9, 0, 5e9, 1e6}}},
    };
    for (const Case& c : cases) {
        const Command command = parseCommand(c.text);
        EXPECT_EQ(command.kind, Command::Kind::AuxLines) << c.text;
        EXPECT_EQ(command.lines, c.expected) << c.text;
    }
}

}  // namespace
