// Per-scan cost of the expression path: substitute then evaluate, for the
// nine default alarm rules and for one calculated channel over 16 channels;
// the same substituted texts parsed and evaluated by muParser; and number
// text against snprintf("%.16f"). Prints the ratios of CPU times
// at the end (the machines it runs on are shared, so wall time is noisy).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/expr/compiled.h"
#include "common/expr/number_text.h"
#include "common/expr/substitution.h"
#include "platform/evaluator/evaluator.h"

#ifdef LUMBEX_HAVE_MUPARSER
#include <muParser.h>
#endif

namespace {

constexpr int kChannels = 16;
constexpr int kWindow = 100;

// Only this vector's address turns statistics on in usesStatistics, so the nine rules must stay in
// this one global and be passed by reference.
const std::vector<std::string> kAlarmRules = {
    "#0>3.3",       "(#1<3)&(#5<5)",       "(#4+#5)>3",        "max(#1,#2,#4)>3.3",
    "min(#0,#9)<2", "avg(#0,#2,#5,#5)<8 ", "20*log10(#10)>23", "#2^2>=(#4+#5)",
    "#dig0==1"};
const std::vector<std::string> kCalculated = {"(#0-#1)*#2/1000"};

// One cycle's data, as a polling tool reads it.
struct Scan {
    // Holds the same values as the last scan of the window, copied in the constructor, so "newest"
    // and the statistics agree on the current scan.
    acq::ValueBlock newest{kChannels, 1};
    acq::ValueBlock window{kChannels, kWindow};
    expr::CycleInput input;

    // The fixed seed gives every benchmark the same data. The values stay inside (0.05, 9.95), so
    // log10 in the alarm rules always gets a positive argument.
    Scan() {
        std::mt19937 random(3);
        std::uniform_real_distribution<double> volts(0.05, 9.95);
        for (int s = 0; s < kWindow; ++s) {
            for (int c = 0; c < kChannels; ++c) {
                window.at(c, s) = volts(random);
            }
            // This overwrites the random value just drawn for channel 15, so that channel always
            // carries the word 165 that digitalInput points at below.
            window.at(15, s) = 165;  // the digital-input word
        }
        for (int c = 0; c < kChannels; ++c) {
            newest.at(c, 0) = window.at(c, kWindow - 1);
        }
        // The input keeps pointers into this object, so a copied Scan would still read the
        // original's blocks.
        input.newest = &newest;
        input.window = &window;
        input.sampleRate = 1000;
        input.channelCount = kChannels;
        input.statistics = true;
        input.digitalInput = 15;
        // Every channel reports the same range, ±10.
        input.upperEnd = [](int) { return 10.0; };
        input.lowerEnd = [](int) { return -10.0; };
    }
};

// Declared ahead because substituted, defined first, needs it.
bool usesStatistics(const std::vector<std::string>& rules);

// Substitutes each rule once, with the same statistics setting the timed loops use. emplace_back
// copies each returned view into an owned string, so the texts outlive the substituter.
std::vector<std::string> substituted(const std::vector<std::string>& rules) {
    Scan scan;
    scan.input.statistics = usesStatistics(rules);
    expr::Substituter substituter;
    std::vector<std::string> out;
    for (const std::string& r : rules) {
        out.emplace_back(*substituter.substitute(r, scan.input));
    }
    return out;
}

// A recorder's calculated channels use no statistics tokens.
bool usesStatistics(const std::vector<std::string>& rules) {
    // Compares addresses, not contents. A vector with the same texts stored elsewhere gets false.
    // BENCHMARK_CAPTURE hands the global itself to the function, so the alarm-rule runs get true.
    return &rules == &kAlarmRules;
}

// Each iteration substitutes and evaluates every rule. Each view is consumed before the next
// substitute call. The "exprs" counter records how many expressions one iteration covers: 9 for
// the alarm rules and 1 for the calculated channel.
void substituteAndEvaluate(benchmark::State& state, const std::vector<std::string>& rules) {
    Scan scan;
    scan.input.statistics = usesStatistics(rules);
    expr::Substituter substituter;
    const eval::Evaluator evaluator;
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& r : rules) {
            const std::optional<std::string_view> text = substituter.substitute(r, scan.input);
            sum += *evaluator.evaluate(*text);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["exprs"] = static_cast<double>(rules.size());
}

// Substitution happens once, outside the loop, so comparing this with substituteAndEvaluate
// isolates the cost of substitution.
void evaluateOnly(benchmark::State& state, const std::vector<std::string>& rules) {
    const std::vector<std::string> texts = substituted(rules);
    const eval::Evaluator evaluator;
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& t : texts) {
            sum += *evaluator.evaluate(t);
        }
        benchmark::DoNotOptimize(sum);
    }
}

