#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/block.h"
#include "common/alarms/row_mode.h"
#include "common/expr/compiled.h"
#include "common/expr/evaluator.h"
#include "common/expr/polled_input.h"
#include "common/expr/substitution.h"
#include "common/expr/suffix_table.h"
#include "common/expr/tokens.h"

namespace alarms {

/// The largest data window a row's statistics take.
inline constexpr int kMaxDataWindow = 32767;

/// The data window from the text of its box at Start or Stop: truncated,
/// anything below 1 (or not a number) taken as 1 and anything above
/// kMaxDataWindow as that; the box then shows the window taken.
int takeDataWindow(std::string& boxText);

/// The equations of the output and alarm tools' rows, evaluated every tick
/// of their polling cycle from one read of the newest scans.
///
/// At Start, after every equation passed validation, prepare() compiles them
/// (row i at index i) and reads what their values need beside the scans: the
/// channels' range ends and the digital-input entry. Each tick then reads
/// scansPerTick() newest scans once and hands them to load(), which cuts the
/// blocks from them as expr::PolledInput does. A block whose width differs
/// from the Start's goes through the text path, which gives the same results.
/// The line that names the row a message is about: "In row D3.", or for a
/// row the user cannot edit where the window is, the settings key to fix:
/// "In row D0, which this device hides: fix MathExpression0 in section
/// [Vigilii] of Vigil.ini."
std::string rowLine(std::string_view rowName, bool editable, std::string_view key,
                    std::string_view section, std::string_view file);

class PolledEquations {
  public:
    explicit PolledEquations(const expr::Evaluator& evaluator);
    PolledEquations(const PolledEquations&) = delete;
    PolledEquations& operator=(const PolledEquations&) = delete;

    const expr::SuffixTable& table() const { return substituter_.table(); }

    /// Compiles `equations` for this run: `state` and `channelCount` as
    /// validation left them; the range ends and the digital input are read
    /// from `acquisition`, which is kept for the range ends of wider blocks.
    void prepare(std::span<const std::string> equations, const expr::ExpressionState& state,
                 int channelCount, double sampleRate, acq::AcquisitionControl& acquisition);

    /// A Start refused by the equation of one row.
    struct Refusal {
        int row = 0;
        /// The validation's own message.
        std::string message;
    };
    /// Start's two steps in one: validates the equations of rows `first` to
    /// `last` in order, reading their trial scans from `acquisition` (which
    /// the tool has attached), then prepares every equation as prepare()
    /// does. Returns the first equation that fails; nothing is prepared
    /// then. Tools validate every row that takes part in the cycle, hidden
    /// ones included.
    std::optional<Refusal> validateAndPrepare(std::span<const std::string> equations, int first,
                                              int last, expr::ExpressionState& state,
                                              int channelCount, double sampleRate,
                                              acq::AcquisitionControl& acquisition);

    /// The scans a tick reads with data window `window`.
    int scansPerTick(int window) const;

    /// One tick's scans (exactly scansPerTick(window) of them). The digital
    /// input is read in the first or the last scan of the window block.
    void load(const acq::ValueBlock& block, int window, expr::DigitalRow digitalRow);
    /// The value of equation `index` for the loaded tick; empty where the
    /// evaluation fails.
    std::optional<double> evaluate(int index);

    /// A row's request for the loaded tick.
    struct RowRequest {
        bool on = false;
        /// The equation's truth (its value not 0); empty for a forced row.
        std::optional<bool> ruleTrue;
    };
    /// The request of row `index` in `mode`: a forced mode gives its fixed
    /// request without evaluating, any other the equation's truth through
    /// the mode. Empty where the evaluation fails; the tool then stops and
    /// shows evaluationError(index).
    std::optional<RowRequest> request(int index, RowMode mode);
    /// "Error in equation for D<index>. Please fix the error and start again".
    static std::string evaluationError(int index);
    /// A message about one row: the message as it stands, then `rowLine`
    /// (rowLine()) on a line of its own.
    static std::string aboutRow(std::string_view message, std::string_view rowLine);

    /// The loaded tick's scans, and the row in them of the newest k + 1
    /// scans' first scan.
    const acq::ValueBlock& block() const { return *block_; }
    int firstNewestScan() const { return input_.currentRow - state_.depth; }

    /// Whether a tick was loaded since the last prepare().
    bool loaded() const { return block_ != nullptr; }
    /// A channel's range ends as read at prepare() (after the first load).
    double upperEnd(int channel) const { return input_.upperEnd(channel); }
    double lowerEnd(int channel) const { return input_.lowerEnd(channel); }

  private:
    const expr::Evaluator& evaluator_;
    acq::AcquisitionControl* acquisition_ = nullptr;
    expr::Substituter substituter_;
    expr::ExpressionState state_;
    std::vector<std::string> equations_;
    std::optional<expr::CompiledExpressions> compiled_;
    int compiledChannels_ = 0;
    expr::PolledInput polled_;
    double sampleRate_ = 0;
    int digitalInput_ = -1;
    const acq::ValueBlock* block_ = nullptr;
    expr::CycleInput input_;
    bool useCompiled_ = false;
};

}  // namespace alarms
