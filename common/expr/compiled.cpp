#include "common/expr/compiled.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/expr/number_text.h"

// How an expression is compiled. The substituter runs its passes once with a
// marker in place of every value (Substituter::placeTemplate): the result is
// the text that substitution gives, with a mark where each value stands, and
// which value that is. A value put in holds no "#", so no later pass can
// match inside it; the passes therefore replace the same tokens in the same
// order whether they put values or marks in, as long as no token typed in
// front of a place could grow into the value's digits (that case is below).
// The evaluator parses the marked text once into a program that loads each
// place's value, rounded as its number text reads back (readBack), so that
// running it gives what evaluating the text gives, bit for bit.
//
// An expression stays on the text path (substitute, then evaluate: the same
// results, more slowly) when the evaluator does not compile the marked text.
// It refuses, among others:
// - a mark glued to a digit, a point, a letter, "#", "@" or another mark
//   ("1#0", "#0.5", "#0e3", "#1#@", "#A#10"): the value's text would run on
//   into the neighbouring characters, forming a different number or token
//   than the value alone (with n > 11, "#1#@" becomes "#11000" and channel
//   11 takes the first digits of the rate);
// - a mark inside bin(...) or hex(...), which read the digits written between
//   their parentheses: the text path fails there for a number with a point
//   and reads a rate written without one, which a loaded value cannot mimic;
// - a mark where an operator is expected ("2 #0"): a negative value's minus
//   sign would be read as a subtraction;
// - text that the limits of the evaluator could refuse once values are in.
// The expression as typed holding kPlaceMark itself also stays on the text
// path (the evaluator refuses that byte).
namespace expr {

namespace {

// The fields that CompileOptions and CycleInput hold alike, either way; the
// sums and the two tables differ in form.
template <typename To, typename From>
void copyShape(To& to, const From& from) {
    to.channelCount = from.channelCount;
    to.depth = from.depth;
    to.statistics = from.statistics;
    to.valuePlaces = from.valuePlaces;
    to.statisticPlaces = from.statisticPlaces;
    to.rateForm = from.rateForm;
}

}  // namespace

CompileOptions CompileOptions::of(const CycleInput& input) {
    CompileOptions o;
    copyShape(o, input);
    o.sums = !input.sums.empty();
    o.referenced.assign(input.referenced.begin(), input.referenced.end());
    o.integrated.assign(input.integrated.begin(), input.integrated.end());
    return o;
}

namespace {

constexpr double kFailed = std::numeric_limits<double>::quiet_NaN();

struct Entry {
    std::string expression;
    std::unique_ptr<Program> program;  // null: the text path
};

}  // namespace

struct CompiledExpressions::Impl {
    const Evaluator* evaluator = nullptr;
    CompileOptions options;
    Substituter substituter;
    std::vector<ValuePlace> places;
    std::vector<double> values;
    std::vector<Entry> entries;
    const CycleInput* input = nullptr;
    // The rate's value, kept while the rate stays the same.
    double rateIn = kFailed;
    double rateOut = kFailed;

    CycleInput shape() const {
        CycleInput in;
        copyShape(in, options);
        // Only whether sums exist shapes the text, not their values.
        static constexpr double kSomeSum = 0.0;
        if (options.sums) {
            in.sums = std::span<const double>(&kSomeSum, 1);
        }
        in.referenced = options.referenced;
        in.integrated = options.integrated;
        return in;
    }

    double rate(double r) {
        if (!(r == rateIn) || std::signbit(r) != std::signbit(rateIn)) {
            rateIn = r;
            rateOut = options.rateForm == RateForm::General ? readBackGeneral(r)
                                                            : readBack(r, options.valuePlaces);
        }
        return rateOut;
    }

    double value(const ValuePlace& p, const CycleInput& in) {
        if (p.kind == ValuePlace::Kind::Rate) {
            return rate(in.sampleRate);
        }
        const std::optional<double> v = substituter.valueOf(p, in);
        if (!v) {
            return kFailed;
        }
        const bool statistic =
            p.kind == ValuePlace::Kind::Statistic || p.kind == ValuePlace::Kind::Digital;
        return readBack(*v, statistic ? options.statisticPlaces : options.valuePlaces);
    }
};

CompiledExpressions::CompiledExpressions(const Evaluator& evaluator, const CompileOptions& options,
                                         SuffixTable table)
    : impl_(std::make_unique<Impl>()) {
    impl_->evaluator = &evaluator;
    impl_->options = options;
    impl_->substituter = Substituter(std::move(table));
}

CompiledExpressions::~CompiledExpressions() = default;
CompiledExpressions::CompiledExpressions(CompiledExpressions&&) noexcept = default;
CompiledExpressions& CompiledExpressions::operator=(CompiledExpressions&&) noexcept = default;

int CompiledExpressions::add(std::string_view expression) {
    Impl& m = *impl_;
    Entry entry;
    entry.expression.assign(expression);
    std::string text;
    std::vector<ValuePlace> local;
    if (m.substituter.placeTemplate(expression, m.shape(), text, local)) {
        // Places new to the set are kept only when the expression compiles.
        std::vector<int> indexes;
        std::vector<ValuePlace> added;
        for (const ValuePlace& p : local) {
            auto it = std::find(m.places.begin(), m.places.end(), p);
            if (it != m.places.end()) {
                indexes.push_back(static_cast<int>(it - m.places.begin()));
                continue;
            }
            it = std::find(added.begin(), added.end(), p);
            if (it == added.end()) {
                added.push_back(p);
                it = added.end() - 1;
            }
            indexes.push_back(static_cast<int>(m.places.size()) +
                              static_cast<int>(it - added.begin()));
        }
        entry.program = m.evaluator->compile(text, indexes);
        if (entry.program) {
            m.places.insert(m.places.end(), added.begin(), added.end());
            m.values.assign(m.places.size(), kFailed);
        }
    }
    programs_.push_back(entry.program.get());
    values_ = m.values;
    m.entries.push_back(std::move(entry));
    return static_cast<int>(m.entries.size()) - 1;
}

int CompiledExpressions::size() const {
    return static_cast<int>(impl_->entries.size());
}

void CompiledExpressions::load(const CycleInput& input) {
    Impl& m = *impl_;
    m.input = &input;
    for (std::size_t i = 0; i < m.places.size(); ++i) {
        m.values[i] = m.value(m.places[i], input);
    }
}

double CompiledExpressions::textValue(int index) {
    Impl& m = *impl_;
    const auto at = static_cast<std::size_t>(index);
    if (at >= m.entries.size()) {
        return kFailed;
    }
    const Entry& e = m.entries[at];
    if (m.input == nullptr) {
        return kFailed;
    }
    const std::optional<std::string_view> text = m.substituter.substitute(e.expression, *m.input);
    if (!text) {
        return kFailed;
    }
    return m.evaluator->evaluate(*text).value_or(kFailed);
}

bool CompiledExpressions::compiled(int index) const {
    return index >= 0 && index < size() &&
           impl_->entries[static_cast<std::size_t>(index)].program != nullptr;
}

const std::vector<ValuePlace>& CompiledExpressions::places() const {
    return impl_->places;
}

CompiledExpression::CompiledExpression(std::string_view expression, const Evaluator& evaluator,
                                       const CompileOptions& options, SuffixTable table)
    : set_(evaluator, options, std::move(table)) {
    set_.add(expression);
}

std::optional<double> CompiledExpression::evaluate(const CycleInput& input) {
    set_.load(input);
    return set_.evaluate(0);
}

}  // namespace expr
