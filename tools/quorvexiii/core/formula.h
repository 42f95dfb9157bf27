#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/block.h"
#include "common/expr/tokens.h"

/// The recorder's formulas: the tokens they may hold, their check at Start and
/// the plain numeric text they become for every scan.
///
/// Tokens (case-sensitive, channel numbers are 0-based scan-list indexes):
///   "#" + c          channel c at the current scan
///   "#" + L + c      channel c, d scans back, L = "@" (d = 0) or "A" ... "Z" (d = 1 ... 26)
///   "#intg" + c      the running same-sign sum of channel c
///   "#@"             the sample rate, where no digit follows
/// Channel numbers are replaced in descending order so that "#12" goes
/// before "#1".
namespace quorvexiii {

/// Channel numbers the tables cover: 0 ... 256. References up to 256 are
/// recognised (and refused) even though no scan list is that long.
inline constexpr int kChannelTableSize = expr::kMaxChannel + 1;
inline constexpr int kMaxDepth = expr::kMaxDepth;

/// What the enabled formulas of a run need, gathered by prepare().
struct RunTables {
    int channels = 0;   ///< n, the acquisition's channel count
    int depth = 0;      ///< D, the deepest look-back of any formula
    bool rate = false;  ///< some formula uses the bare sample-rate token
    std::array<std::uint8_t, kChannelTableSize> referenced{};
    std::array<std::uint8_t, kChannelTableSize> integrated{};

    void reset(int channelCount);
};

/// The letter of look-back d: "@" for 0, "A" for 1 ... "Z" for 26.
inline char lookBackLetter(int d) {
    return static_cast<char>(64 + d);
}

/// Checks one enabled formula at Start and notes what it uses in `tables`
/// (depth, referenced and integrated channels, the rate flag). Returns false
/// when a "#" is left that is not part of a token of an existing channel, or
/// a channel number is written with a leading zero.
bool prepare(std::string_view expression, RunTables& tables);

/// The text of the trial evaluation at Start: `newest` holds the newest
/// depth + 1 scans in engineering units (its last scan the newest); every
/// "#intg" reads 1 and "#@" (where no digit follows) is `rateText`. Nothing
/// when a token needs a channel or scan that `newest` lacks.
std::optional<std::string> trialText(std::string_view expression, const RunTables& tables,
                                     const acq::ValueBlock& newest, std::string_view rateText);

/// A number as it is put into a formula: plain decimal, up to 16 places.
std::string valueText(double value);
/// The sample rate as it is put into a formula: general decimal, up to 15 significant digits.
std::string rateText(double rate);

/// Where a value in a compiled formula comes from.
struct ValueSource {
    enum class Kind : std::uint8_t { Rate, Channel, Sum };
    Kind kind = Kind::Rate;
    int channel = 0;  ///< Channel, Sum
    int lag = 0;      ///< Channel: scans before the current one

    bool operator==(const ValueSource&) const = default;
};

/// The distinct values that a run's formulas need for each scan, shared by
/// all formulas so that each is written as text once per scan.
class SourceSet {
  public:
    int indexOf(const ValueSource& source);
    const std::vector<ValueSource>& sources() const { return sources_; }

  private:
    std::vector<ValueSource> sources_;
};

/// A formula after the per-scan replacements were done once with place
/// holders instead of values: literal pieces with value sources between them.
/// Building the text from the pieces gives the text that replacing token by
/// token for every scan gives, because a value put in holds no "#" and so no
/// later replacement matches inside it. The one exception is a bare "#", "#L"
/// or "#intg" typed right before a token, where a later replacement could
/// take the first digits of a value put in; both texts then hold a number
/// with two points (or a stray "#") and fail to evaluate either way.
class CompiledFormula {
  public:
    CompiledFormula() = default;
    CompiledFormula(std::string_view expression, const RunTables& tables, SourceSet& sources);

    /// Appends the formula's text to `out`, with `texts[i]` for source i.
    void build(const std::vector<std::string>& texts, std::string& out) const;

    /// The literal pieces and sources in order (for tests): a source index
    /// follows every literal but the last.
    const std::vector<std::string>& literals() const { return literals_; }
    const std::vector<int>& sourceIndexes() const { return sourceIndexes_; }

  private:
    std::vector<std::string> literals_;  ///< one more than sourceIndexes_
    std::vector<int> sourceIndexes_;
};

}  // namespace quorvexiii
