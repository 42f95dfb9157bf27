/*
 * Rewrites expression text for one cycle, replacing "#" tokens either with number text or with
 * compact place markers. The shared template run walks the tokens in a fixed order and hands each
 * token, its ValuePlace and a lazy value computation to a sink: RateTextSink writes numbers, while
 * TemplateSink writes three-byte markers and collects the distinct places. valueOf later
 * recomputes what each marker stands for. trialSubstitute and validate are a separate path that
 * fills tokens from a freshly read block and then evaluates the result.
 */
#include "common/expr/substitution.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "common/expr/statistics.h"

namespace expr {
namespace {

// In ASCII, 64 + s maps 0 to '@', 1 to 'A', 2 to 'B', and so on. The history letters and "#@" + c
// therefore share one index range.
char letter(int s) {
    return static_cast<char>(64 + s);
}

// A null block, a negative index or an index past either dimension all count as outside.
bool inBlock(const acq::ValueBlock* b, int channel, int row) {
    return b != nullptr && channel >= 0 && channel < b->channels() && row >= 0 && row < b->scans();
}

// Replaces every `token` by the number text (`places`, or kGeneralForm) of
// the value that `compute` gives, computing it only when the token occurs;
// `value` holds the text. False when `compute` fails.
template <typename Compute>
bool replaceToken(std::string& text, const std::string& token, std::string& value, int places,
                  Compute&& compute) {
    // The value is computed only when the token occurs, so a missing block or range end matters
    // only for tokens the expression really uses.
    if (text.find(token) == std::string::npos) {
        return true;
    }
    // One failing value aborts the whole substitution, which leaves `text` partly rewritten.
    const std::optional<double> v = compute();
    if (!v) {
        return false;
    }
    value.clear();
    if (places == kGeneralForm) {
        std::array<char, kNumberTextCapacity> buf;
        value.append(buf.data(), writeGeneralText(buf.data(), *v));
    } else {
        appendNumberText(value, *v, places);
    }
    replaceAll(text, token, value);
    return true;
}

// The same for the token "#" + form + number.
template <typename Compute>
bool substituteToken(std::string& text, std::string& token, std::string& value,
                     std::string_view form, int number, int places, Compute&& compute) {
    // The token is rebuilt in the caller's reused buffer, which avoids a fresh string per token.
    tokenText(token, form, number);
    return replaceToken(text, token, value, places, std::forward<Compute>(compute));
}

std::optional<double> statistic(const Suffix& suffix, const CycleInput& in, int c) {
    // A channel past the window's channel count fails here, before any statistic runs, instead of
    // falling back to the statistics' default values.
    if (in.window == nullptr || c >= in.window->channels()) {
        return std::nullopt;
    }
    const acq::ValueBlock& w = *in.window;
    switch (suffix.kind) {
        case SuffixKind::Min:
            // Without a range-end callback there is no starting value, so the token fails rather
            // than using a default.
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
    // When there is no digital input, every digital token becomes −1. This check comes before the
    // window check, so it holds even without a window block.
    if (in.digitalInput < 0) {
        return -1.0;
    }
    if (in.window == nullptr || in.window->scans() == 0 ||
        in.digitalInput >= in.window->channels()) {
        return std::nullopt;
    }
    // First reads row 0, the oldest scan, and Last reads the newest; a window of 5 scans gives row
    // 4.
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
        // Only a prefix is compared, so for c = 1 the text "#ave12" also passes. A false yes costs
        // only a few searches, while a no is certain.
        if (text.substr(q, digits.size()) == digits) {
            return true;
        }
    }
    return false;
}

// If any form holds a digit or a "#", the reasoning behind mayMention no longer holds. Filtering
// is then turned off, and every channel counts as mentioned.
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

namespace {

// An empty span marks every channel; an index past a non-empty span counts as unmarked.
bool marked(std::span<const std::uint8_t> flags, int c) {
    return flags.empty() ||
           (static_cast<std::size_t>(c) < flags.size() && flags[static_cast<std::size_t>(c)] != 0);
}

// Puts each value in as its number text: the text path.
class TextSink {
  public:
    explicit TextSink(std::string& value) : value_(value) {}

    // Replaces every `token` by the value `compute` gives, computing it only
    // when the token occurs. False when `compute` fails.
    template <typename Compute>
    bool put(std::string& text, const std::string& token, const ValuePlace&, int places,
             Compute&& compute) {
        return replaceToken(text, token, value_, places, std::forward<Compute>(compute));
    }

