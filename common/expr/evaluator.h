#pragma once

#include <optional>
#include <string_view>

namespace expr {

/// Turns the numeric text of a substituted expression into one value.
///
/// Tool cores hold evaluators through this interface; the production
/// implementation is eval::Evaluator. An empty optional is a failure
/// (syntax error, unknown name, wrong argument count, NaN); no value is
/// used then. Implementations keep no state between calls, so a fresh
/// instance and a long-lived one give the same results.
class Evaluator {
  public:
    virtual ~Evaluator() = default;
    virtual std::optional<double> evaluate(std::string_view text) const = 0;
};

}  // namespace expr
