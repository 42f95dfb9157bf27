#include "tools/quorvexii/core/formula.h"

#include "common/expr/number_text.h"
#include "common/recording/scan_expressions.h"
#include "common/settings/values.h"
#include "tools/quorvexii/core/texts.h"

namespace quorvexii {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Characters the message reads after the "#" it names.
constexpr std::size_t kNumberChars = 20;

// The leftmost "#" that is no token of an existing channel, read as the
// number the message names: a channel or look-back token whose channel the
// acquisition lacks names that channel; one written with a leading zero
// names its channel too and is kept in `zeroPadded` as written, since the
// channel may well exist; any other "#" names the number its next
// characters start with, 0 when they start with none.
double firstMissing(std::string_view text, int depth, int channels, std::string& zeroPadded) {
    const auto digitsFrom = [&](std::size_t p) {
        std::size_t end = p;
        while (end < text.size() && isDigit(text[end])) {
            ++end;
        }
        return end;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '#') {
            continue;
        }
        const std::size_t p = i + 1;
        std::size_t first = p;  // where the channel number starts
        if (p < text.size() && text[p] >= '@' && text[p] <= 'Z') {
            first = p + 1;
            if (digitsFrom(first) == first) {
                if (text[p] == '@') {
                    i = p;  // "#@" alone: the sample rate
                    continue;
                }
                return settings::toNumber(text.substr(p, kNumberChars));
            }
            if (text[p] - '@' > depth) {
                return settings::toNumber(text.substr(p, kNumberChars));
            }
        }
        const std::size_t end = digitsFrom(first);
        if (end == first) {
            return settings::toNumber(text.substr(p, kNumberChars));
        }
        const std::string_view digits = text.substr(first, end - first);
        const double c = settings::toNumber(digits);
        if (digits.size() > 1 && digits[0] == '0') {
            zeroPadded.assign(text.substr(i, end - i));
            return c;
        }
        if (c >= channels) {
            return c;
        }
        i = end - 1;
    }
    return 0;
}

}  // namespace

Check check(std::string_view expression, int channels) {
    Check result;
    result.depth = recording::lookBackDepth(expression);
    result.ok = recording::referencesExist(expression, result.depth, channels);
    if (!result.ok) {
        result.missing = firstMissing(expression, result.depth, channels, result.zeroPadded);
    }
    return result;
}

std::string notFoundMessage(double number, std::string_view expression) {
    std::string text(text::kNotFoundPrefix);
    text += expr::generalText(number);
    text += text::kNotFoundInfix;
    text += expression;
    text += ')';
    return text;
}

std::string notFoundMessage(const Check& check, std::string_view expression) {
    if (check.zeroPadded.empty()) {
        return notFoundMessage(check.missing, expression);
    }
    std::string text(check.zeroPadded);
    text += text::kZeroPaddedInfix;
    text += expression;
    text += text::kZeroPaddedSuffix;
    return text;
}

expr::CompileOptions compileOptions(int channels, int depth) {
    expr::CompileOptions options;
    options.channelCount = channels;
    options.depth = depth;
    options.statistics = false;
    options.valuePlaces = expr::kRecorderPlaces;
    options.rateForm = expr::RateForm::General;
    options.sums = false;
    return options;
}

std::string readingText(double value) {
    return expr::generalText(value);
}

}  // namespace quorvexii
