#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/block.h"
#include "common/expr/compiled.h"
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

/// What the run's formulas are compiled for (expr::CompiledExpressions):
/// values with 16 places, the sample rate in the general form, no statistics,
/// "#intg" tokens taking the same-sign sums, tokens replaced only for the
/// referenced (and, for "#intg", the integrated) channels, in the order of
/// the per-scan replacement: "#@", then for every channel from the highest
/// down "#" + c, the look-back forms from D down to "#@" + c, and "#intg" + c.
expr::CompileOptions compileOptions(const RunTables& tables);

/// The per-scan input of the compiled formulas for `tables`, apart from the
/// block, row, rate and sums that each scan sets.
expr::CycleInput cycleInput(const RunTables& tables);

}  // namespace quorvexiii
