/*
 * Runs one calculated channel per block. start() must come first: it sets the run's channel count,
 * look-back depth, count scaling, compiled expression, evaluator input, history and output shape.
 * process() then turns each block's counts into engineering values in the history, copies every
 * acquired channel's counts into the output unchanged, and evaluates the expression once per scan
 * into output channel n.
 */
#include "tools/quorvexii/core/pipeline.h"

#include <algorithm>

#include "common/expr/number_text.h"
#include "tools/quorvexii/core/formula.h"

namespace quorvexii {

void Pipeline::start(int channels, int depth, double rate, std::string_view expression, double max,
                     double min) {
    channels_ = channels;
    depth_ = depth;
    scaling_ = recording::scalingFor(max, min);
    // emplace rebuilds the compiled expression for this run's channel count and depth, replacing
    // the one from the previous run.
    formula_.emplace(evaluator_, compileOptions(channels, depth), expr::SuffixTable{});
    formula_->add(expression);
    input_ = expr::CycleInput{};
    input_.channelCount = channels;
    input_.depth = depth;
    input_.valuePlaces = expr::kRecorderPlaces;
    input_.rateForm = expr::RateForm::General;
    input_.sampleRate = rate;
    history_.reset(channels, depth);
    // Every channel is converted: at most 50,000 values a second (the
    // throughput limit), and none is missed whatever the expression names.
    wanted_.assign(static_cast<std::size_t>(channels), 1);
    // One more channel than acquired, so the calculated channel is always the last one, index n.
    output_.resize(channels + 1, 0);
    last_ = 0;
}

bool Pipeline::process(const acq::CountBlock& counts, std::span<const double> slopes,
                       std::span<const double> intercepts) {
    const int n = channels_;
    const int scans = counts.scans();
    // Loads before the pointers below are set, so that newest and window point at this block's
    // values.
    history_.load(counts, wanted_, slopes, intercepts);
    input_.newest = &history_.values();
    input_.window = input_.newest;
    output_.resize(n + 1, scans);
    for (int s = 0; s < scans; ++s) {
        const auto from = counts.scan(s);
        std::copy(from.begin(), from.end(), output_.scan(s).begin());
        // Rows are offset by depth_, which keeps the look-back scans ahead of the current one;
        // with depth 2, scan 0 is row 2.
        input_.currentRow = depth_ + s;
        formula_->load(input_);
        const auto value = formula_->evaluate(0);
        // Stops at the failing scan: the output is left part-filled, and last_ keeps the previous
        // scan's value.
        if (!value) {
            return false;
        }
        last_ = *value;
        output_.at(n, s) = recording::toCount(last_, scaling_);
    }
    return true;
}

}  // namespace quorvexii
