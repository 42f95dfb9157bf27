#include "common/expr/substitution.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "common/expr/statistics.h"

namespace expr {
namespace {

char letter(int s) {
    return static_cast<char>(64 + s);
}

bool inBlock(const acq::ValueBlock* b, int channel, int row) {
    return b != nullptr && channel >= 0 && channel < b->channels() && row >= 0 && row < b->scans();
}

// Replaces every "#" + form + number by the value that `compute` gives,
// computing it only when the token occurs. False when `compute` fails.
template <typename Compute>
bool substituteToken(std::string& text, std::string& token, std::string& value,
                     std::string_view form, int number, int places, Compute&& compute) {
    tokenText(token, form, number);
    if (text.find(token) == std::string::npos) {
        return true;
    }
    const std::optional<double> v = compute();
    if (!v) {
        return false;
    }
    value.clear();
    appendNumberText(value, *v, places);
    replaceAll(text, token, value);
    return true;
}

std::optional<double> statistic(const Suffix& suffix, const CycleInput& in, int c) {
    if (in.window == nullptr || c >= in.window->channels()) {
        return std::nullopt;
    }
    const acq::ValueBlock& w = *in.window;
    switch (suffix.kind) {
        case SuffixKind::Min:
            if (!in.upperEnd) {
                return std::nullopt;
            }
            return windowMin(w, c, in.upperEnd(c));
        case SuffixKind::Max:
            if (!in.lowerEnd) {
                return std::nullopt;
            }
            return windowMax(w, c, in.lowerEnd(c));
        case SuffixKind::Ave:
            return windowAve(w, c);
        case SuffixKind::Rms:
            return windowRms(w, c);
        case SuffixKind::AcRms:
            return windowAcRms(w, c);
        case SuffixKind::Custom:
            if (!suffix.custom) {
                return std::nullopt;
            }
            return suffix.custom(w, c);
        default:
            return std::nullopt;
    }
}

std::optional<double> digital(const Suffix& suffix, const CycleInput& in, int bit) {
    if (in.digitalInput < 0) {
        return -1.0;
    }
    if (in.window == nullptr || in.window->scans() == 0 ||
        in.digitalInput >= in.window->channels()) {
        return std::nullopt;
    }
    const int row = in.digitalRow == DigitalRow::First ? 0 : in.window->scans() - 1;
    if (suffix.kind == SuffixKind::DigitalWord) {
        return static_cast<double>(digitalWord(*in.window, in.digitalInput, row));
    }
    return digitalBit(*in.window, in.digitalInput, row, bit);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether some "#" in `text` is followed by a run of non-digits and then by
// `digits`: every token "#" + form + c has that shape (forms hold no digit
// and no "#"), so a channel that fails this test has nothing to replace.
bool mayMention(std::string_view text, std::string_view digits) {
    for (std::size_t pos = text.find('#'); pos != std::string_view::npos;
         pos = text.find('#', pos + 1)) {
        std::size_t q = pos + 1;
        while (q < text.size() && !isDigit(text[q]) && text[q] != '#') {
            ++q;
        }
        if (text.substr(q, digits.size()) == digits) {
            return true;
        }
    }
    return false;
}

bool formsAreFilterable(const SuffixTable& table) {
    for (const Suffix& s : table.entries()) {
        for (char c : s.text) {
            if (isDigit(c) || c == '#') {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

Substituter::Substituter(SuffixTable table) : table_(std::move(table)) {}

std::optional<std::string_view> Substituter::substitute(std::string_view expression,
                                                        const CycleInput& in) {
    text_.assign(expression);
    const int n = std::clamp(in.channelCount, 0, kMaxChannel + 1);
    const int depth = std::clamp(in.depth, 0, kMaxDepth);
    const int places = in.valuePlaces;

    if (text_.find("#@") != std::string::npos) {
        std::array<char, kNumberTextCapacity> buf;
        char* end = in.rateForm == RateForm::General
                        ? writeGeneralText(buf.data(), in.sampleRate)
                        : writeNumberText(buf.data(), in.sampleRate, places);
        replaceRateToken(text_, std::string_view(buf.data(), end - buf.data()));
    }

    const bool filter = formsAreFilterable(table_);
    // A "#" followed by letters can only lose tokens as values go in (values
    // hold no letters), so forms absent now stay absent for this call.
    present_.assign(table_.entries().size(), 0);
    for (std::size_t i = 0; i < table_.entries().size(); ++i) {
        token_.assign(1, '#');
        token_.append(table_.entries()[i].text);
        present_[i] = text_.find(token_) != std::string::npos ? 1 : 0;
    }
    std::array<bool, kMaxDepth + 1> letterPresent{};
    for (int s = 0; s <= depth; ++s) {
        const char form[2] = {'#', letter(s)};
        letterPresent[s] = text_.find(std::string_view(form, 2)) != std::string::npos;
    }
    for (int c = n - 1; c >= 0; --c) {
        // Every token starts with "#": once none is left, nothing more can match.
        if (text_.find('#') == std::string::npos) {
            break;
        }
        std::array<char, 8> digits;
        const std::string_view number(
            digits.data(), static_cast<std::size_t>(
                               std::to_chars(digits.data(), digits.data() + digits.size(), c).ptr -
                               digits.data()));
        bool mentioned = !filter || mayMention(text_, number);
        const auto current = [&]() -> std::optional<double> {
            if (!inBlock(in.newest, c, in.currentRow)) {
                return std::nullopt;
            }
            return in.newest->at(c, in.currentRow);
        };
        if (mentioned && !substituteToken(text_, token_, value_, "", c, places, current)) {
            return std::nullopt;
        }
        if (in.statistics) {
            for (std::size_t i = 0; i < table_.entries().size(); ++i) {
                const Suffix& s = table_.entries()[i];
                if (mentioned && present_[i] && s.perChannel() &&
                    !substituteToken(text_, token_, value_, s.text, c, in.statisticPlaces,
                                     [&] { return statistic(s, in, c); })) {
                    return std::nullopt;
                }
            }
            // The digital-input tokens carry a bit number, not a channel: the
            // passes repeat for every channel, and once a form is gone from
            // the text no value can bring it back.
            bool digitalRan = false;
            for (std::size_t i = 0; i < table_.entries().size(); ++i) {
                const Suffix& s = table_.entries()[i];
                if (s.perChannel() || !present_[i]) {
                    continue;
                }
                token_.assign(1, '#');
                token_.append(s.text);
                if (text_.find(token_) == std::string::npos) {
                    present_[i] = 0;
                    continue;
                }
                digitalRan = true;
                for (int b = 0; b <= 7; ++b) {
                    if (!substituteToken(text_, token_, value_, s.text, b, in.statisticPlaces,
                                         [&] { return digital(s, in, b); })) {
                        return std::nullopt;
                    }
                }
            }
            if (digitalRan && !mentioned) {
                // A value just put in may complete a reference to c.
                mentioned = mayMention(text_, number);
            }
        }
        if (!mentioned) {
            continue;
        }
        for (int s = depth; s >= 1; --s) {
            if (!letterPresent[s]) {
                continue;
            }
            const char l = letter(s);
            const auto back = [&]() -> std::optional<double> {
                if (!inBlock(in.newest, c, in.currentRow - s)) {
                    return std::nullopt;
                }
                return in.newest->at(c, in.currentRow - s);
            };
            if (!substituteToken(text_, token_, value_, std::string_view(&l, 1), c, places, back)) {
                return std::nullopt;
            }
        }
        if (letterPresent[0] && !substituteToken(text_, token_, value_, "@", c, places, current)) {
            return std::nullopt;
        }
    }
    return std::string_view(text_);
}

std::optional<std::string> trialSubstitute(std::string_view expression,
                                           const ExpressionState& state, int channelCount,
                                           const acq::ValueBlock& newest, double sampleRate,
                                           const SuffixTable& table) {
    std::string text(expression);
    std::string token;
    std::string value;
    const int n = std::clamp(channelCount, 0, kMaxChannel + 1);
    const int depth = std::clamp(state.depth, 0, kMaxDepth);

    replaceRateToken(text, numberText(sampleRate, kValuePlaces));
    for (int c = n - 1; c >= 0; --c) {
        const auto at = [&](int row) -> std::optional<double> {
            if (!inBlock(&newest, c, row)) {
                return std::nullopt;
            }
            return newest.at(c, row);
        };
        const auto first = [&] { return at(0); };
        if (!substituteToken(text, token, value, "", c, kValuePlaces, first)) {
            return std::nullopt;
        }
        for (int s = depth; s >= 1; --s) {
            const char l = letter(s);
            if (!substituteToken(text, token, value, std::string_view(&l, 1), c, kValuePlaces,
                                 [&] { return at(depth - s); })) {
                return std::nullopt;
            }
        }
        if (!substituteToken(text, token, value, "@", c, kValuePlaces, first)) {
            return std::nullopt;
        }
        if (state.statistics) {
            for (const Suffix& s : table.entries()) {
                if (!substituteToken(text, token, value, s.text, c, kValuePlaces, first)) {
                    return std::nullopt;
                }
            }
        }
    }
    return text;
}

Validation validate(std::string_view expression, ExpressionState& state, int channelCount,
                    const SuffixTable& table,
                    const std::function<std::optional<acq::ValueBlock>(int scans)>& readNewest,
                    double sampleRate, const Evaluator& evaluator) {
    analyse(expression, table, state);
    if (!referenceCheck(expression, state, channelCount, table)) {
        return {false, channelsNotFoundMessage(expression)};
    }
    const Validation trialFailed{false, std::string(kTrialFailedMessage)};
    const std::optional<acq::ValueBlock> block = readNewest(state.depth + 1);
    if (!block) {
        return trialFailed;
    }
    const std::optional<std::string> text =
        trialSubstitute(expression, state, channelCount, *block, sampleRate, table);
    if (!text || !evaluator.evaluate(*text)) {
        return trialFailed;
    }
    return {true, {}};
}

}  // namespace expr
