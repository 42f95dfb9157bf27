/*
 * Turns the value of one expression, taken at each scan, into 16-bit chart counts.
 * `referenceError` checks before a run that each "#" left in the expression names a channel of the
 * scan list. `Waveform` prepares a compiled form once and falls back to text substitution when a
 * block's width differs from the one it was prepared for. `countBlock` drives a `Waveform` over
 * every scan of a block and keeps the previous count through failed evaluations, so the caller has
 * to hold that count from one block to the next.
 */
#include "tools/bandwatch/core/waveform.h"

#include <cmath>

#include "common/expr/tokens.h"
#include "common/settings/values.h"
#include "tools/bandwatch/core/texts.h"

namespace bandwatch {

std::int16_t countOf(double v, double ceiling, double bottom) {
    // Example with ceiling 10 and bottom -10: the middle is 0, so v = 5 gives y = 5 * 65536 / 20 =
    // 16384, and v = 10 gives 32768, which is clamped to 32767.
    const double y = (v - (ceiling + bottom) / 2) * 65536 / (ceiling - bottom);
    // NaN fails both comparisons below, so it is caught first. When ceiling equals bottom, a value
    // at the middle gives 0/0 and so count 0, and any other value gives an infinity that is
    // clamped.
    if (std::isnan(y)) {
        return 0;
    }
    if (y < -32768) {
        return -32768;
    }
    if (y > 32767) {
        return 32767;
    }
    return static_cast<std::int16_t>(std::floor(y));
}

std::optional<std::string> referenceError(std::string_view expression, int channelCount) {
    std::string copy(expression);
    std::string token;
    // Tokens for channel numbers from 256 down to the channel count become "####", which still
    // holds a "#" for the search below. The `c >= 0` guard ends the loop when the count is
    // negative.
    for (int c = 256; c >= channelCount && c >= 0; --c) {
        expr::tokenText(token, "", c);
        expr::replaceAll(copy, token, "####");
    }
    // The tokens of real channels are removed, highest number first.
    for (int c = channelCount - 1; c >= 0; --c) {
        expr::tokenText(token, "", c);
        expr::replaceAll(copy, token, "");
    }
    // "#@" (the sample rate) is always a valid reference.
    expr::replaceAll(copy, "#@", "");
    const std::size_t hash = copy.find('#');
    if (hash == std::string::npos) {
        return std::nullopt;
    }
    // The number the (up to 20) characters after the "#" begin with, 0 when none.
    const std::string_view after = std::string_view(copy).substr(hash + 1, 20);
    std::size_t digits = 0;
    while (digits < after.size() && after[digits] >= '0' && after[digits] <= '9') {
        ++digits;
    }
    // At most 18 digits are read, so the value stays below 10^18 and fits a long long. For
    // example, "57+1" after the "#" gives "57".
    const std::string number =
        digits == 0 ? std::string("0")
                    : settings::integerText(static_cast<long long>(
                          settings::toNumber(after.substr(0, std::min<std::size_t>(digits, 18)))));
    return std::string(text::kChannelNotFound) + number + std::string(text::kNotFoundInLumbex) +
           std::string(expression) + ")";
}

Waveform::Waveform(const expr::Evaluator& evaluator, std::string expression, int channelCount)
    : evaluator_(evaluator), expression_(std::move(expression)) {
    // The fixed fields are set once, before the compiled form is prepared from them. The per-scan
    // fields are filled in by `evaluate`.
    input_.rateForm = expr::RateForm::General;
    input_.channelCount = channelCount;
    input_.valuePlaces = expr::kRecorderPlaces;
    compiled_.emplace(expression_, evaluator_, expr::CompileOptions::of(input_));
}

std::optional<double> Waveform::evaluate(const acq::ValueBlock& block, int scan,
                                         double sampleRate) {
    // `input_` keeps these pointers to `block` after the call returns. The next call overwrites
    // them.
    input_.newest = &block;
    input_.window = &block;
    input_.currentRow = scan;
    input_.sampleRate = sampleRate;
    // The compiled form holds the channel count it was prepared for; a block
    // of another width goes through the text path, which gives the same results.
    if (block.channels() == input_.channelCount) {
        return compiled_->evaluate(input_);
    }
    // The substituter writes the values into the expression text; when that fails there is no
    // value.
    const auto text = substituter_.substitute(expression_, input_);
    if (!text) {
        return std::nullopt;
    }
    return evaluator_.evaluate(*text);
}

std::optional<double> countBlock(Waveform& waveform, const acq::ValueBlock& block,
                                 double sampleRate, double ceiling, double bottom,
                                 std::int16_t& held, acq::CountBlock& out) {
    // One channel row, with one column per scan.
    out.resize(1, block.scans());
    std::optional<double> value;
    // Example with held at 100: a scan that evaluates to 5 (ceiling 10, bottom -10) writes 16384;
    // a following failed scan writes 16384 again. An empty block writes nothing, leaves `held` as
    // it is and returns nothing.
    for (int s = 0; s < block.scans(); ++s) {
        value = waveform.evaluate(block, s, sampleRate);
        if (value) {
            held = countOf(*value, ceiling, bottom);
        }
        out.at(0, s) = held;
    }
    return value;
}

}  // namespace bandwatch
