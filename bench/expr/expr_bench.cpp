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

#include "common/expr/number_text.h"
#include "common/expr/substitution.h"
#include "platform/evaluator/evaluator.h"

#ifdef LUMBEX_HAVE_MUPARSER
#include <muParser.h>
#endif

namespace {

constexpr int kChannels = 16;
constexpr int kWindow = 100;

const std::vector<std::string> kAlarmRules = {
    "#0>3.3",       "(#1<3)&(#5<5)",       "(#4+#5)>3",        "max(#1,#2,#4)>3.3",
    "min(#0,#9)<2", "avg(#0,#2,#5,#5)<8 ", "20*log10(#10)>23", "#2^2>=(#4+#5)",
    "#dig0==1"};
const std::vector<std::string> kCalculated = {"(#0-#1)*#2/1000"};

// One cycle's data, as a polling tool reads it.
struct Scan {
    acq::ValueBlock newest{kChannels, 1};
    acq::ValueBlock window{kChannels, kWindow};
    expr::CycleInput input;

    Scan() {
        std::mt19937 random(3);
        std::uniform_real_distribution<double> volts(0.05, 9.95);
        for (int s = 0; s < kWindow; ++s) {
            for (int c = 0; c < kChannels; ++c) {
                window.at(c, s) = volts(random);
            }
            window.at(15, s) = 165;  // the digital-input word
        }
        for (int c = 0; c < kChannels; ++c) {
            newest.at(c, 0) = window.at(c, kWindow - 1);
        }
        input.newest = &newest;
        input.window = &window;
        input.sampleRate = 1000;
        input.channelCount = kChannels;
        input.statistics = true;
        input.digitalInput = 15;
        input.upperEnd = [](int) { return 10.0; };
        input.lowerEnd = [](int) { return -10.0; };
    }
};

bool usesStatistics(const std::vector<std::string>& rules);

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
    return &rules == &kAlarmRules;
}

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
            parser.SetExpr(t);
            sum += parser.Eval();
        }
        benchmark::DoNotOptimize(sum);
    }
}
#endif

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

void ratio(const Capture& c, const std::string& slow, const std::string& fast, const char* what) {
    const auto a = c.times.find(slow);
    const auto b = c.times.find(fast);
    if (a != c.times.end() && b != c.times.end() && b->second > 0) {
        std::printf("%-58s %6.2fx\n", what, a->second / b->second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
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
