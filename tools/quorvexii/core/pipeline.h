#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/acquisition/block.h"
#include "common/expr/compiled.h"
#include "common/expr/evaluator.h"
#include "common/recording/count.h"
#include "common/recording/history.h"

namespace quorvexii {

/// The per-block work of a run: every acquired channel's counts pass
/// unchanged, and the calculated channel is evaluated for every scan from the
/// engineering values, with the look-back history across blocks, and
/// converted to its count. Output block channel n (of n + 1) is the
/// calculated channel.
class Pipeline {
  public:
    /// `evaluator` must outlive the pipeline.
    explicit Pipeline(const expr::Evaluator& evaluator) : evaluator_(evaluator) {}

    /// A new run: `channels` acquired channels, look-back `depth`, the sample
    /// rate, the expression (checked already) and its range.
    void start(int channels, int depth, double rate, std::string_view expression, double max,
               double min);

    /// One block of `channels` channels with each channel's slope and
    /// intercept. False when the expression fails to evaluate at a scan: the
    /// output is then incomplete.
    bool process(const acq::CountBlock& counts, std::span<const double> slopes,
                 std::span<const double> intercepts);

    const acq::CountBlock& output() const { return output_; }
    /// The calculated value at the block's last scan.
    double lastValue() const { return last_; }

  private:
    const expr::Evaluator& evaluator_;
    int channels_ = 0;
    int depth_ = 0;
    recording::CountScaling scaling_;
    std::optional<expr::CompiledExpressions> formula_;
    expr::CycleInput input_;
    recording::HistoryBuffers history_;
    std::vector<std::uint8_t> wanted_;
    acq::CountBlock output_;
    double last_ = 0;
};

}  // namespace quorvexii