  private:
    std::string& value_;
};

}  // namespace

// Each sink's put and putRate return false to abort. The first failure ends the run, and later
// tokens stay as they were.
template <typename Sink>
bool Substituter::run(std::string& text, const CycleInput& in, Sink& sink) {
    // Clamping keeps channel numbers within kMaxChannel and keeps depth a valid index into
    // letterPresent, which has kMaxDepth + 1 slots.
    const int n = std::clamp(in.channelCount, 0, kMaxChannel + 1);
    const int depth = std::clamp(in.depth, 0, kMaxDepth);
    const int places = in.valuePlaces;

    if (text.find("#@") != std::string::npos) {
        // The bare rate token uses the general form or the channel values' places, according to
        // rateForm.
        const int ratePlaces = in.rateForm == RateForm::General ? kGeneralForm : places;
        // "#@" followed by a digit is a channel reference: only the bare
        // token takes the rate.
        if (!sink.putRate(text, ValuePlace{ValuePlace::Kind::Rate, 0, 0, 0}, ratePlaces,
                          [&]() -> std::optional<double> { return in.sampleRate; })) {
            return false;
        }
    }

    const bool filter = formsAreFilterable(table_);
    // A "#" followed by letters can only lose tokens as values go in (values
    // hold no letters), so forms absent now stay absent for this call.
    present_.assign(table_.entries().size(), 0);
    // The presence of each form is recorded once, so the per-channel loops skip absent forms
    // without searching again.
    for (std::size_t i = 0; i < table_.entries().size(); ++i) {
        token_.assign(1, '#');
        token_.append(table_.entries()[i].text);
        present_[i] = text.find(token_) != std::string::npos ? 1 : 0;
    }
    // Slot 0 records "#@" (for the "#@" + c tokens) and slot s records the history letter of lag
    // s.
    std::array<bool, kMaxDepth + 1> letterPresent{};
    for (int s = 0; s <= depth; ++s) {
        const char form[2] = {'#', letter(s)};
        letterPresent[s] = text.find(std::string_view(form, 2)) != std::string::npos;
    }
    // The sum pass is skipped entirely when the input has no sums or the text has no "#intg".
    const bool sums = !in.sums.empty() && text.find("#intg") != std::string::npos;
    using Kind = ValuePlace::Kind;
    // Replacing "#1" first would turn "#12" into channel 1's value followed by a stray "2", so the
    // channels go from the highest down.
    for (int c = n - 1; c >= 0; --c) {
        // Every token starts with "#": once none is left, nothing more can match.
        if (text.find('#') == std::string::npos) {
            break;
        }
        // An unmarked channel keeps every one of its tokens as text.
        if (!marked(in.referenced, c)) {
            continue;
        }
        std::array<char, 8> digits;
        // Writes c in decimal into a stack buffer, so no allocation is needed.
        const std::string_view number(
            digits.data(), static_cast<std::size_t>(
                               std::to_chars(digits.data(), digits.data() + digits.size(), c).ptr -
                               digits.data()));
        // When `mentioned` is false, no token of c can occur, so the current-value, statistics and
        // history passes all skip this channel.
        bool mentioned = !filter || mayMention(text, number);
        // Reads channel c at currentRow of the newest block. This lambda is shared by "#" + c and
        // "#@" + c.
        const auto current = [&]() -> std::optional<double> {
            if (!inBlock(in.newest, c, in.currentRow)) {
                return std::nullopt;
            }
            return in.newest->at(c, in.currentRow);
        };
        if (mentioned) {
            tokenText(token_, "", c);
            if (!sink.put(text, token_, ValuePlace{Kind::Channel, c, 0, 0}, places, current)) {
                return false;
            }
        }
        if (in.statistics) {
            for (std::size_t i = 0; i < table_.entries().size(); ++i) {
                const Suffix& s = table_.entries()[i];
                // Skips the digital entries, which are not per-channel, and forms that were absent
                // when the call started.
                if (!mentioned || !present_[i] || !s.perChannel()) {
                    continue;
                }
                tokenText(token_, s.text, c);
                if (!sink.put(text, token_, ValuePlace{Kind::Statistic, c, 0, static_cast<int>(i)},
                              in.statisticPlaces, [&] { return statistic(s, in, c); })) {
                    return false;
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
                // Clearing the flag once the form is gone spares the remaining channels this
                // search.
                if (text.find(token_) == std::string::npos) {
                    present_[i] = 0;
                    continue;
                }
                digitalRan = true;
                // Only bits 0 to 7 get replaced. Since this loop runs inside the channel loop, the
                // first channel that reaches it replaces every digital token.
                for (int b = 0; b <= 7; ++b) {
                    tokenText(token_, s.text, b);
                    if (!sink.put(text, token_,
                                  ValuePlace{Kind::Digital, b, 0, static_cast<int>(i)},
                                  in.statisticPlaces, [&] { return digital(s, in, b); })) {
                        return false;
                    }
                }
            }
            if (digitalRan && !mentioned) {
                // A value just put in may complete a reference to c.
                mentioned = mayMention(text, number);
            }
        }
        if (!mentioned) {
            continue;
        }
        // Lag s reads row currentRow − s: with currentRow 3, "#B" + c reads row 1. A row below 0
        // fails the substitution.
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
            tokenText(token_, std::string_view(&l, 1), c);
            if (!sink.put(text, token_, ValuePlace{Kind::Channel, c, s, 0}, places, back)) {
                return false;
            }
        }
        // "#@" + c goes in after the history letters and takes the same current value as "#" + c.
        if (letterPresent[0]) {
            tokenText(token_, "@", c);
            if (!sink.put(text, token_, ValuePlace{Kind::Channel, c, 0, 0}, places, current)) {
                return false;
            }
        }
        if (sums && marked(in.integrated, c)) {
            tokenText(token_, "intg", c);
            const auto sum = [&]() -> std::optional<double> {
                // A channel past the end of the sums fails, rather than reading past the span.
                if (static_cast<std::size_t>(c) >= in.sums.size()) {
                    return std::nullopt;
                }
                return in.sums[static_cast<std::size_t>(c)];
            };
            if (!sink.put(text, token_, ValuePlace{Kind::Sum, c, 0, 0}, places, sum)) {
                return false;
            }
        }
    }
    return true;
}

namespace {

// Adds the rate replacement to the text path; substitute is its only user.
class RateTextSink : public TextSink {
  public:
    using TextSink::TextSink;

