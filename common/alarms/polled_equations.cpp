/*
 * Bounds the data-window box text and evaluates the rows' equations each polling tick.
 * PolledEquations is set up by validateAndPrepare or prepare, which compile the equations and
 * record the acquisition, range ends and digital-input channel. Each tick then calls load with one
 * block before evaluate or request. The compiled form is used only when the block's channel count
 * matches the one at prepare; otherwise values are substituted into the equation text.
 */
#include "common/alarms/polled_equations.h"

#include <cmath>

#include "common/settings/values.h"

namespace alarms {

int takeDataWindow(std::string& boxText) {
    const double v = std::trunc(settings::toNumber(boxText));
    // !(v >= 1) is also true for NaN, so it gives 1 as well; "2.9" truncates to 2, "0" gives 1 and
    // 40000 gives 32767.
    const int window = !(v >= 1) ? 1 : v > kMaxDataWindow ? kMaxDataWindow : static_cast<int>(v);
    // The box is rewritten only when the window differs from the truncated value, so "0" becomes
    // "1" while "5.0" stays as typed.
    if (window != v) {
        boxText = settings::integerText(window);
    }
    return window;
}

PolledEquations::PolledEquations(const expr::Evaluator& evaluator) : evaluator_(evaluator) {}

std::optional<PolledEquations::Refusal> PolledEquations::validateAndPrepare(
    std::span<const std::string> equations, int first, int last, expr::ExpressionState& state,
    int channelCount, double sampleRate, acq::AcquisitionControl& acquisition) {
    // A trial read counts only when exactly the requested number of scans comes back; a short or
    // missing block gives no data.
    const auto readNewest = [&acquisition](int scans) -> std::optional<acq::ValueBlock> {
        auto block = acquisition.newestScansValues(scans);
        if (!block || block->scans() != scans) {
            return std::nullopt;
        }
        return std::move(*block);
    };
    for (int i = first; i <= last; ++i) {
        const expr::Validation v =
            expr::validate(equations[static_cast<std::size_t>(i)], state, channelCount, table(),
                           readNewest, sampleRate, evaluator_);
        // Returns at the first failing row before prepare runs, so nothing of this Start is
        // prepared.
        if (!v.passed) {
            return Refusal{i, v.message};
        }
    }
    prepare(equations, state, channelCount, sampleRate, acquisition);
    return std::nullopt;
}

void PolledEquations::prepare(std::span<const std::string> equations,
                              const expr::ExpressionState& state, int channelCount,
                              double sampleRate, acq::AcquisitionControl& acquisition) {
    acquisition_ = &acquisition;
    // Clearing block_ makes loaded() false until the next load.
    block_ = nullptr;
    state_ = state;
    sampleRate_ = sampleRate;
    equations_.assign(equations.begin(), equations.end());
    expr::CompileOptions options;
    options.channelCount = channelCount;
    options.depth = state.depth;
    options.statistics = state.statistics;
    compiled_.emplace(evaluator_, options, substituter_.table());
    compiledChannels_ = channelCount;
    // Equations are added in order, so index i in compiled_ is row i.
    for (const std::string& e : equations_) {
        (void)compiled_->add(e);
    }
    polled_.readRangeEnds(acquisition, channelCount);
    digitalInput_ = -1;
    // The first channel whose physical channel reads -1 becomes the digital input, and
    // digitalInput_ stays -1 when none does; valueOr(0) counts an unreadable entry as an ordinary
    // channel.
    for (int c = 0; c < channelCount && digitalInput_ < 0; ++c) {
        if (acquisition.physicalChannel(c).valueOr(0) == -1) {
            digitalInput_ = c;
        }
    }
}

int PolledEquations::scansPerTick(int window) const {
    return expr::polledScans(state_, window);
}

void PolledEquations::load(const acq::ValueBlock& block, int window, expr::DigitalRow digitalRow) {
    // Only a pointer is kept, so the block must outlive this tick's evaluations and block() calls.
    block_ = &block;
    polled_.fill(input_, block, window, state_, *acquisition_);
    input_.sampleRate = sampleRate_;
    input_.digitalInput = digitalInput_;
    input_.digitalRow = digitalRow;
    useCompiled_ = compiled_ && block.channels() == compiledChannels_;
    if (useCompiled_) {
        compiled_->load(input_);
    }
}

std::optional<double> PolledEquations::evaluate(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= equations_.size()) {
        return std::nullopt;
    }
    if (useCompiled_) {
        return compiled_->evaluate(index);
    }
    const auto text = substituter_.substitute(equations_[static_cast<std::size_t>(index)], input_);
    return text ? evaluator_.evaluate(*text) : std::nullopt;
}

std::optional<PolledEquations::RowRequest> PolledEquations::request(int index, RowMode mode) {
    if (mode == RowMode::ForceSet || mode == RowMode::ForceReset) {
        return RowRequest{mode == RowMode::ForceSet, std::nullopt};
    }
    const std::optional<double> value = evaluate(index);
    if (!value) {
        return std::nullopt;
    }
    // Any nonzero value, negative included, is true before the mode turns it into the request.
    const bool ruleTrue = *value != 0;
    return RowRequest{requestFor(mode, ruleTrue), ruleTrue};
}

std::string rowLine(std::string_view rowName, bool editable, std::string_view key,
                    std::string_view section, std::string_view file) {
    std::string line = "In row ";
    line += rowName;
    if (editable) {
        return line + ".";
    }
    line += ", which this device hides: fix ";
    line += key;
    line += " in section [";
    line += section;
    line += "] of ";
    line += file;
    return line + ".";
}

std::string PolledEquations::aboutRow(std::string_view message, std::string_view line) {
    std::string text(message);
    text += '\n';
    text += line;
    return text;
}

std::string PolledEquations::evaluationError(int index) {
    std::string message = "Error in equation for D";
    message += std::to_string(index);
    message += ". Please fix the error and start again";
    return message;
}

}  // namespace alarms
