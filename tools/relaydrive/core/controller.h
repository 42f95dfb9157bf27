#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/output_image.h"
#include "common/alarms/polled_equations.h"
#include "common/alarms/sound_alarm.h"
#include "common/alarms/watch.h"
#include "common/clock/clock.h"
#include "common/clock/timer.h"
#include "common/expr/compiled.h"
#include "common/expr/evaluator.h"
#include "common/expr/substitution.h"
#include "common/expr/tokens.h"
#include "common/keyboard/key_state.h"
#include "common/launcher/launcher.h"
#include "common/sound/sound.h"
#include "common/ui/dialogs.h"
#include "tools/relaydrive/core/messages.h"
#include "tools/relaydrive/core/view.h"

namespace relaydrive {

/// The outside pieces the controller works through. All must outlive it.
struct Ports {
    acq::AcquisitionControl& acquisition;
    /// The configured evaluator: validation at Start and the cycle's equations.
    const expr::Evaluator& evaluator;
    ui::Dialogs& dialogs;
    sound::Sound& sound;
    /// Starts the e-mail agent.
    launch::Launcher& launcher;
    /// The hot keys' key state.
    keys::KeyState& keys;
    /// The calendar time of the e-mail messages.
    const clk::Clock& clock;
    /// The 10 ms control cycle, the sound repeat (1 s), the hold-off count
    /// (1 s) and the keep-alive timer (30 s).
    clk::Timer& cycleTimer;
    clk::Timer& repeatTimer;
    clk::Timer& holdOffTimer;
    clk::Timer& keepAliveTimer;
    /// The system's decimal mark, fixed at load: the channel values of the
    /// e-mail messages use it.
    char decimalMark = '.';
};

inline constexpr std::chrono::milliseconds kCyclePeriod{10};
inline constexpr std::chrono::seconds kHoldOffPeriod{1};
inline constexpr std::chrono::seconds kKeepAlivePeriod{30};
/// The largest data window: the setting is a signed 16-bit count.
using alarms::kMaxDataWindow;

/// The e-mail row's state (see Controller).
struct EmailState {
    bool available = false;
    /// " " or " " + sender id (spaces made "_") + "@".
    std::string senderPart{" "};
    bool armed = true;
    std::int32_t holdOff = 0;  ///< seconds
    std::int32_t holdOffCounter = 0;
    std::int32_t keepAliveInterval = 20;  ///< 30-second periods
    std::int32_t keepAliveCountdown = 0;
};

/// The digital-output controller without its window: ten rows (D0 to D7,
/// sound, e-mail) with equations, row modes and three-position switches;
/// Start and Stop with validation; the 10 ms control cycle with its output
/// writes; the hot keys and typed keys; the sound and e-mail alarms with the
/// e-mail agent's messages; the device adaptations; the settings.
///
/// Every member is a handler of the window's thread; none throws. The
/// controller registers itself as the acquisition's listener.
class Controller : public alarms::WatchedTool {
  public:
    /// `station` is the window title: settings section and the name in the
    /// e-mail messages.
    Controller(Ports ports, std::string station);
    ~Controller() override;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    /// The window loads: e-mail availability and sender, the settings, data
    /// delivery, the output layout and device adaptations, then Start.
    void load();
    /// The window closes: stop when running, write the settings.
    void exit();

    /// The Start/Stop button.
    void startStop();
    /// Start; false when it was running or an equation failed validation
    /// (its message shown).
    bool start();
    void stop();

    /// One tick of the control cycle.
    void tick();
    /// One second of the hold-off count (while the cycle runs).
    void holdOffTick();
    /// One 30-second period of the keep-alive timer.
    void keepAliveTick();

    /// Moves a row's mode switch to position 1, 2 or 3 (a disabled switch
    /// does not move); the row mode follows.
    void moveSwitch(int row, int position);
    /// A key typed in the window: its character, letters in upper case.
    void keyTyped(char key);
    /// The equation button of a row: the input box.
    void editEquation(int row);
    /// Sets an equation directly (what the input box does with an answer).
    void setEquation(int row, std::string text);
    void setDataWindowText(std::string text);
    void setGlobalKey(bool checked);
    /// The window moved (twips).
    void setWindowPosition(int top, int left);

