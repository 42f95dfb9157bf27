/*
 * Keeps the alarm monitor's state and rules in a View that the window only draws, and drives the
 * acquisition, the two output ports and the sound alarm from it. load reads the settings, picks
 * the output layout and adapts the rows to the device model; the setters change row texts that the
 * cycle reads at its next tick. startRun checks or prepares the rules, attaches the acquisition,
 * disables editing and starts the cycle timer, whose tick turns every active row into an output or
 * sound request. stop and pause undo this, and exit writes the settings once; firstRow_, locked_
 * and kept_ decide which rows each phase touches.
 */
#include "tools/vigilii/core/monitor.h"

#include <algorithm>
#include <cmath>

#include "common/acquisition/device_model.h"
#include "common/alarms/condition_row.h"
#include "common/alarms/condition_settings.h"
#include "common/expr/quick_reference.h"
#include "common/settings/profile.h"
#include "common/settings/values.h"

namespace vigilii {

namespace {

using settings::numberedKey;

// The sound row gets only the alarm word; other rows get "D", their number and the math or channel
// word, so rowLabel(3, false) gives "D3 when chn" and rowLabel(3, true) gives "D3 when".
std::string rowLabel(int i, bool math) {
    if (i == kSoundRow) {
        return std::string(text::kAlarmWord);
    }
    std::string label = "D" + std::to_string(i);
    label += math ? text::kWhen : text::kWhenChannel;
    return label;
}

// A setting "taken as the value of the text rounded to an integer", as a
// signed 16-bit count (values beyond it are held at its ends).
std::int16_t roundedInt16(std::string_view text) {
    // nearbyint uses the current rounding mode, which by default rounds halves to even, so "2.5"
    // gives 2 and "3.5" gives 4.
    const double v = std::nearbyint(settings::toNumber(text));
    // A NaN result becomes 0 instead of reaching the cast.
    if (std::isnan(v)) {
        return 0;
    }
    // The clamp comes before the cast because converting an out-of-range double to a 16-bit
    // integer is undefined; "40000" thus gives 32767.
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// Tests the first character only, in either case; an empty text gives false.
bool startsWithS(std::string_view text) {
    return !text.empty() && (text.front() == 'S' || text.front() == 's');
}

}  // namespace

// Every row starts with its default expression and the default channel, and the layout is applied
// so labels and visibility match the math flag before any settings are read. The monitor registers
// itself as listener last, once its state is complete.
Monitor::Monitor(Ports ports, std::string station)
    : WatchedTool(ports.clock),
      ports_(ports),
      station_(std::move(station)),
      sound_(ports.sound, ports.repeatTimer),
      equations_(ports.evaluator) {
    view_.title = station_;
    for (int i = 0; i < kRowCount; ++i) {
        row(i).expression = std::string(text::kDefaultExpressions[static_cast<std::size_t>(i)]);
        row(i).rule.channel = std::string(alarms::kDefaultChannel);
    }
    applyLayout();
    ports_.acquisition.setListener(this);
}

Monitor::~Monitor() {
    // The timer's handler calls tick on this object, so the timer is stopped before the monitor
    // goes away; the listener is cleared for the same reason.
    ports_.cycleTimer.stop();
    ports_.acquisition.setListener(nullptr);
}

// Row numbers outside 0 to 8 count as not locked.
bool Monitor::locked(int row) const {
    return validRow(row) && locked_[static_cast<std::size_t>(row)];
}

int Monitor::channelCount() {
    const auto n = ports_.acquisition.channelCount();
    // An unknown channel count gives 0; a known one is held between 0 and the largest channel the
    // expressions can name.
    return n ? std::clamp(*n, 0, expr::kMaxChannel) : 0;
}

// Channel conditions look at a single scan; math expressions need as many scans as polledScans
// derives from the prepared state and the data window.
int Monitor::scansPerTick() const {
    if (!view_.mathExpression) {
        return 1;
    }
    return expr::polledScans(state_, window_);
}

// --- Load and exit ---------------------------------------------------------

void Monitor::load() {
    // The settings come first so adaptToDevice can move the loaded expressions of locked rows into
    // kept_. The acquisition is attached only to query the device and is detached at the end, so
    // loading leaves data delivery off; the attach result is ignored, an absent device string
    // gives the Byte layout and an absent model number gives no model.
    readSettings();
    (void)ports_.acquisition.attach();
    const auto device = ports_.acquisition.deviceString();
    const acq::OutputLayout layout = device ? acq::outputLayout(*device) : acq::OutputLayout::Byte;
    conditionOutputs_.setLayout(layout);
    mathOutputs_.setLayout(layout);
    adaptToDevice();
    // blankSkip is true only here: rows whose channel text starts with S get an empty unit instead
    // of a lookup.
    refreshUnits(true);
    (void)ports_.acquisition.detach();
}

void Monitor::readSettings() {
    const settings::Profile profile(text::kSettingsFile);
    // Every key is read from the section named by station_, with the given fallback.
    const auto get = [&](std::string_view key, std::string_view fallback) {
        return profile.get(station_, key, fallback);
    };
    for (int i = 0; i < kRowCount; ++i) {
        row(i).expression = get(numberedKey(text::kMathExpression, i),
                                text::kDefaultExpressions[static_cast<std::size_t>(i)]);
    }
    sound_.setFile(get(text::kSoundFile, sound::kSystemAlarm));
    sound_.setInterval(roundedInt16(get(text::kAlarmInterval, text::kDefaultAlarmInterval)));
    // The flag is the rounded number of the text, so "1" or "0.6" tick the box and "0" or "0.4"
    // leave it clear.
    view_.mathExpression =
        roundedInt16(get(text::kUseMathExpression, text::kDefaultUseMathExpression)) != 0;
    for (int i = 0; i < kRowCount; ++i) {
        RowView& r = row(i);
        // Each row's channel condition and mode are read into the row, and its indicator is
        // painted neutral since nothing has been evaluated yet.
        alarms::readConditionRow(profile, station_, i, {r.rule, r.mode});
        r.indicator.paint(alarms::kNeutral);
    }
    // The math flag may have changed, so labels and visibility are derived again.
    applyLayout();
}

void Monitor::writeSettings() {
    // All keys are collected in one batch and handed to the profile in a single put.
    settings::Batch batch;
    const auto put = [&](const std::string& key, std::string_view value) {
        alarms::putKept(batch, station_, key, value);
    };
    for (int i = 0; i < kRowCount; ++i) {
        const RowView& r = row(i);
        // A locked row's expression is the user's, kept aside unchanged.
        const std::string& expression =
            locked(i) ? kept_[static_cast<std::size_t>(i)] : r.expression;
        // An empty expression is stored as a single space instead of an empty value.
        put(numberedKey(text::kMathExpression, i), expression.empty() ? " " : expression);
        alarms::putConditionRow(batch, station_, i, r.rule, r.mode);
    }
    // Written as "1" or "0", which readSettings rounds back to the same flag.
    put(std::string(text::kUseMathExpression), view_.mathExpression ? "1" : "0");
    put(std::string(text::kSoundFile), sound_.file());
    put(std::string(text::kAlarmInterval), settings::integerText(sound_.interval()));
    // A write that fails changes nothing and is not reported.
    (void)settings::Profile(text::kSettingsFile).put(batch);
}

void Monitor::exit() {
    // exited_ makes later calls do nothing, so the settings are written once even when both the
    // server's close and the window's close lead here.
    if (exited_) {
        return;
    }
    exited_ = true;
    // A halt leaves running_ false, while pause neither stops the timer nor detaches, so a halted
    // watch also needs the timer stopped and delivery detached here.
    if (running_ || watch_.halted()) {
        (void)ports_.acquisition.detach();
        ports_.cycleTimer.stop();
        running_ = false;
    }
    watch_.end();
    sound_.off();
    // The settings are written last, after monitoring and the sound have ended.
    writeSettings();
}

// The model cases are tested in this order and only the first that matches applies. Without a
// digital output port rows 0 to 7 are hidden and the sound row stays usable. With D0 and D1 fixed
// as inputs those two rows are hidden. With four outputs rows 4 to 7 are locked: active() skips
// them in every tick and their controls stay disabled.
void Monitor::adaptToDevice() {
    const auto number = ports_.acquisition.modelNumber();
    model_ = number ? acq::modelCode(*number) : std::nullopt;
    if (acq::hasNoDigitalOutputPort(model_)) {
        // The rows stay active: hidden, not switched off.
        for (int i = 0; i < 8; ++i) {
            row(i).visible = false;
        }
    } else if (acq::hasD0D1FixedAsInputs(model_)) {
        row(0).visible = false;
        row(1).visible = false;
        // firstRow_ bounds only the preparation and enabling loops; rows 0 and 1 are not locked,
        // so ticks still evaluate them.
        firstRow_ = 2;
        messageLine_.setDeviceMessage(std::string(text::kInputsD0D1));
        // Written straight to the device: neither image changes.
        noteDirectWrite(ports_.acquisition.writeDigitalOutputs(acq::kInputsD0D1Value).ok(),
                        acq::kInputsD0D1Value);
    } else if (acq::hasFourDigitalOutputs(model_)) {
        for (int i = 4; i < 8; ++i) {
            locked_[static_cast<std::size_t>(i)] = true;
            RowView& r = row(i);
            r.modeEnabled = false;
            r.conditionEnabled = false;
            r.expressionEnabled = false;
            r.labelEnabled = false;
            r.indicatorVisible = false;
            // The loaded expression moves to kept_ so writeSettings can store it unchanged; the
            // view's copy is cleared explicitly because a moved-from string has no guaranteed
            // content.
            kept_[static_cast<std::size_t>(i)] = std::move(r.expression);
            r.expression.clear();
        }
    }
}

// --- Layout ------------------------------------------------------------------

void Monitor::applyRowLayout(int i) {
    // followCondition runs first and the lines after it override what depends on the math flag:
    // the second value keeps the visibility just set with channel conditions and is always hidden
    // with math expressions.
    RowView& r = row(i);
    const bool math = view_.mathExpression;
    r.followCondition();
    r.label = rowLabel(i, math);
    r.expressionVisible = math;
    r.conditionVisible = !math;
    r.secondVisible = r.secondVisible && !math;
    r.unitVisible = !math;
}

void Monitor::applyLayout() {
    for (int i = 0; i < kRowCount; ++i) {
        applyRowLayout(i);
    }
    view_.quickReferenceVisible = view_.mathExpression;
    view_.dataWindowVisible = view_.mathExpression;
}

// Each row's unit comes from alarms::unitLabel with the channel text, the channel count and a
// lookup that turns a missing unit name into an empty string.
void Monitor::refreshUnits(bool blankSkip) {
    const int n = channelCount();
    const auto unitOf = [this](int c) {
        return ports_.acquisition.unitName(c).valueOr(std::string());
    };
    for (int i = 0; i < kRowCount; ++i) {
        RowView& r = row(i);
        if (blankSkip && startsWithS(r.rule.channel)) {
            r.unit.clear();
        } else {
            r.unit = alarms::unitLabel(r.rule.channel, n, unitOf);
        }
    }
}

void Monitor::setExpression(int i, std::string text) {
    if (validRow(i)) {
        row(i).expression = std::move(text);
    }
}

// One row's channel changes, yet the units of all rows are recomputed, and each row whose
// refreshAfterChannelEdit call reports true shows its unit again unless math expressions are on.
void Monitor::setChannel(int i, std::string text) {
    if (!validRow(i)) {
        return;
    }
    row(i).rule.channel = std::move(text);
    refreshUnits(false);
    for (int k = 0; k < kRowCount; ++k) {
        if (alarms::refreshAfterChannelEdit(row(k).rule, row(k).indicator)) {
            row(k).unitVisible = !view_.mathExpression;
        }
    }
}

// Only this row's layout depends on its condition, so only it is derived again.
void Monitor::setCondition(int i, std::string text) {
    if (validRow(i)) {
        row(i).rule.condition = std::move(text);
        applyRowLayout(i);
    }
}

void Monitor::setFirstValue(int i, std::string text) {
    if (validRow(i)) {
        row(i).rule.first = std::move(text);
    }
}

void Monitor::setSecondValue(int i, std::string text) {
    if (validRow(i)) {
        row(i).rule.second = std::move(text);
    }
}

void Monitor::setMode(int i, std::string text) {
    if (validRow(i)) {
        row(i).mode = std::move(text);
    }
}

// Only running_ is checked, so after a halt the box can be changed.
void Monitor::setMathExpression(bool ticked) {
    // The box is disabled while monitoring runs.
    if (running_) {
        return;
    }
    view_.mathExpression = ticked;
    applyLayout();
}

void Monitor::setDataWindowText(std::string text) {
    view_.dataWindow = std::move(text);
}

// --- Start and Stop ----------------------------------------------------------

void Monitor::takeDataWindow() {
    // The data window is read from its box only here, at each Start, Stop and pause, so edits
    // during a run take effect at the next one.
    window_ = alarms::takeDataWindow(view_.dataWindow);
}

void Monitor::resetForStartStop() {
    // Both ports are forced so the first write after a start or stop sends the whole image, which
    // tickConditions relies on.
    conditionOutputs_.forceNextWrite();
    mathOutputs_.forceNextWrite();
    sound_.off();
    takeDataWindow();
    // state_ is emptied before prepareMath fills it anew.
    state_.reset();
}

void Monitor::startStop() {
    if (running_) {
        stop();
    } else {
        (void)start();
    }
}

void Monitor::showError(std::string_view text) {
    ports_.dialogs.message(text, text::kMessageTitle, ui::Icon::Error);
}

std::string Monitor::rowLine(int i) const {
    const std::string name = i == kSoundRow ? "sound alarm" : "D" + std::to_string(i);
    // Hidden rows take part all the same; their expression is fixed in the
    // settings file.
    const bool editable = view_.rows[static_cast<std::size_t>(i)].visible;
    // A hidden row is passed as not editable, together with its settings key, section and file.
    return alarms::rowLine(name, editable, numberedKey(text::kMathExpression, i), station_,
                           text::kSettingsFile);
}

// Indicators are reset before checking so no colour from an earlier run remains. All nine texts
// are passed with the range 0 to 8, and an unknown sample rate is given as 0.0. The first failure
// names its row and becomes the returned message; success returns nothing.
std::optional<std::string> Monitor::prepareMath() {
    std::array<std::string, kRowCount> expressions;
    for (int i = 0; i < kRowCount; ++i) {
        row(i).indicator.paint(alarms::kNeutral);
        expressions[static_cast<std::size_t>(i)] = row(i).expression;
    }
    // Every row that takes part in the cycle is checked, hidden ones too.
    const auto failed = equations_.validateAndPrepare(
        expressions, 0, kRowCount - 1, state_, channelCount(),
        ports_.acquisition.sampleRate().valueOr(0.0), ports_.acquisition);
    if (failed) {
        return alarms::PolledEquations::aboutRow(failed->message, rowLine(failed->row));
    }
    return std::nullopt;
}

// A Start while running returns false without any message.
bool Monitor::start() {
    if (running_) {
        return false;
    }
    return startRun(false);
}

// quiet is true only for a resume by the watch: a refused check then goes to the watch line
// instead of a message box, and the watch is not ended. Either way the timer is stopped and
// delivery detached, so a refused start leaves nothing running. running_ is set before the timer
// starts so the first tick evaluates instead of taking the paused branch.
bool Monitor::startRun(bool quiet) {
    resetForStartStop();
    // Our acquisition serves reads only while attached, so both rule kinds
    // ask for delivery here.
    (void)ports_.acquisition.attach();
    if (view_.mathExpression) {
        if (const auto refused = prepareMath()) {
            ports_.cycleTimer.stop();
            (void)ports_.acquisition.detach();
            if (quiet) {
                watch_.refused(*refused);
            } else {
                watch_.end();
                showError(*refused);
            }
            stopMonitoring();
            return false;
        }
    } else {
        // Channel conditions have no check that can refuse; each usable row is prepared and the
        // unit labels are refreshed.
        for (int i = firstRow_; i < kRowCount; ++i) {
            alarms::prepareConditionRow(row(i).rule, row(i).indicator);
        }
        refreshUnits(false);
    }
    view_.mathExpressionEnabled = false;
    for (int i = firstRow_; i < kRowCount; ++i) {
        row(i).expressionEnabled = false;
    }
    view_.dataWindowEnabled = false;
    view_.quickReferenceEnabled = false;
    running_ = true;
    watch_.begin(ports_.acquisition);
    noteWatch();
    // The handler captures this, which is why the destructor stops this timer.
    ports_.cycleTimer.start(kCyclePeriod, [this] { tick(); });
    view_.startCaption = std::string(text::kStop);
    return true;
}

// Does nothing when neither running nor halted. pause resets and re-enables the rows first; then
// the watch ends, the timer stops and delivery is detached. Nothing is written to the outputs
// here.
void Monitor::stop() {
    if (!running_ && !watch_.halted()) {
        return;
    }
    pause();
    watch_.end();
    ports_.cycleTimer.stop();
    (void)ports_.acquisition.detach();
    stopMonitoring();
}

// Also serves a halt through pauseForHalt: unlike stop it keeps the timer and the attachment, so
// ticks keep reaching the watch through tick's paused branch. Locked rows stay disabled.
void Monitor::pause() {
    resetForStartStop();
    for (int i = firstRow_; i < kRowCount; ++i) {
        if (locked(i)) {
            continue;
        }
        RowView& r = row(i);
        r.expressionEnabled = true;
        r.modeEnabled = true;
        r.conditionEnabled = true;
        r.indicator.paint(alarms::kNeutral);
    }
    // Rows the device hides or locks show "not evaluated" as well.
    for (int i = 0; i < firstRow_; ++i) {
        row(i).indicator.paint(alarms::kNeutral);
    }
    running_ = false;
    stopMonitoring();
}

void Monitor::noteWatch() {
    view_.watchLine = watch_.line();
}

void Monitor::stopMonitoring() {
    running_ = false;
    view_.startCaption = std::string(text::kStart);
    view_.dataWindowEnabled = true;
    view_.quickReferenceEnabled = true;
    view_.mathExpressionEnabled = true;
}

// --- The monitoring cycle ----------------------------------------------------

void Monitor::noteWrite(acq::WriteOutcome outcome, const acq::OutputPort& port) {
    // The output word changes only when the port reports Written, using the word it last wrote in
    // its layout; every outcome goes to the message line.
    if (outcome == acq::WriteOutcome::Written) {
        view_.outputWord = alarms::outputWordText(port.lastWritten(port.layout()));
    }
    messageLine_.note(outcome);
    showMessageLine();
}

// For writes made straight to the device, outside both ports.
void Monitor::noteDirectWrite(bool written, std::int16_t word) {
    if (written) {
        view_.outputWord = alarms::outputWordText(word);
    }
    messageLine_.noteWrite(written);
    showMessageLine();
}

void Monitor::showMessageLine() {
    view_.messageLine = messageLine_.text();
    view_.messageLineVisible = messageLine_.visible();
}

// The sound row switches the alarm at once. With math expressions a row only sets its bit in
// mathOutputs_, which tickMath flushes once per tick; with channel conditions each request is
// passed to conditionOutputs_ with the acquisition and its outcome shown.
void Monitor::request(int i, bool on) {
    if (i == kSoundRow) {
        if (on) {
            sound_.on();
        } else {
            sound_.off();
        }
    } else if (view_.mathExpression) {
        mathOutputs_.set(i, on);
    } else {
        noteWrite(conditionOutputs_.request(i, on, ports_.acquisition), conditionOutputs_);
    }
}

void Monitor::tick() {
    // While paused the watch still gets the tick through tickGoesOn(false) and nothing is
    // evaluated; while running, a false answer from tickGoesOn ends the tick early.
    if (!running_) {
        (void)tickGoesOn(false, ports_.acquisition);
        return;
    }
    if (!tickGoesOn(true, ports_.acquisition)) {
        return;
    }
    if (view_.mathExpression) {
        tickMath();
    } else {
        tickConditions();
    }
}

void Monitor::tickMath() {
    const int scans = scansPerTick();
    auto read = ports_.acquisition.newestScansValues(scans);
    // A read that fails or returns a different number of scans than asked halts monitoring with
    // ReadFailed; with 100 scans asked, 99 returned counts as a failure.
    if (!read || read->scans() != scans) {
        halt(acq::Halt::ReadFailed);
        return;
    }
    // One block serves every row: "#" + c, the digital-input tokens and the
    // history references count back from its newest scan, the statistics
    // cover its last W scans.
    equations_.load(*read, window_, expr::DigitalRow::Last);
    for (int i = 0; i < kRowCount; ++i) {
        if (!active(i)) {
            continue;
        }
        RowView& r = row(i);
        const alarms::RowMode mode = alarms::parseRowMode(r.mode);
        const auto requested = equations_.request(i, mode);
        // A row that cannot be evaluated stops the whole run and names the row in an error box;
        // the rows after it are not evaluated this tick and nothing is flushed.
        if (!requested) {
            stop();
            showError(alarms::PolledEquations::aboutRow(alarms::PolledEquations::evaluationError(i),
                                                        rowLine(i)));
            return;
        }
        const bool on = requested->on;
        // With math expressions the indicator shows the requested state.
        r.indicator.paint(on);
        request(i, on);
    }
    // The staged outputs go to the device in one write per tick.
    noteWrite(mathOutputs_.flush(ports_.acquisition), mathOutputs_);
}

void Monitor::tickConditions() {
    const auto read = ports_.acquisition.newestScansValues(1);
    if (!read || read->scans() != 1) {
        halt(acq::Halt::ReadFailed);
        return;
    }
    // Every row is judged against the newest scan alone.
    const std::span<const double> scan = read->scan(0);
    for (int i = 0; i < kRowCount; ++i) {
        if (!active(i)) {
            continue;
        }
        RowView& r = row(i);
        const auto on = alarms::runConditionRow(r.rule, alarms::parseRowMode(r.mode),
                                                i == kSoundRow, scan, r.indicator);
        // An empty result asks for no change; a value sets or clears that row's output or the
        // sound.
        if (on) {
            request(i, *on);
        }
    }
    // The first tick of a run writes the whole image, whether or not a row
    // changed: the device may hold another tool's word.
    if (conditionOutputs_.forcePending()) {
        noteWrite(conditionOutputs_.flush(ports_.acquisition), conditionOutputs_);
    }
}

// --- Buttons and events ------------------------------------------------------

void Monitor::quickReference() {
    // The operators box is shown first, then the functions box.
    ports_.dialogs.message(expr::mathOperatorsText(), expr::kMathOperatorsTitle,
                           ui::Icon::Information);
    ports_.dialogs.message(expr::mathFunctionsText(), expr::kMathFunctionsTitle,
                           ui::Icon::Information);
}

void Monitor::configureAlarm() {
    alarms::configureSoundAlarm(sound_, ports_.dialogs);
}

// exit ends monitoring and writes the settings; the quit flag then asks the window to close, and
// the window skips its own exit when it sees the flag.
void Monitor::onServerClosed() {
    // The rules edited in this session are kept, as at a close.
    exit();
    view_.quit = true;
}

}  // namespace vigilii
