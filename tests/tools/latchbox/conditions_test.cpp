// The compiled trigger and until conditions against the text path: the same
// value, bit for bit, or the same failure, at every scan.

#include "tools/latchbox/core/conditions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/recording/scan_expressions.h"
#include "platform/evaluator/evaluator.h"

namespace latchbox {
namespace {

TEST(Conditions, GiveWhatTheTextPathGivesAtEveryScan) {
    constexpr int kChannels = 12;
    constexpr int kDepth = 2;  // the trigger condition's "#B"
    constexpr int kScans = 200;
    constexpr double kRate = 1234.5;
    // Pairs as a user types them: comparisons, exact truth, look-back,
    // the rate, two-digit channels beside one-digit ones, and values that
    // make an evaluation fail (a root of a negative value, a division by 0).
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"#0>1", "#0<-1"},
        {"(#0>2)*(#A0<=2)", "#3<#A3-0.001"},
        {"#B1+#A2>#3", "#11>#1"},
        {"#@>1000", "#10"},
        {"sqrt(#2)>0.5", "1/#4>2"},
        {"#5", "0"},
        {"abs(#6-#A6)<0.01", "#7*#1>=#B7"},
    };
    // Values with exact 0 and 1 among them, so that both truths occur.
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> spread(-3.0, 3.0);
    acq::ValueBlock values(kChannels, kDepth + kScans);
    for (int s = 0; s < kDepth + kScans; ++s) {
        for (int c = 0; c < kChannels; ++c) {
            const int pick = static_cast<int>(random() % 8);
            values.at(c, s) = pick == 0 ? 0.0 : pick == 1 ? 1.0 : spread(random);
        }
    }

    eval::Evaluator evaluator;
    for (const auto& [trigger, until] : pairs) {
        SCOPED_TRACE(trigger + " / " + until);
        ASSERT_TRUE(recording::referencesExist(trigger, kDepth, kChannels));
        ASSERT_TRUE(recording::referencesExist(until, kDepth, kChannels));
        Conditions compiled(evaluator);
        compiled.start(kChannels, kDepth, kRate, trigger, until);
        EXPECT_TRUE(compiled.compiled(Conditions::kTrigger));
        EXPECT_TRUE(compiled.compiled(Conditions::kUntil));
        recording::ScanExpressions text(evaluator);
        text.start(kChannels, kDepth, kRate);
        text.add(trigger);
        text.add(until);
        int values_seen = 0;
        int failures = 0;
        for (int row = kDepth; row < kDepth + kScans; ++row) {
            for (int condition : {Conditions::kTrigger, Conditions::kUntil}) {
                const auto want = text.evaluate(condition, values, row);
                const auto got = compiled.evaluate(condition, values, row);
                ASSERT_EQ(got.has_value(), want.has_value()) << "row " << row;
                if (want) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(*got),
                              std::bit_cast<std::uint64_t>(*want))
                        << "row " << row << ": " << *got << " vs " << *want;
                    ++values_seen;
                } else {
                    ++failures;
                }
            }
        }
        EXPECT_GT(values_seen, 0);
        if (trigger.starts_with("sqrt")) {
            EXPECT_GT(failures, 0);  // the failing case really fails somewhere
        }
    }
}

}  // namespace
}  // namespace latchbox
