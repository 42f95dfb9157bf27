#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace expr {

/// Marks a value place in the text handed to Evaluator::compile; never part
/// of an expression the evaluator accepts.
inline constexpr char kPlaceMark = '\x01';

/// An expression parsed once, whose value places are read from an array of
/// values each time it runs.
class Program {
  public:
    virtual ~Program() = default;
    /// The value, or empty where evaluating the text with the same values
    /// put in would fail (a NaN value or step).
    virtual std::optional<double> run(std::span<const double> values) const = 0;
    /// The same with NaN for a failure, for callers that run programs per
    /// scan: a double comes back in a register, where an optional may go
    /// through memory. `values` holds every index the program loads.
    virtual double value(std::span<const double> values) const {
        const std::optional<double> v = run(values);
        return v ? *v : std::numeric_limits<double>::quiet_NaN();
    }
};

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

    /// Parses `text` once, with the k-th kPlaceMark in it standing for a
    /// number operand whose value is values[places[k]] when the program runs.
    /// A program run with values v gives what evaluate() gives for the text
    /// with each mark replaced by a number literal that reads as its value.
    /// Null when the text does not parse that way (or the evaluator cannot
    /// compile): the caller then stays on evaluate().
    virtual std::unique_ptr<Program> compile(std::string_view text,
                                             std::span<const int> places) const {
        (void)text;
        (void)places;
        return nullptr;
    }
};

}  // namespace expr