    template <typename Compute>
    bool putRate(std::string& text, const ValuePlace&, int places, Compute&& compute) {
        std::array<char, kNumberTextCapacity> buf;
        // The rate lambda always returns a value, so the result is dereferenced without a failure
        // branch.
        const double rate = *compute();
        char* end = places == kGeneralForm ? writeGeneralText(buf.data(), rate)
                                           : writeNumberText(buf.data(), rate, places);
        replaceRateToken(text,
                         std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())));
        return true;
    }
};

// Puts a marker in for each value: kPlaceMark and the index of the distinct
// place in two bytes with the top bit set, so that no later replacement can
// match inside it (markers hold no "#", digit or letter).
class TemplateSink {
  public:
    explicit TemplateSink(std::vector<ValuePlace>& distinct) : distinct_(distinct) {}

    template <typename Compute>
    bool put(std::string& text, const std::string& token, const ValuePlace& place, int, Compute&&) {
        if (text.find(token) != std::string::npos) {
            replaceAll(text, token, marker(place));
        }
        return true;
    }
    template <typename Compute>
    bool putRate(std::string& text, const ValuePlace& place, int, Compute&&) {
        replaceRateToken(text, marker(place));
        return true;
    }

  private:
    std::string_view marker(const ValuePlace& place) {
        // A place seen before reuses its index, so repeated tokens share one entry in `distinct`.
        const auto it = std::find(distinct_.begin(), distinct_.end(), place);
        const auto index = static_cast<unsigned>(it - distinct_.begin());
        if (it == distinct_.end()) {
            distinct_.push_back(place);
        }
        marker_[0] = kPlaceMark;
        // The index is split into a high and a low 7-bit half, each with its top bit set: index
        // 200 gives bytes 0x81 and 0xC8, and indexes up to 16383 fit.
        marker_[1] = static_cast<char>(0x80 | ((index >> 7) & 0x7F));
        marker_[2] = static_cast<char>(0x80 | (index & 0x7F));
        return {marker_, 3};
    }

    std::vector<ValuePlace>& distinct_;
    char marker_[3] = {};
};

}  // namespace

std::optional<std::string_view> Substituter::substitute(std::string_view expression,
                                                        const CycleInput& in) {
    // The result is built in text_, so the returned view is overwritten by the next call.
    text_.assign(expression);
    RateTextSink sink(value_);
    if (!run(text_, in, sink)) {
        return std::nullopt;
    }
    return std::string_view(text_);
}