    void quickReference();
    void configureSound();
    void configureEmail();

    // Acquisition events: a stop, an overrun, a failed read or silence
    // halts the cycle with the reason on the watch line; the running notice
    // (or new scans after a halt that was not a stop) resumes it as a Start,
    // validation included, without a box.
    void onServerClosed() override;

    const View& view() const { return view_; }
    bool running() const { return running_; }
    int lastRow() const { return email_.available ? kEmailRow : kSoundRow; }
    int firstUsableRow() const { return firstRow_; }
    bool locked(int row) const;
    int dataWindow() const { return window_; }
    const expr::ExpressionState& expressions() const { return state_; }
    /// Scans the cycle reads per tick with this run's equations.
    int scansPerTick() const;
    std::optional<int> modelCode() const { return model_; }
    std::int32_t modelNumber() const { return modelNumber_; }
    const acq::OutputPort& outputs() const { return outputs_; }
    const alarms::SoundAlarm& soundAlarm() const { return sound_; }
    const EmailState& email() const { return email_; }
    const std::array<keys::KeyCode, 8>& trueKeys() const { return trueKeys_; }
    const std::array<keys::KeyCode, 8>& falseKeys() const { return falseKeys_; }
    const std::array<keys::KeyCode, 2>& modifiers() const { return modifiers_; }

  private:
    RowView& row(int i) { return view_.rows[static_cast<std::size_t>(i)]; }
    static bool validRow(int i) { return i >= 0 && i < kRowCount; }
    bool active(int i) const { return !locked(i); }

    void readEmailSettings();
    void readSettings();
    void writeSettings();
    void adaptToDevice();
    void lockRow(int i);
    void loadMode(int i, std::string mode);
    void takeDataWindow();
    void startStopCommon();
    void stopRunning();
    void pause();
    void unlockAfterRun();
    void noteWatch();
    void pauseForHalt() override { pause(); }
    void resumeByWatch() override { (void)startRun(true); }
    void showWatchLine(const std::string& line) override { view_.watchLine = line; }
    bool startRun(bool quiet);
    std::string rowLine(int i) const;
    std::optional<std::string> prepare();
    void applyHotKeys();
    void showError(std::string_view text);
    void noteWrite(acq::WriteOutcome outcome);
    void noteWord(std::int16_t word);
    void updateStatusLine();
    void updateKeepAliveTimer();
    void restartKeepAliveCountdown();

    void emailRaised(const acq::ValueBlock& block, int scan);
    void rearmCheck();
    std::string channelLines(const acq::ValueBlock& block, int scan);
    void send(std::string_view kind, const std::string& body);
    int channelCount();

    Ports ports_;
    std::string station_;
    View view_;
    alarms::SoundAlarm sound_;
    EmailState email_;

    bool running_ = false;
    int window_ = 100;
    int firstRow_ = 0;
    std::optional<int> model_;
    std::int32_t modelNumber_ = 0;
    std::array<bool, kRowCount> locked_{};
    acq::OutputPort outputs_;
    /// The equations of the locked rows as the settings held them: written
    /// back unchanged.
    std::array<std::string, kRowCount> kept_{};

    std::array<keys::KeyCode, 8> trueKeys_ = text::kDefaultTrueKeys;
    std::array<keys::KeyCode, 8> falseKeys_ = text::kDefaultFalseKeys;
    std::array<keys::KeyCode, 2> modifiers_ = text::kDefaultModifiers;

    // Status line causes.
    std::string launchFailure_;
    bool writeFailed_ = false;

    // This run's equations, set at Start and evaluated per tick.
    expr::ExpressionState state_;
    alarms::PolledEquations equations_;
};

}  // namespace relaydrive