#ifdef LUMBEX_HAVE_MUPARSER
// Our texts in muParser's spelling: "&&" and "||", and 0 for a lone point.
std::string muSpelling(const std::string& text) {
    // Each single '&' or '|' is written twice, so "a&b" becomes "a&&b". A '.' with no digit on
    // either side becomes "0".
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digitBefore = i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]));
        const bool digitAfter =
            i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (c == '&' || c == '|') {
            out.append(2, c);
        } else if (c == '.' && !digitBefore && !digitAfter) {
            out.push_back('0');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The first pass converts each text and aborts unless muParser's result equals ours exactly, so
// the timed figures compare identical answers.
void muParserParseAndEvaluate(benchmark::State& state, const std::vector<std::string>& rules) {
    const std::vector<std::string> ours = substituted(rules);
    std::vector<std::string> texts;
    const eval::Evaluator evaluator;
    mu::Parser parser;
    for (const std::string& t : ours) {
        texts.push_back(muSpelling(t));
        parser.SetExpr(texts.back());
        const double theirs = parser.Eval();
        if (theirs != *evaluator.evaluate(t)) {
            std::fprintf(stderr, "muParser reads %s as %g, we read %s as %g\n",
                         texts.back().c_str(), theirs, t.c_str(), *evaluator.evaluate(t));
            std::abort();
        }
    }
    for (auto _ : state) {
        double sum = 0;
        for (const std::string& t : texts) {
            // SetExpr runs inside the timed loop, so muParser's parse cost is measured on every
            // iteration, as our text path's is.
            parser.SetExpr(t);
            sum += parser.Eval();
        }
        benchmark::DoNotOptimize(sum);
    }
}
#endif

// Uses 1024 values in [-10, 10) from a fixed seed, shared by both number-text benchmarks, so their
// items-per-second figures are comparable.
std::vector<double> sampleValues() {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> v(-10.0, 10.0);
    std::vector<double> values(1024);
    for (double& x : values) {
        x = v(random);
    }
    return values;
}

void numberTextPlaces(benchmark::State& state) {
    const std::vector<double> values = sampleValues();
    // Comes from the registered arguments 17, 16 and 15, each reported as its own run, such as
    // "numberTextPlaces/16".
    const int places = static_cast<int>(state.range(0));
    char buf[expr::kNumberTextCapacity];
    for (auto _ : state) {
        for (double x : values) {
            char* end = expr::writeNumberText(buf, x, places);
            benchmark::DoNotOptimize(end);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

void snprintfFixed16(benchmark::State& state) {
    const std::vector<double> values = sampleValues();
    char buf[expr::kNumberTextCapacity];
    for (auto _ : state) {
        for (double x : values) {
            const int n = std::snprintf(buf, sizeof buf, "%.16f", x);
            benchmark::DoNotOptimize(n);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

// --- Side by side: the formulas a recorder user writes, one evaluation each --
// The same formulas on the same rounded input values (channels with 16
// places, one look-back, the rate): compiled, the text path, muParser's
// bytecode with the formulas bound to variables, and hand-written C++ called
// through a function pointer as a tool calls any formula.

struct SideBySide {
    // The formula in the text syntax that the compiled set and the substituter take.
    const char* ours;
    // The same formula in muParser spelling. Its variables are bound in sideMuParserBytecode.
    const char* mu;                   // channel c as c<c>, #A4 as p4, #@ as rate
    // The same formula written by hand. It must give the same result as the other two, because the
    // benchmarks check that before timing.
    double (*hand)(const double* v);  // v[0..15] channels, v[16] #A4, v[17] rate
};

// The compiled path's formula index f is its place in this table, so the order must not change
// between the add loop and the checks.
const SideBySide kSideBySide[] = {
    {"#0*2+1", "c0*2+1", [](const double* v) { return v[0] * 2 + 1; }},
    {"(#1+#2)/2", "(c1+c2)/2", [](const double* v) { return (v[1] + v[2]) / 2; }},
    {"sqrt(abs(#3))", "sqrt(abs(c3))", [](const double* v) { return std::sqrt(std::fabs(v[3])); }},
    {"#4-#A4", "c4-p4", [](const double* v) { return v[4] - v[16]; }},
    {"max(#6,#7)", "max(c6,c7)", [](const double* v) { return v[7] > v[6] ? v[7] : v[6]; }},
    {"#8^2", "c8^2", [](const double* v) { return std::pow(v[8], 2.0); }},
    {"log10(abs(#9)+1)", "log10(abs(c9)+1)",
     [](const double* v) { return std::log10(std::fabs(v[9]) + 1); }},
    {"#10*#11", "c10*c11", [](const double* v) { return v[10] * v[11]; }},
    {"#12/#@*1000", "c12/rate*1000", [](const double* v) { return v[12] / v[17] * 1000; }},
    {"abs(#13-#14)", "abs(c13-c14)", [](const double* v) { return std::fabs(v[13] - v[14]); }},
    {"avg(#15,#0,#1)", "avg(c15,c0,c1)", [](const double* v) { return (v[15] + v[0] + v[1]) / 3; }},
    {"20*log10(abs(#3)+1)", "20*log10(abs(c3)+1)",
     [](const double* v) { return 20 * std::log10(std::fabs(v[3]) + 1); }},
};
// There are 12 formulas. perEvaluation divides each iteration's time by this count.
constexpr int kSideBySideCount = static_cast<int>(std::size(kSideBySide));

// One scan of 16 channels with one scan of history, as a recorder reads it.
struct RecorderScan {
    // Row 1 is the current scan and row 0 the one scan of history that #A4 reads, matching
    // currentRow 1 and depth 1.
    acq::ValueBlock block{kChannels, 2};
    expr::CycleInput input;
    std::vector<double> rounded;  // the values as the formulas take them: v[0..17]

    RecorderScan() {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> volts(-9.95, 9.95);
        for (double& v : block.data()) {
            v = volts(random);
        }
        input.newest = &block;
        input.currentRow = 1;
        input.depth = 1;
        input.channelCount = kChannels;
        input.valuePlaces = expr::kRecorderPlaces;
        input.rateForm = expr::RateForm::General;
        input.sampleRate = 1000;
        for (int c = 0; c < kChannels; ++c) {
            rounded.push_back(expr::readBack(block.at(c, 1), expr::kRecorderPlaces));
        }
        // v[16] is channel 4 in the history row, the value #A4 takes.
        rounded.push_back(expr::readBack(block.at(4, 0), expr::kRecorderPlaces));
        // v[17] is the rate, equal to input.sampleRate.
        rounded.push_back(1000);
    }
};

// The counter is the iteration-invariant rate, count × iterations / time, then inverted, so it
// reports time per formula. For example, 1.2 µs per iteration over 12 formulas gives 0.1 µs.
void perEvaluation(benchmark::State& state) {
    state.counters["per_eval"] =
        benchmark::Counter(kSideBySideCount, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}

// Adds the formulas in table order, loads the scan's values, then checks every formula before
// timing. A formula that fails to compile, or differs by any amount from the hand version, ends
// the run with an error.
void sideCompiled(benchmark::State& state) {
    RecorderScan scan;
    const eval::Evaluator evaluator;
    expr::CompiledExpressions set(evaluator, expr::CompileOptions::of(scan.input));
    for (const SideBySide& f : kSideBySide) {
        set.add(f.ours);
    }
    set.load(scan.input);
    for (int f = 0; f < kSideBySideCount; ++f) {
        const double hand = kSideBySide[f].hand(scan.rounded.data());
        if (!set.compiled(f) || *set.evaluate(f) != hand) {
            std::fprintf(stderr, "compiled %s: %.17g, by hand %.17g\n", kSideBySide[f].ours,
                         set.evaluate(f).value_or(-1), hand);
            state.SkipWithError("the compiled formula differs");
            return;
        }
    }
    for (auto _ : state) {
        double sum = 0;
        for (int f = 0; f < kSideBySideCount; ++f) {
            sum += *set.evaluate(f);
        }
        benchmark::DoNotOptimize(sum);
    }
    perEvaluation(state);
}

// Substitutes each formula's text again on every iteration. This is the path the compiled set is
// compared against.
void sideTextPath(benchmark::State& state) {
    RecorderScan scan;
    const eval::Evaluator evaluator;
    expr::Substituter substituter;
    for (auto _ : state) {
        double sum = 0;
        for (const SideBySide& f : kSideBySide) {
            sum += *evaluator.evaluate(*substituter.substitute(f.ours, scan.input));
        }
        benchmark::DoNotOptimize(sum);
    }
    perEvaluation(state);
}

void sideHandWritten(benchmark::State& state) {
    RecorderScan scan;
    std::vector<double (*)(const double*)> formulas;
    for (const SideBySide& f : kSideBySide) {
        formulas.push_back(f.hand);
    }
    for (auto _ : state) {
        // Hides the pointer array from the optimiser, so each call stays an indirect call through
        // a function pointer rather than inlined arithmetic.
        benchmark::DoNotOptimize(formulas.data());
        double sum = 0;
        for (auto* f : formulas) {
            sum += f(scan.rounded.data());
        }
        benchmark::DoNotOptimize(sum);
    }
    perEvaluation(state);
}

#ifdef LUMBEX_HAVE_MUPARSER
// DefineVar binds the addresses of elements of vars, so vars must not grow after this point. The
// parsers vector is sized before any binding for the same reason.
void sideMuParserBytecode(benchmark::State& state) {
    RecorderScan scan;
    std::vector<double> vars = scan.rounded;
    std::vector<mu::Parser> parsers(static_cast<std::size_t>(kSideBySideCount));
    for (int f = 0; f < kSideBySideCount; ++f) {
        mu::Parser& p = parsers[static_cast<std::size_t>(f)];
        for (int c = 0; c < kChannels; ++c) {
            p.DefineVar("c" + std::to_string(c), &vars[static_cast<std::size_t>(c)]);
        }
        p.DefineVar("p4", &vars[16]);
        p.DefineVar("rate", &vars[17]);
        p.SetExpr(kSideBySide[f].mu);
        const double hand = kSideBySide[f].hand(vars.data());
        // The tolerance is relative: for a hand value of 100 it allows 1.01e-10.
        if (std::fabs(p.Eval() - hand) > 1e-12 * (1 + std::fabs(hand))) {
            state.SkipWithError("muParser reads a formula differently");
            return;
        }
    }
    for (auto _ : state) {
        double sum = 0;
        for (mu::Parser& p : parsers) {
            // There is no SetExpr here, so only the evaluation of the expression each parser
            // already holds is timed.
            sum += p.Eval();
        }
        benchmark::DoNotOptimize(sum);
    }
    perEvaluation(state);
}
BENCHMARK(sideMuParserBytecode);
#endif
BENCHMARK(sideCompiled);
BENCHMARK(sideTextPath);
BENCHMARK(sideHandWritten);

BENCHMARK_CAPTURE(substituteAndEvaluate, alarm_rules, kAlarmRules);
BENCHMARK_CAPTURE(evaluateOnly, alarm_rules, kAlarmRules);
BENCHMARK_CAPTURE(substituteAndEvaluate, calculated, kCalculated);
BENCHMARK_CAPTURE(evaluateOnly, calculated, kCalculated);
#ifdef LUMBEX_HAVE_MUPARSER
BENCHMARK_CAPTURE(muParserParseAndEvaluate, alarm_rules, kAlarmRules);
BENCHMARK_CAPTURE(muParserParseAndEvaluate, calculated, kCalculated);
#endif
BENCHMARK(numberTextPlaces)->Arg(17)->Arg(16)->Arg(15);
BENCHMARK(snprintfFixed16);

// Records each run's adjusted CPU time under its benchmark name, then passes the runs on to normal
// console output. A later run with the same name replaces the earlier time.
class Capture : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Prints slow/fast only when both runs were recorded and the fast time is positive. Without
// muParser, or with a filter, the missing comparisons are silently left out.
void ratio(const Capture& c, const std::string& slow, const std::string& fast, const char* what) {
    const auto a = c.times.find(slow);
    const auto b = c.times.find(fast);
    if (a != c.times.end() && b != c.times.end() && b->second > 0) {
        std::printf("%-58s %6.2fx\n", what, a->second / b->second);
    }
}

}  // namespace

// Initialize consumes the benchmark flags, so a --benchmark_filter that skips runs also drops
// their ratios.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    std::printf("\nSide by side, CPU time per evaluation, same formulas and rounded values:\n");
    // The names match how the benchmarks were registered: plain function names here, and
    // "function/capture" for BENCHMARK_CAPTURE runs below.
    ratio(capture, "sideCompiled", "sideHandWritten",
          "compiled / hand-written C++ (goal: at most 3)");
    ratio(capture, "sideMuParserBytecode", "sideCompiled",
          "muParser bytecode / compiled (goal: above 1)");
    ratio(capture, "sideTextPath", "sideCompiled", "text path / compiled");
    std::printf("\nRatios (higher means ours is faster):\n");
    ratio(capture, "muParserParseAndEvaluate/alarm_rules", "substituteAndEvaluate/alarm_rules",
          "muParser parse+eval / ours substitute+eval, alarm rules");
    ratio(capture, "muParserParseAndEvaluate/alarm_rules", "evaluateOnly/alarm_rules",
          "muParser parse+eval / ours eval, alarm rules");
    ratio(capture, "muParserParseAndEvaluate/calculated", "substituteAndEvaluate/calculated",
          "muParser parse+eval / ours substitute+eval, calculated");
    ratio(capture, "muParserParseAndEvaluate/calculated", "evaluateOnly/calculated",
          "muParser parse+eval / ours eval, calculated");
    ratio(capture, "snprintfFixed16", "numberTextPlaces/17", "snprintf %.16f / number text 17");
    ratio(capture, "snprintfFixed16", "numberTextPlaces/16", "snprintf %.16f / number text 16");
    ratio(capture, "snprintfFixed16", "numberTextPlaces/15", "snprintf %.16f / number text 15");
    benchmark::Shutdown();
    return 0;
}
