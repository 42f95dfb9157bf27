#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/block.h"
#include "common/chart/chart.h"
#include "common/datafile/data_file_writer.h"
#include "common/expr/evaluator.h"
#include "common/recording/channel_recorder.h"
#include "common/recording/channel_selection.h"
#include "common/recording/count.h"
#include "common/recording/display_controls.h"
#include "common/recording/history.h"
#include "common/recording/session.h"
#include "common/ui/dialogs.h"
#include "tools/quorvexiii/core/formula.h"
#include "tools/quorvexiii/core/integrator.h"
#include "tools/quorvexiii/core/slots.h"
#include "tools/quorvexiii/core/view.h"

namespace quorvexiii {

// The recorders' shared pieces: recording, display arithmetic, channel
// selection, counts and history.
using namespace ::recording;

/// The outside pieces the recorder works through. All must outlive it.
using Ports = ExpressionPorts;

/// The editor box a user typed into.
using Box = EditorBox;

/// The calculated-channel recorder without its window: sixteen formula slots
/// and their editor, the formula checks of Start, the settings keys of the
/// slots, and the per-block pipeline that turns each block of acquired
/// counts into a block of output counts for the chart and the data file.
/// The rest (channel box, run view, labels, display controls, recording,
/// channel selection) is the shared ChannelRecorder.
///
/// Every member is a handler that runs on the window's thread; none throws.
/// The recorder registers itself as the acquisition's listener.
class Recorder : private ViewHolder<View>, public ChannelRecorder {
  public:
    /// `station` is the station name: the settings section and the title;
    /// `dataDirectory` the default data directory (USDIR + "/DATA/"), which
    /// the file-name box shows when the settings name none.
    Recorder(Ports ports, std::string station, std::string dataDirectory);

    /// The user filled every editor box.
    void setBoxes(const EditorBoxes& boxes);

    /// The Start button. Returns whether the run started.
    bool start() override;

    void onNewData() override;

    const View& view() const { return view_; }
    const std::array<Slot, kSlotCount>& slots() const { return slots_; }
    int selectedSlot() const { return selectedChannel(); }

    // The current (or latest) run.
    const RunTables& tables() const { return tables_; }
    /// The running same-sign sum of channel c.
    double integratorSum(int c) const;

  protected:
    int configuredCount() const override { return kSlotCount; }
    std::string configuredEntry(int k) const override { return slotEntry(k); }
    std::string* editorText(EditorBox box) override;
    void storeEditor() override;
    void showConfigured(int k) override;
    void showAcquired(const OutputChannel& out) override;
    void setEditorEnabled(bool on) override;
    void readChannelKeys(const settings::Profile& profile, const SettingGet& get) override;
    void writeChannelKeys(settings::Batch& batch, const SettingPut& put) override;
    FileChannel fileChannel(const OutputChannel& out) const override;

  private:
    bool prepareFormulas();
    void prepareRun();

    const expr::Evaluator& evaluator_;

    std::array<Slot, kSlotCount> slots_ = defaultSlots();

    // Run tables, rebuilt at every Start.
    RunTables tables_;
    std::array<bool, kSlotCount> enabled_{};
    int nc_ = 0;
    std::vector<int> enabledSlots_;
    std::vector<CountScaling> scalings_;
    std::optional<expr::CompiledExpressions> formulas_;
    expr::CycleInput scanInput_;
    std::array<SameSignSum, kChannelTableSize> integrators_{};
    std::array<double, kChannelTableSize> sums_{};
    std::vector<int> integratedChannels_;
    HistoryBuffers history_;

    // Scratch of the block pipeline, kept to avoid allocating per block.
    std::vector<std::uint8_t> wanted_;
    std::vector<double> slopes_;
    std::vector<double> intercepts_;
};

}  // namespace quorvexiii
