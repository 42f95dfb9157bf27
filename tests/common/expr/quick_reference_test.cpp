/*
 * Checks the quick reference texts: each line is a left column, a tab, a description and CR LF,
 * and every function entry's left column is padded to 14 characters.
 */
#include "common/expr/quick_reference.h"

#include <gtest/gtest.h>

namespace {

TEST(QuickReference, LinesAreColumnTabDescriptionCrLf) {
    const std::string ops = expr::mathOperatorsText();
    EXPECT_TRUE(ops.starts_with("+    \tAddition\r\n-    \tSubtraction and unary minus\r\n"));
    EXPECT_TRUE(ops.ends_with("\r\n!=\tNot equal\r\n==\tEqual\r\n"));
    const std::string fns = expr::mathFunctionsText();
    EXPECT_TRUE(fns.starts_with("abs           \tabsolute\r\n"));
    EXPECT_TRUE(fns.ends_with("\r\nmax(x,y,z,...)\tmax\r\n"));
    for (const expr::ReferenceLine& line : expr::kMathFunctions) {
        EXPECT_EQ(line.left.size(), 14u) << line.left;
    }
}

}  // namespace
