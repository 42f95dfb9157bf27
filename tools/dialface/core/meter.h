#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/liveness.h"
#include "common/clock/clock.h"
#include "common/clock/timer.h"
#include "common/expr/compiled.h"
#include "common/expr/evaluator.h"
#include "common/expr/polled_input.h"
#include "common/expr/substitution.h"
#include "common/expr/tokens.h"
#include "common/launcher/launcher.h"
#include "common/ui/dialogs.h"
#include "tools/dialface/core/command_line.h"
#include "tools/dialface/core/display.h"
#include "tools/dialface/core/meter_settings.h"

namespace dialface {

/// The outside pieces the meter works through. All must outlive it.
struct Ports {
    acq::AcquisitionControl& acquisition;
    /// The configured evaluator: validation and every cycle.
    const expr::Evaluator& evaluator;
    ui::Dialogs& dialogs;
    /// The 200 ms polling cycle.
    clk::Timer& cycleTimer;
    /// Starts the further meters of a group.
    launch::Launcher& launcher;
    /// Tells how long the acquisition has been silent.
    const clk::Clock& clock;
};

/// The polling cycle's period.
inline constexpr std::chrono::milliseconds kCyclePeriod{200};
/// The largest data window the dialog takes; also the upper correction's cap.
inline constexpr std::int32_t kMaxDataWindow = 32767;
/// The data window's limit against the channels: n × N at most this.
inline constexpr long long kMaxWindowValues = 32766;

/// The meter's suffix table: "min", "max", "ave", "rms", "acrms" and "freq",
/// the last computed by `frequency` with the sample rate `*rate` holds when
/// it runs.
expr::SuffixTable meterSuffixTable(const double* rate);

/// Everything the meter's window shows, as plain data. The window draws it
/// and hands the user's actions to the Meter.
struct View {
    /// Station name + " " + caption.
    std::string title;
    /// The label's text and text colour.
    std::string text;
    ui::Colour textColour = 0;
    /// The text is not a current reading: the acquisition stopped, a read
    /// failed or no new scan came within the silence limit. The window greys
    /// it; `staleWhy` says why (empty while live).
    bool stale = false;
    std::string staleWhy;
    /// The window's and the label's background, fixed at load.
    ui::Colour background = 0xFFFFFF;
    /// Framed (sizable tool window with title, opaque, the configuration
    /// button may show) or frameless (no frame, opacity = transparency).
    bool framed = true;
    int transparency = 100;
    /// The window stays above others.
    bool onTop = true;
    /// Size and position in twips; no position: the platform places it.
    int height = 1000;
    int width = 3000;
    std::optional<int> top;
    std::optional<int> left;
    /// The meter's channel option asked to show without taking the focus.
    bool showWithoutFocus = false;
    /// The acquisition server has gone: the settings are written, the
    /// program ends.
    bool quit = false;
};

/// The configuration dialog's contents: filled from the meter, edited by the
/// user, taken back by OK.
struct ConfigForm {
    ui::Colour foreground = 0;
    ui::Colour background = 0xFFFFFF;
    ui::Colour highColour = 0xFF;
    ui::Colour lowColour = 0xFF0000;
    bool alarm = false;
    std::string highLimit;
    std::string lowLimit;
    /// Shown only (the box is disabled).
    int channel = 0;
    std::string windowSize;
    Method method = Method::None;
    std::string math;
    std::string mathUnit;
    bool showUnit = false;
    std::string transparency;
};

/// One meter without its window: load with the command line's channel
/// option and the group start, the settings, the display pattern, the two
/// starts with their validation and data-window corrections, the 200 ms
/// cycle with its data methods and limit colours, the two window states,
/// the configuration dialog's data, and saving.
///
/// Every member is a handler of the window's thread; none throws. The meter
/// registers itself as the acquisition's listener.
class Meter : public acq::AcquisitionListener {
  public:
    /// `station`: the station name; `tokens`: the command line split at
    /// single spaces; `program`: this program's executable, started for the
    /// further meters of a group.
    Meter(Ports ports, std::string station, std::vector<std::string> tokens, std::string program);
    ~Meter() override;
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    /// Loading, in order: the channel option (and the group start), the
    /// section, delivery mode 0 and attach, the settings, the range and the
    /// display pattern, then the start at load.
    void load();
    /// The window closes: detach, then write the settings (once).
    void close();

    /// One tick of the polling cycle.
    void tick();

    /// A double click on the label: framed and frameless swap.
    void toggleFrame();
    /// The window's size changed (twips): remembered in the framed state.
    void windowResized(int height, int width);
    /// The window moved (twips).
    void windowMoved(int top, int left);

    /// The configuration button: the cycle stops, the window leaves the top
    /// of the z-order, and the dialog's contents come back.
    ConfigForm beginConfiguration();
    /// A colour button of the dialog: the picker preset with `current`; the
    /// colour chosen, or `current` when the picker was cancelled.
    ui::Colour pickColour(ui::Colour current);
    /// The dialog closed: with OK its contents are taken (with their clamps);
    /// then the z-order again and the start after configuration.
    void endConfiguration(const std::optional<ConfigForm>& accepted);

    void onAcquisitionStopped() override;
    void onAcquisitionRunning() override;
    void onServerClosed() override;

    const View& view() const { return view_; }
    const acq::Liveness& liveness() const { return liveness_; }
    bool running() const { return running_; }
    int channel() const { return channel_; }
    const std::string& section() const { return section_; }
    const MeterSettings& settings() const { return settings_; }
    std::int32_t dataWindow() const { return settings_.window; }
    Method method() const { return settings_.method; }
    int places() const { return places_; }
    std::string pattern() const { return patternText(places_); }
    bool special() const { return special_; }
    std::int16_t physicalChannel() const { return physical_; }
    const expr::ExpressionState& expressions() const { return state_; }
    /// The value shown by the last cycle that showed one.
    double value() const { return value_; }
    /// Whether the math expression runs compiled (after a successful validation).
    bool mathCompiled() const { return compiled_ && compiled_->compiled(); }

  private:
    enum class Outcome { Value, ReadFailed, EvalFailed };

    void groupStart();
    void applySettings();
    void startAtLoad();
    void startAfterConfiguration();
    bool channelValid();
    void correctWindow();
    bool validate();
    void run();
    void stop();
    void fail();
    void message(std::string_view text, ui::Icon icon);
    Outcome statistic(double& value);
    Outcome mathValue(double& value);
    void show(double value);
    void halt(acq::Halt why);
    void markStale();
    void showLive();

    Ports ports_;
    std::string station_;
    std::vector<std::string> tokens_;
    std::string program_;
    View view_;
    MeterSettings settings_;

    std::string section_;
    int channel_ = 0;
    ChannelOption option_;
    std::int16_t physical_ = 0;
    bool special_ = false;
    float upper_ = 0;
    float lower_ = 0;
    int places_ = 4;
    bool running_ = false;
    bool closed_ = false;
    acq::Liveness liveness_;
    /// No new scan since the start or the running notice: a reading now
    /// could still be from before, so it is not shown as current.
    bool awaitingData_ = true;
    double value_ = 0.0;

    // The math expression as validated, and what its cycle needs.
    double rate_ = 0.0;
    expr::ExpressionState state_;
    std::string math_;
    std::unique_ptr<expr::Substituter> substituter_;
    std::optional<expr::CompiledExpression> compiled_;
    int compiledChannels_ = 0;
    expr::PolledInput polled_;
};

}  // namespace dialface
