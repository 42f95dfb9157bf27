// Expressions as typed go through analysis, the reference check, the trial
// and per-cycle substitutions and the evaluator, none of which may crash.
// Checked on the way: the substituter gives exactly the text of the
// step-by-step rewriting; an expression that passes validation (reference check
// and trial evaluation) leaves no "#" after the per-cycle substitution (apart
// from the digital-input forms, which the check accepts whatever follows
// them and the trial replaces by channel number), and the first eight
// bytes, read as a double, come back exactly through their number text
// whenever the shortest form fits the pattern.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/expr/number_text.h"
#include "common/expr/statistics.h"
#include "common/expr/substitution.h"
#include "common/expr/tokens.h"
#include "platform/evaluator/evaluator.h"

namespace {

// Each place count must render v as text the evaluator reads back: never for NaN, always
// otherwise, and exactly whenever the shortest fixed form of v has no more decimals than the count
// allows. For example, 2.5 has one decimal, so it must come back as 2.5 at every count of at least
// one. The general form must evaluate for every value except NaN.
void checkNumberText(double v, const eval::Evaluator& evaluator) {
    for (int places : {expr::kValuePlaces, expr::kRecorderPlaces, expr::kStatisticPlaces}) {
        const std::string text = expr::numberText(v, places);
        const std::optional<double> back = evaluator.evaluate(text);
        if (std::isnan(v)) {
            if (back) {
                std::abort();
            }
            continue;
        }
        if (!back) {
            std::abort();
        }
        char buf[400];
        // Without a precision, to_chars gives the shortest fixed text that reads back as v; for
        // the smallest subnormals that text runs past 320 characters, which 400 holds.
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        const char* point =
            std::find(static_cast<const char*>(buf), static_cast<const char*>(r.ptr), '.');
        // Digits after the point, 0 when there is none: "12.375" gives 3.
        const long decimals = point == r.ptr ? 0 : static_cast<long>(r.ptr - point - 1);
        if (decimals <= places && *back != v) {
            std::abort();
        }
    }
    const std::optional<double> general = evaluator.evaluate(expr::generalText(v));
    if (general.has_value() == std::isnan(v)) {
        std::abort();
    }
}

// The per-cycle substitution written out step by step, with no shortcuts:
// the substituter, which skips channels and forms that cannot occur, must
// give the same text.
std::string literalSubstitution(std::string_view expression, const expr::CycleInput& in,
                                const expr::SuffixTable& table) {
    const auto fmt = [](double v, int places) { return expr::numberText(v, places); };
    std::string text(expression);
    // The rate token is replaced before any channel token, in the general form or with the value
    // places, as the cycle input chooses.
    expr::replaceRateToken(text, in.rateForm == expr::RateForm::General
                                     ? expr::generalText(in.sampleRate)
                                     : fmt(in.sampleRate, in.valuePlaces));
    std::string token;
    // Builds the token of a form and number and computes the value only when the token occurs, so
    // history rows and window statistics are read only for the tokens the expression names.
    const auto put = [&](std::string_view form, int number, auto&& value, int places) {
        expr::tokenText(token, form, number);
        if (text.find(token) != std::string::npos) {
            expr::replaceAll(text, token, fmt(value(), places));
        }
    };
    const acq::ValueBlock& b = *in.newest;
    const acq::ValueBlock& w = *in.window;
    // Channels run from the highest down; within each, the plain form, the per-channel statistics,
    // the digital forms, the history letters from the deepest and then "@" are replaced in this
    // fixed order.
    for (int c = in.channelCount - 1; c >= 0; --c) {
        put(
            "", c, [&] { return b.at(c, in.currentRow); }, in.valuePlaces);
        if (in.statistics) {
            for (const expr::Suffix& s : table.entries()) {
                if (!s.perChannel()) {
                    continue;
                }
                put(
                    s.text, c,
                    [&] {
                        switch (s.kind) {
                            case expr::SuffixKind::Min:
                                return expr::windowMin(w, c, in.upperEnd(c));
                            case expr::SuffixKind::Max:
                                return expr::windowMax(w, c, in.lowerEnd(c));
                            case expr::SuffixKind::Ave:
                                return expr::windowAve(w, c);
                            case expr::SuffixKind::Rms:
                                return expr::windowRms(w, c);
                            default:
                                return expr::windowAcRms(w, c);
                        }
                    },
                    in.statisticPlaces);
            }
            for (const expr::Suffix& s : table.entries()) {
                if (s.perChannel()) {
                    continue;
                }
                // Digital forms read the window's first or last scan and are put for bit numbers 0
                // to 7; with no digital input each becomes -1.
                const int row = in.digitalRow == expr::DigitalRow::First ? 0 : w.scans() - 1;
                for (int bit = 0; bit <= 7; ++bit) {
                    put(
                        s.text, bit,
                        [&] {
                            if (in.digitalInput < 0) {
                                return -1.0;
                            }
                            return s.kind == expr::SuffixKind::DigitalWord
                                       ? static_cast<double>(
                                             expr::digitalWord(w, in.digitalInput, row))
                                       : expr::digitalBit(w, in.digitalInput, row, bit);
                        },
                        in.statisticPlaces);
                }
            }
        }
        // Letter 64 + s names the row s scans back: with depth 2 and current row 2, "B" reads row
        // 0 and "A" row 1.
        for (int s = in.depth; s >= 1; --s) {
            const char l = static_cast<char>(64 + s);
            put(
                std::string_view(&l, 1), c, [&] { return b.at(c, in.currentRow - s); },
                in.valuePlaces);
        }
        // "@" reads the current row, the same value as the plain form.
        put(
            "@", c, [&] { return b.at(c, in.currentRow); }, in.valuePlaces);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Four control bytes follow the eight of the double, so the expression starts at byte 12.
    if (size < 12) {
        return 0;
    }
    const eval::Evaluator evaluator;
    double v = 0;
    std::memcpy(&v, data, sizeof v);
    checkNumberText(v, evaluator);

    // Ranges: 0 to 19 channels, digital input -1 to 2, a window of 1 to 8 scans, a scale of -3 to
    // 3 and 0 to 3 extra history rows.
    const int channels = data[8] % 20;
    const bool stats = (data[9] & 1) != 0;
    const int digitalInput = (data[9] >> 1) % 4 - 1;
    const int window = 1 + data[10] % 8;
    const double scale = (data[11] % 7) - 3.0;
    const int extraDepth = (data[11] >> 3) % 4;  // depth from the tool's other expressions
    const std::string_view expression(reinterpret_cast<const char*>(data + 12), size - 12);

    const expr::SuffixTable table = expr::SuffixTable::standard();
    expr::ExpressionState state;
    state.statistics = stats;
    expr::analyse(expression, table, state);
    // The extra depth may not take the depth past kMaxDepth.
    state.depth = std::min(expr::kMaxDepth, state.depth + extraDepth);
    const bool passed = expr::referenceCheck(expression, state, channels, table);

    // Depth + 1 rows, so with the current row at depth every history letter down to depth scans
    // back has a row. Cells follow scale*(c+1) + 0.25*s, e.g. -5.5 for scale -3, c 1, s 2, and the
    // term v*(s == 0 && c == 0) brings the fuzzed double into row 0 of channel 0.
    acq::ValueBlock newest(channels, state.depth + 1);
    for (int s = 0; s < newest.scans(); ++s) {
        for (int c = 0; c < channels; ++c) {
            newest.at(c, s) = scale * (c + 1) + 0.25 * s + v * (s == 0 && c == 0);
        }
    }
    acq::ValueBlock windowBlock(channels, window);
    for (int s = 0; s < window; ++s) {
        for (int c = 0; c < channels; ++c) {
            windowBlock.at(c, s) = scale * s - c;
        }
    }
    bool validated = false;
    // Validation needs both the reference check and a trial text the evaluator accepts; no trial
    // text means not validated.
    if (const auto trial =
            expr::trialSubstitute(expression, state, channels, newest, 1000.0, table)) {
        validated = passed && evaluator.evaluate(*trial).has_value();
    }

    expr::Substituter substituter(table);
    expr::CycleInput in;
    in.newest = &newest;
    in.currentRow = state.depth;
    in.window = &windowBlock;
    in.sampleRate = 1000.0;
    in.channelCount = channels;
    in.depth = state.depth;
    in.statistics = state.statistics;
    in.upperEnd = [](int) { return 10.0; };
    in.lowerEnd = [](int) { return -10.0; };
    // A digital input that names no existing channel becomes -1, the no-input case.
    in.digitalInput = digitalInput < channels ? digitalInput : -1;
    // Bits 7, 6 and 5 of byte 10 choose the digital row, the rate form and the value places; its
    // low three bits already set the window size.
    in.digitalRow = (data[10] & 0x80) ? expr::DigitalRow::Last : expr::DigitalRow::First;
    in.rateForm = (data[10] & 0x40) ? expr::RateForm::General : expr::RateForm::Pattern;
    in.valuePlaces = (data[10] & 0x20) ? expr::kRecorderPlaces : expr::kValuePlaces;
    const std::optional<std::string_view> text = substituter.substitute(expression, in);
    if (!text) {
        std::abort();  // every row and channel the tokens can name is in the blocks
    }
    if (*text != literalSubstitution(expression, in, table)) {
        std::abort();
    }
    if (validated && expression.find("#dig") == std::string_view::npos &&
        text->find('#') != std::string_view::npos) {
        std::abort();
    }
    (void)evaluator.evaluate(*text);
    return 0;
}
