/*
 * Drives one on-screen meter: it loads the channel option and settings, validates and starts
 * acquisition polling, and on each tick reads the newest scans, turns them into one value and
 * writes text, colour and staleness into a View that the window draws. load runs once and ends in
 * the start at load. The configuration pair stops the cycle and ends in the start after
 * configuration, and acquisition notices pause and resume the timer. A Liveness object and
 * awaitingData_ decide whether a reading counts as current. rate_ is shared with the suffix
 * table's freq entry through a pointer, so each cycle's sample rate reaches it.
 */
#include "tools/dialface/core/meter.h"

#include <algorithm>
#include <cmath>

#include "common/expr/statistics.h"
#include "common/settings/values.h"
#include "tools/dialface/core/frequency.h"
#include "tools/dialface/core/texts.h"

namespace dialface {

namespace {

// Every number the meter puts into its expression: "#.################".
constexpr int kMeterPlaces = expr::kRecorderPlaces;

// A number the user typed into a dialog box, read leniently.
double boxNumber(const std::string& text) {
    return settings::toNumber(text);
}

// Converts a box's text to a float limit. Text that does not read as a number gives 0, and values
// beyond float's finite range are clamped to it before the cast, because converting an
// out-of-range double to float is undefined.
float boxSingle(const std::string& text) {
    const double v = boxNumber(text);
    if (std::isnan(v)) {
        return 0.0F;
    }
    constexpr double kMax = 3.4028234663852886e38;
    return static_cast<float>(std::clamp(v, -kMax, kMax));
}

}  // namespace

// Keeps the first five entries of the standard table and adds freq. The lambda dereferences rate
// at each call, not when the table is built, so the pointed-to value must outlive the table and
// later changes to it take effect.
expr::SuffixTable meterSuffixTable(const double* rate) {
    expr::SuffixTable table = expr::SuffixTable::standard();
    table.truncate(5);
    table.append(
        {"freq", expr::SuffixKind::Custom, [rate](const acq::ValueBlock& window, int channel) {
             return frequency(window, channel, *rate);
         }});
    return table;
}

// The substituter's table gets the address of rate_, which validate and mathValue set later. The
// listener registered here is cleared in the destructor.
Meter::Meter(Ports ports, std::string station, std::vector<std::string> tokens, std::string program)
    : ports_(ports),
      station_(std::move(station)),
      tokens_(std::move(tokens)),
      program_(std::move(program)),
      substituter_(std::make_unique<expr::Substituter>(meterSuffixTable(&rate_))) {
    view_.title = station_;
    ports_.acquisition.setListener(this);
}

// The timer is stopped and the listener cleared so that neither a tick nor an acquisition notice
// reaches a destroyed meter.
Meter::~Meter() {
    ports_.cycleTimer.stop();
    ports_.acquisition.setListener(nullptr);
}

void Meter::message(std::string_view text, ui::Icon icon) {
    ports_.dialogs.message(text, text::kMessageTitle, icon);
}

// --- Load ------------------------------------------------------------------

void Meter::load() {
    option_ = channelOption(tokens_);
    // A group meter always takes channel 0 and starts the other meters itself.
    channel_ = option_.group ? 0 : option_.channel;
    view_.showWithoutFocus = option_.given;
    if (option_.group) {
        groupStart();
    }
    // The settings section uses the 1-based channel: station "S" with channel 2 gives "S3".
    section_ = station_ + std::to_string(channel_ + 1);

    (void)ports_.acquisition.setDeliveryMode(0);
    (void)ports_.acquisition.attach();

    // The caption's default depends on the channel's kind.
    physical_ = ports_.acquisition.physicalChannel(channel_).valueOr(
        static_cast<std::int16_t>(std::clamp(channel_, -32768, 32767)));
    // When the physical channel cannot be read, the logical index clamped to the int16 range is
    // used instead, and that value picks the caption's default.
    settings_ = readMeterSettings(settings::Profile(text::kSettingsFile), section_,
                                  defaultCaption(physical_));
    applySettings();

    upper_ = toSingle(ports_.acquisition.rangeHigh(channel_).valueOr(0.0));
    lower_ = toSingle(ports_.acquisition.rangeLow(channel_).valueOr(0.0));
    // A negative physical channel marks a counter or digital input, which tick reads as raw counts
    // rather than values.
    special_ = physical_ < 0;
    places_ = patternPlaces(upper_, lower_, physical_ == 999);

    view_.onTop = settings_.alwaysOnTop == kTopMost;
    startAtLoad();
}

void Meter::groupStart() {
    // A failed count read gives 0, which is passed on to groupCommandLines.
    const int n = ports_.acquisition.channelCount().valueOr(0);
    std::string device = ports_.acquisition.deviceString().valueOr(std::string());
    if (device.empty()) {
        // The acquisition could not say: pass on what this meter was given.
        if (!tokens_.empty() && tokens_[0].size() >= 2 && tokens_[0][0] == '-' &&
            (tokens_[0][1] == 'd' || tokens_[0][1] == 'D')) {
            device = tokens_[0].substr(2);
        }
    }
    for (const auto& argv : groupCommandLines(program_, device, tokens_, n)) {
        const launch::Outcome started = ports_.launcher.start(argv);
        // The loop stops at the first failure, so the meters after it are not started. The last
        // argument after its first two characters names the failing channel in the message.
        if (!started) {
            // Said once: the rest would fail alike.
            message("The meter for channel " + argv.back().substr(2) +
                        " could not be started: " + started.reason,
                    ui::Icon::Error);
            return;
        }
    }
}

void Meter::applySettings() {
    view_.title = station_ + " " + settings_.caption;
    view_.background = settings_.background;
    view_.textColour = settings_.foreground;
    view_.height = settings_.height;
    view_.width = settings_.width;
    view_.top = settings_.top;
    view_.left = settings_.left;
    view_.transparency = settings_.transparency;
    view_.framed = settings_.framed;
}

// --- Starts ------------------------------------------------------------------

bool Meter::channelValid() {
    // A failed count read counts as 0 channels, so every channel then fails and the message says
    // there are none.
    const int n = ports_.acquisition.channelCount().valueOr(0);
    if (channel_ >= 0 && channel_ < n) {
        return true;
    }
    std::string text =
        "Channel index " + std::to_string(channel_) + " is not in the Lumbex scan list";
    text += n > 0 ? " (channels 0 to " + std::to_string(n - 1) + ")" : " (no channels)";
    message(text, ui::Icon::Error);
    return false;
}

void Meter::correctWindow() {
    const auto count = ports_.acquisition.channelCount();
    // Without a channel count no correction is made and the window stays as it is.
    if (!count || *count < 1) {
        return;
    }
    const long long n = *count;
    // n × window below 1 means a window of 0 or less, which becomes 1. endConfiguration stores 0
    // for empty or negative boxes, so this is where such a window is raised.
    if (n * settings_.window < 1) {
        settings_.window = 1;
        message(text::kWindowInvalid, ui::Icon::Information);
    }
    if (n * settings_.window > kMaxWindowValues) {
        // With one channel 32768 would pass the dialog's own maximum.
        const auto corrected = static_cast<std::int32_t>(std::min(
            std::nearbyint(32768.0 / static_cast<double>(n)), static_cast<double>(kMaxDataWindow)));
        // Example: 3 channels and a window of 20000 give 60000 values, so the window becomes
        // round(32768 / 3) = 10923. The message shows only when the value actually changes.
        if (corrected != settings_.window) {
            settings_.window = corrected;
            message(text::kWindowTooLarge, ui::Icon::Information);
        }
    }
}

void Meter::startAtLoad() {
    // An invalid channel detaches, stops the cycle and leaves the error text in the label. At load
    // the channel is checked before the window is corrected; after configuration the order is
    // reversed.
    if (!channelValid()) {
        fail();
        view_.text = std::string(text::kError);
        return;
    }
    // The corrections also apply to the window read from the file: a window
    // of 0 or below would divide by zero, a huge one fail every read.
    correctWindow();
    // run starts polling at once. validate then attaches and compiles the math expression and, on
    // success, calls run again, while a failed validation detaches and stops.
    run();
    (void)validate();
}

void Meter::startAfterConfiguration() {
    correctWindow();
    if (!channelValid()) {
        fail();
        view_.text = std::string(text::kError);
        return;
    }
    // For Math the start is left to validate, which runs the cycle only when the expression
    // passes; other methods attach and run directly.
    if (settings_.method == Method::Math) {
        if (!validate()) {
            view_.text = std::string(text::kError);
        }
        return;
    }
    (void)ports_.acquisition.attach();
    run();
}

bool Meter::validate() {
    (void)ports_.acquisition.attach();
    // The previous expression state and compiled form are dropped first, so after a failed
    // validation there is no compiled expression and mathValue reports an evaluation failure.
    state_.reset();
    compiled_.reset();
    // A failed count read gives 0; the count is clamped to 0..kMaxChannel.
    const int n = std::clamp(ports_.acquisition.channelCount().valueOr(0), 0, expr::kMaxChannel);
    rate_ = ports_.acquisition.sampleRate().valueOr(0.0);
    // Validation may sample scans; a short or failed read is reported as no block, so validation
    // never sees a partial window.
    const auto readNewest = [this](int scans) -> std::optional<acq::ValueBlock> {
        auto block = ports_.acquisition.newestScansValues(scans);
        if (!block || block->scans() != scans) {
            return std::nullopt;
        }
        return std::move(*block);
    };
    const expr::Validation v = expr::validate(settings_.math, state_, n, substituter_->table(),
                                              readNewest, rate_, ports_.evaluator);
    if (!v.passed) {
        message(v.message, ui::Icon::Error);
        fail();
        return false;
    }
    math_ = settings_.math;
    expr::CompileOptions options;
    options.channelCount = n;
    // Depth and statistics come from the state that validation filled, so compiling must follow
    // it.
    options.depth = state_.depth;
    options.statistics = state_.statistics;
    options.valuePlaces = kMeterPlaces;
    options.statisticPlaces = kMeterPlaces;
    compiled_.emplace(math_, ports_.evaluator, options, substituter_->table());
    // mathValue compares each cycle's block width with this count to choose the compiled path or
    // the text path.
    compiledChannels_ = n;
    polled_.readRangeEnds(ports_.acquisition, n);
    run();
    return true;
}

void Meter::run() {
    running_ = true;
    const auto rate = ports_.acquisition.sampleRate();
    const auto block = ports_.acquisition.blockScans();
    // The silence limit is derived from the sample rate and the block size; a failed read passes 0
    // for either.
    liveness_.start(ports_.clock.now(),
                    acq::Liveness::silenceLimit(rate.valueOr(0.0), block.valueOr(0)));
    // What came before this start is not news: the first tick looks for scans after it.
    (void)ports_.acquisition.newestScansCounts(0);
    // Readings stay greyed until a tick sees unread scans.
    awaitingData_ = true;
    ports_.cycleTimer.start(kCyclePeriod, [this] { tick(); });
}

void Meter::stop() {
    running_ = false;
    liveness_.end();
    // A stopped meter is never shown as stale, and the reason text is cleared with the flag.
    view_.stale = false;
    view_.staleWhy.clear();
    ports_.cycleTimer.stop();
}

void Meter::markStale() {
    view_.stale = true;
    view_.staleWhy = liveness_.text();
}

void Meter::halt(acq::Halt why) {
    (void)liveness_.halt(why);
    markStale();
}

void Meter::fail() {
    (void)ports_.acquisition.detach();
    stop();
}

// --- The cycle -----------------------------------------------------------------

void Meter::tick() {
    // A tick that arrives after stop does nothing.
    if (!running_) {
        return;
    }
    // New scans since the last tick keep the meter live; a read of none
    // marks them seen, so that the next tick asks about scans after it.
    const auto now = ports_.clock.now();
    const auto unread = ports_.acquisition.unreadScans();
    if (unread && *unread > 0) {
        (void)liveness_.fresh(now);
        awaitingData_ = false;
        (void)ports_.acquisition.newestScansCounts(0);
    }
    // When the acquisition is silent or not watched, the label is greyed before any read. Only a
    // stop skips the reads; for other reasons the digits are still refreshed.
    if (liveness_.check(now) || !liveness_.watching()) {
        // Silent, stopped or failing: the digits stay but never look
        // current; a stopped acquisition is not read until it runs again.
        markStale();
        if (liveness_.reason() == acq::Halt::Stopped) {
            return;
        }
    }
    // Step 1 of every cycle: the channel count; a failing read ends it.
    if (!ports_.acquisition.channelCount()) {
        halt(acq::Halt::ReadFailed);
        return;
    }
    // Counters and digital inputs show the raw int16 of the newest scan instead of a computed
    // value. Any other negative physical channel falls through to the method switch.
    if (special_) {
        const auto scan = ports_.acquisition.newestScansCounts(1);
        if (!scan || scan->scans() < 1 || channel_ >= scan->channels()) {
            halt(acq::Halt::ReadFailed);
            return;
        }
        const auto physical = ports_.acquisition.physicalChannel(channel_);
        if (!physical) {
            halt(acq::Halt::ReadFailed);
            return;
        }
        // scans() - 1 is the newest scan in the block.
        const std::int16_t c = scan->at(channel_, scan->scans() - 1);
        if (*physical == -2 || *physical == -3) {
            view_.text = counterText(c);
            showLive();
            return;
        }
        if (*physical == -1) {
            view_.text = digitalInputText(c);
            showLive();
            return;
        }
    }
    double value = 0.0;
    Outcome outcome = Outcome::Value;
    // None shows the acquisition's current value, Math evaluates the expression, and every other
    // method is a window statistic.
    switch (settings_.method) {
        case Method::None: {
            const auto v = ports_.acquisition.currentValue(channel_);
            if (!v) {
                halt(acq::Halt::ReadFailed);
                return;
            }
            value = *v;
            break;
        }
        case Method::Math:
            outcome = mathValue(value);
            break;
        default:
            outcome = statistic(value);
            break;
    }
    if (outcome == Outcome::ReadFailed) {
        halt(acq::Halt::ReadFailed);
        return;
    }
    // A non-finite value counts as an evaluation failure. The text colour falls back to the
    // foreground, so no limit colour lingers on the error text.
    if (outcome == Outcome::EvalFailed || !std::isfinite(value)) {
        // No box per cycle: the label says so until a cycle has a value again.
        view_.text = std::string(text::kError);
        view_.textColour = settings_.foreground;
        showLive();
        return;
    }
    show(value);
    showLive();
}

void Meter::showLive() {
    // A reading taken while watching is current; one taken while halted
    // (no new scans, or the running notice just came) stays greyed.
    if (liveness_.watching() && !awaitingData_) {
        view_.stale = false;
        view_.staleWhy.clear();
    } else {
        markStale();
    }
}

Meter::Outcome Meter::statistic(double& value) {
    // The block must hold exactly the window's number of scans and include the channel; anything
    // else is a read failure rather than a statistic over fewer scans.
    const int scans = settings_.window;
    const auto block = ports_.acquisition.newestScansValues(scans);
    if (!block || block->scans() != scans || channel_ >= block->channels()) {
        return Outcome::ReadFailed;
    }
    switch (settings_.method) {
        case Method::Min: {
            // Min and Max read the channel's range end anew on each cycle and pass it to the
            // statistic; a failed range read fails the whole cycle.
            const auto upper = ports_.acquisition.rangeHigh(channel_);
            if (!upper) {
                return Outcome::ReadFailed;
            }
            value = expr::windowMin(*block, channel_, *upper);
            break;
        }
        case Method::Max: {
            const auto lower = ports_.acquisition.rangeLow(channel_);
            if (!lower) {
                return Outcome::ReadFailed;
            }
            value = expr::windowMax(*block, channel_, *lower);
            break;
        }
        case Method::Ave:
            value = expr::windowAve(*block, channel_);
            break;
        case Method::Rms:
            value = expr::windowRms(*block, channel_);
            break;
        default:
            // Every remaining method reaches windowAcRms; tick never calls this function for None
            // or Math.
            value = expr::windowAcRms(*block, channel_);
            break;
    }
    return Outcome::Value;
}

Meter::Outcome Meter::mathValue(double& value) {
    // Without a compiled expression, as after a failed validation, the cycle shows the error text
    // rather than halting.
    if (!compiled_) {
        return Outcome::EvalFailed;
    }
    // One read serves both blocks: its newest D + 1 scans are the newest
    // block, its newest N the window block.
    const int scans = expr::polledScans(state_, settings_.window);
    const auto read = ports_.acquisition.newestScansValues(scans);
    if (!read || read->scans() != scans) {
        return Outcome::ReadFailed;
    }
    const auto rate = ports_.acquisition.sampleRate();
    if (!rate) {
        return Outcome::ReadFailed;
    }
    // Setting rate_ here also changes what the freq suffix uses, because the suffix table holds
    // the address of rate_.
    rate_ = *rate;
    const acq::ValueBlock& block = *read;
    expr::CycleInput input;
    polled_.fill(input, block, settings_.window, state_, ports_.acquisition);
    input.sampleRate = rate_;
    input.valuePlaces = kMeterPlaces;
    input.statisticPlaces = kMeterPlaces;
    std::optional<double> v;
    // The compiled form is used only when the block has as many channels as it had at validation.
    if (block.channels() == compiledChannels_) {
        v = compiled_->evaluate(input);
    } else {
        // A block of another width than at validation: the text path gives
        // the same results.
        const auto text = substituter_->substitute(math_, input);
        v = text ? ports_.evaluator.evaluate(*text) : std::nullopt;
    }
    if (!v) {
        return Outcome::EvalFailed;
    }
    value = *v;
    return Outcome::Value;
}

void Meter::show(double value) {
    value_ = value;
    // The text colour follows the limits on every value shown.
    view_.textColour =
        limitColour(value, settings_.alarm, settings_.highLimit, settings_.lowLimit,
                    {settings_.foreground, settings_.highColour, settings_.lowColour});
    std::string text = formatValue(value, places_);
    if (settings_.showUnit) {
        if (settings_.method == Method::Math) {
            text += settings_.mathUnit;
        } else {
            // A failed unit read adds nothing.
            text += ports_.acquisition.unitName(channel_).valueOr(std::string());
        }
    }
    view_.text = std::move(text);
}

// --- Window states, configuration, closing -------------------------------------

void Meter::toggleFrame() {
    settings_.framed = !settings_.framed;
    view_.framed = settings_.framed;
    view_.transparency = settings_.transparency;
}

void Meter::windowResized(int height, int width) {
    // In the frameless state size changes are not stored, so the framed size survives a toggle.
    if (!settings_.framed) {
        return;
    }
    settings_.height = std::clamp(height, kMinWindowTwips, kMaxWindowTwips);
    settings_.width = std::clamp(width, kMinWindowTwips, kMaxWindowTwips);
    view_.height = settings_.height;
    view_.width = settings_.width;
}

void Meter::windowMoved(int top, int left) {
    // Positions are clamped to ±kMaxPositionTwips before they are stored and shown.
    settings_.top = std::clamp(top, -kMaxPositionTwips, kMaxPositionTwips);
    settings_.left = std::clamp(left, -kMaxPositionTwips, kMaxPositionTwips);
    view_.top = settings_.top;
    view_.left = settings_.left;
}

ConfigForm Meter::beginConfiguration() {
    // The cycle stays stopped while the dialog is open; only endConfiguration restarts it.
    stop();
    view_.onTop = false;
    ConfigForm f;
    f.foreground = settings_.foreground;
    f.background = settings_.background;
    f.highColour = settings_.highColour;
    f.lowColour = settings_.lowColour;
    f.alarm = settings_.alarm;
    // A non-negative limit loses the first character of its limitText; a negative one keeps it.
    f.highLimit = limitText(settings_.highLimit).substr(settings_.highLimit < 0 ? 0 : 1);
    f.lowLimit = limitText(settings_.lowLimit).substr(settings_.lowLimit < 0 ? 0 : 1);
    f.channel = channel_;
    f.windowSize = std::to_string(settings_.window);
    f.method = settings_.method;
    f.math = settings_.math;
    f.mathUnit = settings_.mathUnit;
    f.showUnit = settings_.showUnit;
    f.transparency = std::to_string(settings_.transparency);
    return f;
}

ui::Colour Meter::pickColour(ui::Colour current) {
    return ports_.dialogs.chooseColour(current).value_or(current);
}

void Meter::endConfiguration(const std::optional<ConfigForm>& accepted) {
    if (accepted) {
        const ConfigForm& f = *accepted;
        settings_.foreground = f.foreground;
        settings_.background = f.background;
        settings_.highColour = f.highColour;
        settings_.lowColour = f.lowColour;
        settings_.alarm = f.alarm;
        settings_.highLimit = boxSingle(f.highLimit);
        settings_.lowLimit = boxSingle(f.lowLimit);
        // Example: "12.6" gives 13, "-5" or non-numeric text gives 0 (later raised to 1 by
        // correctWindow), and "99999" gives 32767 (then reduced by correctWindow if the channel
        // count makes it too large).
        const double window = boxNumber(f.windowSize);
        if (std::isnan(window)) {
            settings_.window = 0;
        } else if (window > kMaxDataWindow) {
            settings_.window = kMaxDataWindow;
        } else if (window < 0) {
            settings_.window = 0;
        } else {
            settings_.window = static_cast<std::int32_t>(std::nearbyint(window));
        }
        settings_.method = f.method;
        settings_.math = f.math;
        settings_.mathUnit = f.mathUnit;
        settings_.showUnit = f.showUnit;
        // Non-numeric text gives the minimum transparency; otherwise the rounded value is clamped
        // to the allowed range.
        const double t = boxNumber(f.transparency);
        settings_.transparency =
            std::isnan(t) ? kMinTransparency
                          : static_cast<int>(std::clamp(std::nearbyint(t),
                                                        static_cast<double>(kMinTransparency),
                                                        static_cast<double>(kMaxTransparency)));
        // The border width is not on the form; it is only clamped to the dialog's range.
        settings_.borderWidth = std::clamp(settings_.borderWidth, 0, kMaxBorderWidthDialog);
        // A new text colour takes effect at the next cycle; the background
        // at the next load; the transparency when the window next becomes
        // frameless.
    }
    // A cancelled dialog also ends here, so the meter restarts with unchanged settings.
    view_.onTop = settings_.alwaysOnTop == kTopMost;
    startAfterConfiguration();
}

void Meter::close() {
    // A second close, or a close after the server closed, does nothing, so the settings are
    // written once.
    if (closed_) {
        return;
    }
    closed_ = true;
    stop();
    (void)ports_.acquisition.detach();
    settings::Profile profile(text::kSettingsFile);
    // A write that fails is ignored.
    (void)writeMeterSettings(profile, section_, settings_);
}

void Meter::onAcquisitionStopped() {
    // The polling timer stops; the label keeps the last reading, greyed,
    // until the acquisition runs again (or the dialog starts the meter).
    if (!running_) {
        return;
    }
    // running_ stays true so that onAcquisitionRunning can restart the timer; the Stopped reason
    // makes any remaining tick return before reading.
    halt(acq::Halt::Stopped);
    ports_.cycleTimer.stop();
}

void Meter::onAcquisitionRunning() {
    if (!running_) {
        return;
    }
    (void)liveness_.running(ports_.clock.now());
    // Scans buffered before the acquisition resumed do not count: readings stay greyed until a
    // tick finds unread scans.
    awaitingData_ = true;
    // The timer is started only when it is inactive, so a running notice without an earlier stop
    // does not start it twice.
    if (!ports_.cycleTimer.active()) {
        ports_.cycleTimer.start(kCyclePeriod, [this] { tick(); });
    }
}

void Meter::onServerClosed() {
    // Unlike close, this path does not detach; quit is set even if the meter had already closed.
    if (!closed_) {
        closed_ = true;
        stop();
        settings::Profile profile(text::kSettingsFile);
        (void)writeMeterSettings(profile, section_, settings_);
    }
    view_.quit = true;
}

}  // namespace dialface
