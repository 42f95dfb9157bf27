#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/output_image.h"
#include "common/alarms/condition_row.h"
#include "common/alarms/watch.h"
#include "common/clock/clock.h"
#include "common/clock/timer.h"
#include "common/ui/dialogs.h"
#include "tools/vigil/core/view.h"

namespace vigil {

/// The outside pieces the monitor works through. All must outlive it.
struct Ports {
    acq::AcquisitionControl& acquisition;
    ui::Dialogs& dialogs;
    /// The 10 ms monitoring cycle.
    clk::Timer& cycleTimer;
    /// The time of the silence limit (alarms::Watch).
    const clk::Clock& clock;
};

/// The monitoring cycle's period.
inline constexpr std::chrono::milliseconds kCyclePeriod{10};

/// The boxes of a row the user edits.
enum class Field { Channel, Condition, First, Second, Mode };

/// The first-generation alarm monitor without its window: eight channel-
/// condition rows for the digital outputs D0 to D7 with the modes "Set" and
/// "Reset"; Start and Stop; the 10 ms monitoring cycle, in which every row
/// takes part on every device model; the device adaptations; the settings.
///
/// Data delivery is asked for once, at load, and never stopped. Every member
/// is a handler of the window's thread; none throws. The monitor registers
/// itself as the acquisition's listener.
class Monitor : public alarms::WatchedTool {
  public:
    /// `station` is the window title as written: the settings section.
    Monitor(Ports ports, std::string station);

    /// The user edited a box of row `row` (0 to 7). Texts are kept as typed
    /// and read again at each use, so the cycle sees a change at its next
    /// tick. A channel edit sets the unit labels of every row anew; a
    /// condition edit lays its row out.
    void edit(int row, Field field, std::string text);

    /// The Start/Stop button.
    void startStop();
    /// Start (while stopped): the rows are prepared and the cycle starts.
    void start();
    /// Stop (while running, or while halted and waiting to resume): the
    /// cycle ends; the outputs keep their state.
    void stop();

    /// One tick of the monitoring cycle (the cycle timer's handler).
    void tick();

    /// The window loads: read the settings, start data delivery, fix the
    /// output layout, adapt to the device model, set the unit labels. On a
    /// device without digital outputs it shows so and the view asks to quit.
    void load();
    /// The window closes: the cycle ends and the settings are written
    /// (once; nothing on a device without digital outputs).
    void exit();

    // Acquisition events: a stop, an overrun, a failed read or silence
    // halts monitoring with the reason on the watch line; the running notice
    // (or new scans after a halt that was not a stop) resumes it as a Start.
    /// The server has gone: the cycle ends, the settings are written as at
    /// a close, and the view asks to quit.
    void onServerClosed() override;

    const View& view() const { return view_; }
    bool running() const { return running_; }
    std::optional<int> modelCode() const { return model_; }
    const acq::OutputPort& outputs() const { return outputs_; }

    ~Monitor() override;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

  private:
    RowView* rowAt(int i);
    RowView& row(int i) { return view_.rows[static_cast<std::size_t>(i)]; }

    void readSettings();
    void writeSettings();
    bool adaptToDevice();
    void setUnitsAtLoad();
    void setUnits();
    void runRows(std::span<const double> scan);
    /// What a write did; `direct` is a word written past the image.
    void note(acq::WriteOutcome outcome, std::optional<std::int16_t> direct = std::nullopt);
    void noteWatch();
    void pause();
    void pauseForHalt() override { pause(); }
    void resumeByWatch() override { start(); }
    void showWatchLine(const std::string& line) override { view_.watchLine = line; }
    int channelCount();
    std::string unitOf(int channel);

    Ports ports_;
    std::string station_;
    View view_;
    bool running_ = false;
    std::optional<int> model_;
    acq::OutputPort outputs_;
    alarms::OutputMessageLine messageLine_;
    std::optional<std::int16_t> word_;
    /// The settings were written (server closed), or must never be (no
    /// digital outputs).
    bool settingsDone_ = false;
};

}  // namespace vigil
