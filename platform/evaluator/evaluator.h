#pragma once

#include <optional>
#include <string_view>

#include "common/expr/evaluator.h"

namespace eval {

/// The expression evaluator the tools use: text in, one double or a failure
/// out. Stateless and cheap to create; every instance gives the same results.
///
/// Language: numbers as 3.3, 20, 5., .25 and a lone "." for 0; binary
/// + - * / ^ % & | > >= < <= != ==; prefix - + !; parentheses; blanks
/// between tokens. From loosest to tightest: |, &, == and !=, < <= > >=,
/// + and -, * / and %, ^ (right-associative), then the prefix operators,
/// so "-1.5^2" is 2.25 and "2^-1" is 0.5. Comparisons and logic give 1 or 0;
/// & and | and ! treat any non-zero value as true. % is the C remainder
/// (its sign follows the dividend), round takes halves away from zero.
/// Functions (names in any letter case): abs round floor ceil log (natural)
/// log10 sqrt with one argument; sum avg max min with one or more; bin and
/// hex take a run of binary or hexadecimal digits written directly between
/// their parentheses, as in bin(1011) or hex(ff), and fail on any other digit.
/// Infinity is a value (log10(0) is minus infinity); any step that gives NaN
/// fails, as do texts over 64 KiB and nesting deeper than 256 parentheses.
class Evaluator final : public expr::Evaluator {
  public:
    std::optional<double> evaluate(std::string_view text) const override;
    /// A Program of the marked text (Program::parse with places).
    std::unique_ptr<expr::Program> compile(std::string_view text,
                                           std::span<const int> places) const override;
};

}  // namespace eval