std::optional<double> Substituter::valueOf(const ValuePlace& place, const CycleInput& in) const {
    const auto& entries = table_.entries();
    switch (place.kind) {
        case ValuePlace::Kind::Rate:
            return in.sampleRate;
        case ValuePlace::Kind::Channel: {
            // The lag is 0 for "#" + c and "#@" + c and s for the history letter s, mirroring the
            // row arithmetic in run.
            const int row = in.currentRow - place.lag;
            if (!inBlock(in.newest, place.number, row)) {
                return std::nullopt;
            }
            return in.newest->at(place.number, row);
        }
        case ValuePlace::Kind::Sum: {
            const auto c = static_cast<std::size_t>(place.number);
            if (place.number < 0 || c >= in.sums.size()) {
                return std::nullopt;
            }
            return in.sums[c];
        }
        case ValuePlace::Kind::Statistic:
        case ValuePlace::Kind::Digital:
            // A suffix index from an older or different table fails here instead of indexing out
            // of range.
            if (place.suffix < 0 || static_cast<std::size_t>(place.suffix) >= entries.size()) {
                return std::nullopt;
            }
            if (place.kind == ValuePlace::Kind::Digital) {
                return digital(entries[static_cast<std::size_t>(place.suffix)], in, place.number);
            }
            return statistic(entries[static_cast<std::size_t>(place.suffix)], in, place.number);
    }
    return std::nullopt;
}

bool Substituter::placeTemplate(std::string_view expression, const CycleInput& input,
                                std::string& text, std::vector<ValuePlace>& places) {
    places.clear();
    text.clear();
    // A mark already in the expression would be indistinguishable from an inserted marker, so such
    // expressions are refused.
    if (expression.find(kPlaceMark) != std::string_view::npos) {
        return false;
    }
    std::string work(expression);
    std::vector<ValuePlace> distinct;
    TemplateSink sink(distinct);
    // The result is ignored because TemplateSink never fails, so run always completes.
    run(work, input, sink);
    for (std::size_t i = 0; i < work.size(); ++i) {
        // Each marker collapses to a single kPlaceMark in `text`, and `places` gets one entry per
        // mark in text order, with repeats. The i + 2 bound stops a trailing mark from reading
        // past the end.
        if (work[i] == kPlaceMark && i + 2 < work.size()) {
            const unsigned index = ((static_cast<unsigned char>(work[i + 1]) & 0x7Fu) << 7) |
                                   (static_cast<unsigned char>(work[i + 2]) & 0x7Fu);
            places.push_back(distinct[index]);
            text.push_back(kPlaceMark);
            i += 2;
        } else {
            text.push_back(work[i]);
        }
    }
    return true;
}

// Unlike run, this rewrites every channel with no referenced filter, has no digital or sum pass,
// and gives statistics tokens the first-row value instead of a window statistic.
std::optional<std::string> trialSubstitute(std::string_view expression,
                                           const ExpressionState& state, int channelCount,
                                           const acq::ValueBlock& newest, double sampleRate,
                                           const SuffixTable& table) {
    std::string text(expression);
    std::string token;
    std::string value;
    const int n = std::clamp(channelCount, 0, kMaxChannel + 1);
    const int depth = std::clamp(state.depth, 0, kMaxDepth);

    // The rate is replaced unconditionally, always with kValuePlaces.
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
                // This covers every table entry, the digital forms included, each taking the
                // channel's first-row value.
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
    // analyse must run first: it fills state.depth and state.statistics, which the read and the
    // trial both use.
    analyse(expression, table, state);
    if (!referenceCheck(expression, state, channelCount, table)) {
        // A failed reference check returns its message without reading any data.
        return {false, channelsNotFoundMessage(expression)};
    }
    const Validation trialFailed{false, std::string(kTrialFailedMessage)};
    const std::optional<acq::ValueBlock> block = readNewest(state.depth + 1);
    if (!block) {
        return trialFailed;
    }
    const std::optional<std::string> text =
        trialSubstitute(expression, state, channelCount, *block, sampleRate, table);
    // An empty trial text and an evaluator rejection both give the same trial-failed message.
    if (!text || !evaluator.evaluate(*text)) {
        return trialFailed;
    }
    return {true, {}};
}

}  // namespace expr
