#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/block.h"
#include "common/expr/evaluator.h"
#include "common/expr/number_text.h"
#include "common/expr/suffix_table.h"
#include "common/expr/tokens.h"

namespace expr {

/// How the sample rate is written for "#@".
enum class RateForm {
    Pattern,  ///< the values' own pattern (CycleInput::valuePlaces places)
    General,  ///< the general decimal form, up to 15 significant digits
};

/// Which row of the window block the digital-input tokens read.
enum class DigitalRow { First, Last };

/// Places of the general decimal form (RateForm::General) where a count of
/// places after the point is asked for.
inline constexpr int kGeneralForm = -1;

/// Where one value put into an expression comes from (a value place).
struct ValuePlace {
    enum class Kind : std::uint8_t {
        Rate,       ///< "#@": the sample rate
        Channel,    ///< "#" + c, "#" + letter + c: channel c, `lag` rows before the current one
        Statistic,  ///< "#" + suffix + c: entry `suffix` of the table for channel c
        Digital,    ///< "#dig" + b, "#digx" + b: entry `suffix` for bit `number`
        Sum,        ///< "#intg" + c: the running same-sign sum of channel c
    };
    Kind kind = Kind::Rate;
    int number = 0;  ///< channel, or bit of the digital-input tokens
    int lag = 0;     ///< Channel
    int suffix = 0;  ///< Statistic, Digital: index into the suffix table

    bool operator==(const ValuePlace&) const = default;
};

/// Everything one cycle's substitution reads. Blocks are indexed (channel,
/// scan), scan 0 the oldest.
struct CycleInput {
    /// The block that "#" + c and the history references read, and the row
    /// of "#" + c in it (D for the newest D + 1 scans); "#" + letter(s) + c
    /// reads row currentRow − s.
    const acq::ValueBlock* newest = nullptr;
    int currentRow = 0;
    /// The window block of the advanced math functions; may be `newest`.
    const acq::ValueBlock* window = nullptr;

    double sampleRate = 0.0;
    RateForm rateForm = RateForm::Pattern;
    int channelCount = 0;
    int depth = 0;                           ///< D, the tool's history depth
    bool statistics = false;                 ///< the tool's statistics flag
    int valuePlaces = kValuePlaces;          ///< channel values and the rate's pattern
    int statisticPlaces = kStatisticPlaces;  ///< statistics and digital-input tokens

    /// Ends of a channel's range, asked only when "#min" or "#max" occurs.
    std::function<double(int channel)> upperEnd;
    std::function<double(int channel)> lowerEnd;

    /// The first scan-list entry that is the digital input, or −1 for none.
    int digitalInput = -1;
    DigitalRow digitalRow = DigitalRow::First;

    /// Running same-sign sums by channel for "#intg" + c (the calculated-
    /// channel recorder); empty for tools without that token. "#intg" + c is
    /// replaced right after "#@" + c, for channels marked in `integrated`.
    std::span<const double> sums;
    /// Channels whose tokens are replaced at all: empty for every channel,
    /// otherwise those with a non-zero entry (the recorder's referenced[c]).
    std::span<const std::uint8_t> referenced;
    /// Channels whose "#intg" + c is replaced (the recorder's integrated[c]).
    std::span<const std::uint8_t> integrated;
};

/// The per-cycle rewriting of expressions into numeric text, in this order:
/// "#@" (where no digit follows) becomes the sample rate; then for every
/// channel c from the highest down to 0, so that #12 goes before #1:
/// "#" + c becomes its current value; with the statistics flag, each
/// statistics token of c in table order and then each digital-input token
/// for bits 0 to 7 is computed when it occurs and put in (15 places unless
/// the tool says otherwise);
/// then the history references "#" + letter + c from D down to A,
/// "#@" + c, which is channel c's current value, and, when the input has
/// sums, "#intg" + c for the integrated channels.
///
/// One object per tool is enough; its buffer is reused, so after the first
/// cycles substitution allocates nothing.
class Substituter {
  public:
    explicit Substituter(SuffixTable table = SuffixTable::standard());

    const SuffixTable& table() const { return table_; }
    SuffixTable& table() { return table_; }

    /// The numeric text, valid until the next call; empty when a token needs
    /// a value the input does not have (a row or channel outside a block, a
    /// missing block or range end).
    std::optional<std::string_view> substitute(std::string_view expression,
                                               const CycleInput& input);

    /// The value `place` stands for in the cycle `input` describes, before
    /// it is written as text; empty where the input lacks it (a row or
    /// channel outside a block, a missing block, range end or sum).
    std::optional<double> valueOf(const ValuePlace& place, const CycleInput& input) const;

    /// The compile step's view of `expression`: into `text` the text that
    /// substitute() would give, with kPlaceMark where each value would stand,
    /// and into `places` the value of each mark in text order. Only the
    /// fields of `input` that CompileOptions holds are read. False when the
    /// expression itself holds kPlaceMark.
    bool placeTemplate(std::string_view expression, const CycleInput& input, std::string& text,
                       std::vector<ValuePlace>& places);

  private:
    template <typename Sink>
    bool run(std::string& text, const CycleInput& in, Sink& sink);

    SuffixTable table_;
    std::string text_;
    std::string token_;
    std::string value_;
    std::vector<char> present_;  // which table entries occur in this call's text
};

/// The trial substitution of validation: on a copy, "#@" (where no digit
/// follows) becomes the sample rate; then for every channel c from the
/// highest down to 0: "#" + c becomes c's value in the first row of `newest`,
/// "#" + letter(s) + c for s from D down to 1 the value in row D − s, "#@" + c
/// the value in the first row, and, with the statistics flag, "#" + suffix +
/// c for every entry of the table in order the value in the first row. All
/// values with 17 places. Empty when a token needs a row or channel that
/// `newest` lacks.
std::optional<std::string> trialSubstitute(std::string_view expression,
                                           const ExpressionState& state, int channelCount,
                                           const acq::ValueBlock& newest, double sampleRate,
                                           const SuffixTable& table);

/// The outcome of validating one expression; `message` is what the tool
/// shows (with the error icon) when it fails.
struct Validation {
    bool passed = false;
    std::string message;
};

/// Validates one expression as a tool does at start: analyse it into
/// `state`, run the reference check, then read the newest D + 1 scans with
/// `readNewest` (the tool starts data delivery there), substitute them by
/// the trial rules and evaluate with `evaluator`. A failed read fails the
/// trial like a failed evaluation.
Validation validate(std::string_view expression, ExpressionState& state, int channelCount,
                    const SuffixTable& table,
                    const std::function<std::optional<acq::ValueBlock>(int scans)>& readNewest,
                    double sampleRate, const Evaluator& evaluator);

}  // namespace expr
