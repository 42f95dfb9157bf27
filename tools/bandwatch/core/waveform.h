#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/acquisition/block.h"
#include "common/expr/compiled.h"
#include "common/expr/evaluator.h"
#include "common/expr/substitution.h"

namespace bandwatch {

/// The count of a value v between ceiling and bottom: y = (v - (ceiling +
/// bottom) / 2) * 65536 / (ceiling - bottom), below -32768 held at -32768,
/// above 32767 at 32767, else floor(y). A ceiling below the bottom draws
/// upside down.
std::int16_t countOf(double v, double ceiling, double bottom);

/// The reference check of the expression: the message to show when a "#"
/// is left that is no channel of the scan list ("Channel #" + number + " not
/// found in Lumbex (" + expression + ")"), nothing when it passes.
std::optional<std::string> referenceError(std::string_view expression, int channelCount);

/// The waveform's expression, prepared at Start and evaluated for each scan:
/// "#@" is the sample rate, "#" + c channel c's value in the scan (16 places
/// after the point).
class Waveform {
  public:
    Waveform(const expr::Evaluator& evaluator, std::string expression, int channelCount);

    /// The value for scan `scan` of `block` (engineering values), or nothing
    /// when the evaluation fails.
    std::optional<double> evaluate(const acq::ValueBlock& block, int scan, double sampleRate);

  private:
    const expr::Evaluator& evaluator_;
    std::string expression_;
    expr::Substituter substituter_;
    expr::CycleInput input_;
    // Prepared once from `input_`'s fixed fields; evaluated for every scan.
    std::optional<expr::CompiledExpression> compiled_;
};

/// The per-block work of a run: every scan of `block` (engineering values,
/// oldest first) evaluated and turned into a count of `out`, one channel. A
/// scan whose evaluation fails takes the count before it (`held`, which is
/// updated). Returns the last scan's value, nothing when it failed.
std::optional<double> countBlock(Waveform& waveform, const acq::ValueBlock& block,
                                 double sampleRate, double ceiling, double bottom,
                                 std::int16_t& held, acq::CountBlock& out);

}  // namespace bandwatch
