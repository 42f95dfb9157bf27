#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/output_image.h"
#include "common/alarms/condition_row.h"
#include "common/alarms/polled_equations.h"
#include "common/alarms/sound_alarm.h"
#include "common/alarms/watch.h"
#include "common/clock/clock.h"
#include "common/clock/timer.h"
#include "common/expr/compiled.h"
#include "common/expr/evaluator.h"
#include "common/expr/polled_input.h"
#include "common/expr/substitution.h"
#include "common/expr/tokens.h"
#include "common/sound/sound.h"
#include "common/ui/dialogs.h"
#include "tools/vigilii/core/view.h"

namespace vigilii {

/// The outside pieces the monitor works through. All must outlive it.
struct Ports {
    acq::AcquisitionControl& acquisition;
    /// The configured evaluator: validation at Start and the cycle's rules.
    const expr::Evaluator& evaluator;
    ui::Dialogs& dialogs;
    sound::Sound& sound;
    /// The 10 ms monitoring cycle and the sound alarm's one-second repeat.
    clk::Timer& cycleTimer;
    clk::Timer& repeatTimer;
    /// The time of the silence limit (alarms::Watch).
    const clk::Clock& clock;
};

/// The monitoring cycle's period.
inline constexpr std::chrono::milliseconds kCyclePeriod{10};
/// The largest data window: the setting is a signed 16-bit count.
using alarms::kMaxDataWindow;

/// The alarm monitor without its window: nine rules (rows 0 to 7 switch the
/// digital outputs D0 to D7, row 8 the sound alarm), either all channel
/// conditions or all math expressions; Start and Stop with their checks;
/// the 10 ms monitoring cycle; the device adaptations; the settings.
///
/// Every member is a handler of the window's thread; none throws. The
/// monitor registers itself as the acquisition's listener.
class Monitor : public alarms::WatchedTool {
  public:
    /// `station` is the window title: the settings section.
    Monitor(Ports ports, std::string station);
    ~Monitor() override;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    /// The window loads: read the settings, fix the output layout, adapt to
    /// the device model, set the unit labels. Monitoring does not start.
    void load();
    /// The window closes: stop monitoring (and data delivery) when running,
    /// then write the settings.
    void exit();

    // The user edits a row (0 to 8). Texts are taken as typed and read again
    // at each use; the cycle sees a change at its next tick.
    void setExpression(int row, std::string text);
    /// A channel box changed: the unit labels of every row are set anew.
    void setChannel(int row, std::string text);
    /// The condition list changed: the row's layout follows it.
    void setCondition(int row, std::string text);
    void setFirstValue(int row, std::string text);
    void setSecondValue(int row, std::string text);
    void setMode(int row, std::string text);

    /// The "Math Expression" box clicked: the rows' layout follows it.
    void setMathExpression(bool ticked);
    void setDataWindowText(std::string text);

    /// The Start/Stop button.
    void startStop();
    /// Start: checks and prepares the rules and starts the cycle; false
    /// when a check failed (its message was shown) or it was running.
    bool start();
    /// Stop: the cycle ends; the outputs keep their state.
    void stop();

    /// One tick of the monitoring cycle (the cycle timer's handler).
    void tick();

    /// The quick-reference button: the two reference boxes.
    void quickReference();
    /// The "Alarm" button: the sound alarm's configuration.
    void configureAlarm();

    // Acquisition events: a stop, an overrun, a failed read or silence
    // halts monitoring with the reason on the watch line; the running notice
    // (or new scans after a halt that was not a stop) resumes it as a Start,
    // its checks included, without a box.
    /// The server has gone: monitoring ends, the settings are written as at
    /// a close, and the view asks to quit.
    void onServerClosed() override;

    const View& view() const { return view_; }
    bool running() const { return running_; }
    /// The data window as last taken from its box.
    int dataWindow() const { return window_; }
    /// The statistics flag and history depth of the current run.
    const expr::ExpressionState& expressions() const { return state_; }
    int firstUsableRow() const { return firstRow_; }
    bool locked(int row) const;
    std::optional<int> modelCode() const { return model_; }
    acq::OutputLayout layout() const { return conditionOutputs_.layout(); }
    const acq::OutputPort& conditionOutputs() const { return conditionOutputs_; }
    const acq::OutputPort& mathOutputs() const { return mathOutputs_; }
    const alarms::SoundAlarm& soundAlarm() const { return sound_; }
    /// The scans the cycle reads per tick with the current run's rules.
    int scansPerTick() const;

  private:
    RowView& row(int i) { return view_.rows[static_cast<std::size_t>(i)]; }
    bool validRow(int i) const { return i >= 0 && i < kRowCount; }
    bool active(int i) const { return !locked(i); }

    void readSettings();
    void writeSettings();
    void adaptToDevice();
    void applyLayout();
    void applyRowLayout(int i);
    void refreshUnits(bool blankSkip);
    void takeDataWindow();
    void resetForStartStop();
    void stopMonitoring();
    void pause();
    void noteWatch();
    void pauseForHalt() override { pause(); }
    void resumeByWatch() override { (void)startRun(true); }
    void showWatchLine(const std::string& line) override { view_.watchLine = line; }
    bool startRun(bool quiet);
    void showError(std::string_view text);
    std::string rowLine(int i) const;
    std::optional<std::string> prepareMath();
    void tickMath();
    void tickConditions();
    void request(int i, bool on);
    void noteWrite(acq::WriteOutcome outcome, const acq::OutputPort& port);
    void noteDirectWrite(bool written, std::int16_t word);
    void showMessageLine();
    int channelCount();

    Ports ports_;
    std::string station_;
    View view_;
    alarms::SoundAlarm sound_;

    bool running_ = false;
    int window_ = 100;
    int firstRow_ = 0;
    std::optional<int> model_;
    std::array<bool, kRowCount> locked_{};
    alarms::OutputMessageLine messageLine_;
    bool exited_ = false;
    /// The expressions of the locked rows as the settings held them: written
    /// back unchanged.
    std::array<std::string, kRowCount> kept_{};

    acq::OutputPort conditionOutputs_;
    acq::OutputPort mathOutputs_;

    // The run's math rules, set at Start and evaluated per tick.
    expr::ExpressionState state_;
    alarms::PolledEquations equations_;
};

}  // namespace vigilii
