#include "tools/quorvexiii/core/formula.h"

#include <algorithm>
#include <charconv>

#include "common/expr/number_text.h"
#include "common/expr/tokens.h"

namespace quorvexiii {

namespace {

// A token in a small buffer: Start builds thousands of them per formula.
class Token {
  public:
    Token(std::string_view form, int c) {
        std::size_t n = form.copy(text_, sizeof text_ - 12);
        const auto r = std::to_chars(text_ + n, text_ + sizeof text_, c);
        size_ = static_cast<std::size_t>(r.ptr - text_);
    }
    std::string_view view() const { return {text_, size_}; }
    operator std::string_view() const { return view(); }

  private:
    char text_[24];
    std::size_t size_ = 0;
};

Token channelToken(int c) {
    return Token("#", c);
}
Token lookBackToken(int d, int c) {
    const char form[] = {'#', lookBackLetter(d)};
    return Token(std::string_view(form, 2), c);
}
Token sumToken(int c) {
    return Token("#intg", c);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool contains(const std::string& text, std::string_view token) {
    return text.find(token) != std::string::npos;
}

// A channel number written with a leading zero ("#01", "#A007", "#intg05")
// would pass the removal of "#0" and then be substituted as channel 0's
// value followed by the remaining digits: a wrong number, never an error.
// Such a number is no token.
bool leadingZeroNumber(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '#') {
            continue;
        }
        std::size_t p = i + 1;
        if (text.substr(p, 4) == "intg") {
            p += 4;
        } else if (p < text.size() && text[p] >= '@' && text[p] <= 'Z') {
            ++p;
        }
        if (p + 1 < text.size() && text[p] == '0' && isDigit(text[p + 1])) {
            return true;
        }
    }
    return false;
}

std::size_t at(int index) {
    return static_cast<std::size_t>(index);
}

}  // namespace

void RunTables::reset(int channelCount) {
    channels = std::clamp(channelCount, 0, kChannelTableSize - 1);
    depth = 0;
    rate = false;
    referenced.fill(0);
    integrated.fill(0);
}

bool prepare(std::string_view expression, RunTables& tables) {
    std::string copy(expression);
    const int n = std::clamp(tables.channels, 0, kChannelTableSize - 1);
    const int top = kChannelTableSize - 1;

    // The deepest look-back letter in this formula raises the run's depth.
    for (int d = kMaxDepth; d >= 0; --d) {
        const char token[] = {'#', lookBackLetter(d), '\0'};
        if (copy.find(token) != std::string::npos) {
            tables.depth = std::max(tables.depth, d);
            break;
        }
    }
    const int depth = tables.depth;

    // Channels the acquisition does not have: marked, and turned into a "#"
    // that the final check finds, so that "#20" is never half removed as "#2".
    for (int c = top; c >= n; --c) {
        if (expr::replaceAll(copy, channelToken(c), "####") > 0) {
            tables.referenced[at(c)] = 1;
        }
        if (contains(copy, sumToken(c))) {
            tables.integrated[at(c)] = 1;
            tables.referenced[at(c)] = 1;
        }
    }
    // Existing channels, from the highest down so that "#12" goes before "#1".
    for (int c = n - 1; c >= 0; --c) {
        if (expr::replaceAll(copy, channelToken(c), "") > 0) {
            tables.referenced[at(c)] = 1;
        }
        if (expr::replaceAll(copy, sumToken(c), "") > 0) {
            tables.integrated[at(c)] = 1;
            tables.referenced[at(c)] = 1;
        }
    }
    for (int c = top; c >= n; --c) {
        for (int d = depth; d >= 0; --d) {
            if (expr::replaceAll(copy, lookBackToken(d, c), "####") > 0) {
                tables.referenced[at(c)] = 1;
            }
        }
    }
    for (int c = n - 1; c >= 0; --c) {
        for (int d = depth; d >= 0; --d) {
            if (expr::replaceAll(copy, lookBackToken(d, c), "") > 0) {
                tables.referenced[at(c)] = 1;
            }
        }
    }
    if (expr::replaceAll(copy, "#@", "") > 0) {
        tables.rate = true;
    }
    return copy.find('#') == std::string::npos && !leadingZeroNumber(expression);
}

std::optional<std::string> trialText(std::string_view expression, const RunTables& tables,
                                     const acq::ValueBlock& newest, std::string_view rate) {
    std::string text(expression);
    expr::replaceRateToken(text, rate);
    const int newestScan = tables.depth;
    for (int c = tables.channels - 1; c >= 0; --c) {
        expr::replaceAll(text, sumToken(c), "1");
        for (int d = -1; d <= tables.depth; ++d) {
            // d = -1 stands for "#" + c; then the look-back forms from D down to 0.
            const int lag = d < 0 ? 0 : tables.depth - d;
            const Token token = d < 0 ? channelToken(c) : lookBackToken(lag, c);
            if (!contains(text, token)) {
                continue;
            }
            const int scan = newestScan - lag;
            if (c >= newest.channels() || scan < 0 || scan >= newest.scans()) {
                return std::nullopt;
            }
            expr::replaceAll(text, token, valueText(newest.at(c, scan)));
        }
    }
    return text;
}

std::string valueText(double value) {
    return expr::numberText(value, expr::kRecorderPlaces);
}

std::string rateText(double rate) {
    return expr::generalText(rate);
}

expr::CompileOptions compileOptions(const RunTables& tables) {
    expr::CompileOptions options = expr::CompileOptions::of(cycleInput(tables));
    options.sums = true;
    return options;
}

expr::CycleInput cycleInput(const RunTables& tables) {
    expr::CycleInput in;
    in.channelCount = tables.channels;
    in.depth = tables.depth;
    in.statistics = false;
    in.valuePlaces = expr::kRecorderPlaces;
    in.rateForm = expr::RateForm::General;
    const auto n = static_cast<std::size_t>(std::clamp(tables.channels, 0, kChannelTableSize));
    in.referenced = std::span<const std::uint8_t>(tables.referenced.data(), n);
    in.integrated = std::span<const std::uint8_t>(tables.integrated.data(), n);
    return in;
}

}  // namespace quorvexiii
