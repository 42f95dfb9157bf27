/*
 * Drives the digital outputs, the sound alarm and the e-mail alarm from one equation per row, and
 * keeps everything the window shows in view_. load() reads the settings, attaches the acquisition,
 * adapts the rows to the device model and then starts. A Start validates the equations and starts
 * the timers, and each 10 ms tick reads the newest scans, evaluates the unlocked rows and writes
 * the output image once. Stop, a halt or a closed server returns the rows to editing, and exit or
 * a closed server writes the settings back. The e-mail row depends on an armed flag, a hold-off
 * counter and a keep-alive countdown, which tick(), the timers and configureEmail() share.
 */
#include "tools/relaydrive/core/controller.h"

#include <algorithm>
#include <cmath>

#include "common/acquisition/device_model.h"
#include "common/expr/number_text.h"
#include "common/expr/polled_input.h"
#include "common/expr/quick_reference.h"
#include "common/settings/ini.h"
#include "common/settings/profile.h"
#include "common/settings/values.h"
#include "common/startup/data_directory.h"  // the names of the shared settings
#include "common/startup/station.h"         // the window-position keys

namespace relaydrive {

namespace {

using settings::numberedKey;

// Window heights in twips for view_.heightTwips: the shorter one while running, the taller one
// when stopped.
constexpr int kRunningHeight = 2850;
constexpr int kStoppedHeight = 3450;

// A number setting taken into a signed count of `bits`, rounded to the
// nearest integer; values beyond the count are held at its ends.
template <typename Int>
Int roundedCount(std::string_view text) {
    // nearbyint rounds in the current rounding mode, so 2.6 becomes 3; a NaN gives 0 instead of
    // reaching the cast.
    const double v = std::nearbyint(settings::toNumber(text));
    if (std::isnan(v)) {
        return 0;
    }
    // Clamping in double before the cast keeps the conversion defined, so 40000 read as an int16_t
    // becomes 32767 and -1e12 as an int32_t becomes its minimum.
    return static_cast<Int>(std::clamp(v, static_cast<double>(std::numeric_limits<Int>::min()),
                                       static_cast<double>(std::numeric_limits<Int>::max())));
}

// TRUE forces set and FALSE forces reset; PROG, or any other position, gives the plain set mode.
std::string_view modeOfSwitch(int position) {
    switch (position) {
        case kSwitchTrue:
            return alarms::kForceSet;
        case kSwitchFalse:
            return alarms::kForceReset;
        default:
            return alarms::kSet;
    }
}

// Any text other than the two forced modes maps to PROG, including unknown text from the settings
// file.
int switchOfMode(std::string_view mode) {
    if (mode == alarms::kForceSet) {
        return kSwitchTrue;
    }
    if (mode == alarms::kForceReset) {
        return kSwitchFalse;
    }
    return kSwitchProg;
}

// The keep-alive timer runs only while the e-mail row is in set or forced-set mode, as
// updateKeepAliveTimer checks.
bool keepAliveMode(std::string_view mode) {
    return mode == alarms::kSet || mode == alarms::kForceSet;
}

// The keys typed in the window: digits put rows 0 to 8 at PROG, the top
// letter row at TRUE, the middle one at FALSE.
constexpr std::string_view kProgKeys = "123456789";
// A key's index in its string is the row it moves, so 'W' puts row 1 at TRUE and '3' puts row 2 at
// PROG; moveSwitch drops any row out of range.
constexpr std::string_view kTrueKeys = "QWERTYUIO";
constexpr std::string_view kFalseKeys = "ASDFGHJKL";

}  // namespace

// The sample equations hold only until load() calls readSettings, which sets every row's equation
// from the file or from the default.
Controller::Controller(Ports ports, std::string station)
    : WatchedTool(ports.clock),
      ports_(ports),
      station_(std::move(station)),
      sound_(ports.sound, ports.repeatTimer),
      equations_(ports.evaluator) {
    view_.title = station_;
    for (int i = 0; i < kOutputRows; ++i) {
        row(i).equation = std::string(text::kSampleEquations[static_cast<std::size_t>(i)]);
    }
    // The sound and e-mail rows start forced off until the settings say otherwise.
    row(kSoundRow).equation = std::string(text::kDefaultEquation);
    row(kEmailRow).equation = std::string(text::kDefaultEquation);
    ports_.acquisition.setListener(this);
}

// Every timer whose callback captures this is stopped, and the listener is cleared, so no callback
// or event reaches a destroyed controller.
Controller::~Controller() {
    ports_.cycleTimer.stop();
    ports_.holdOffTimer.stop();
    ports_.keepAliveTimer.stop();
    ports_.acquisition.setListener(nullptr);
}

// A row outside the table counts as unlocked.
bool Controller::locked(int i) const {
    return validRow(i) && locked_[static_cast<std::size_t>(i)];
}

// An unknown count gives 0; a known one is held between 0 and expr::kMaxChannel.
int Controller::channelCount() {
    const auto n = ports_.acquisition.channelCount();
    return n ? std::clamp(*n, 0, expr::kMaxChannel) : 0;
}

int Controller::scansPerTick() const {
    return expr::polledScans(state_, window_);
}

// --- Load, settings and exit -----------------------------------------------

void Controller::load() {
    // Armed from the start; the availability fixes the last row.
    email_.armed = true;
    // This must run before readSettings, which reads email_.available to decide whether the e-mail
    // row is forced off.
    readEmailSettings();
    readSettings();
    (void)ports_.acquisition.attach();
    const auto device = ports_.acquisition.deviceString();
    // Without a device string, the byte layout is used.
    outputs_.setLayout(device ? acq::outputLayout(*device) : acq::OutputLayout::Byte);
    // The device adaptations lock rows and set firstRow_ before start() validates and enables
    // rows.
    adaptToDevice();
    (void)start();
}

void Controller::readEmailSettings() {
    const settings::Profile shared(startup::kSharedSettingsFile);
    const std::string service = shared.get(startup::kToolsSection, text::kEmailServiceKey,
                                           text::kEmailServiceOff, text::kShortBuffer);
    // E-mail counts as available whenever the shared setting differs from its off value.
    email_.available = service != text::kEmailServiceOff;
    const settings::Profile mail(text::kEmailSettingsFile);
    email_.senderPart = mail::senderPart(
        mail.get(text::kEmailGlobalSection, text::kSenderIdKey, "", text::kShortBuffer));
}

void Controller::loadMode(int i, std::string mode) {
    RowView& r = row(i);
    // The switch position is taken from the text before the text is moved into the row.
    r.switchPosition = switchOfMode(mode);
    r.mode = std::move(mode);
}

void Controller::readSettings() {
    const settings::Profile profile(text::kSettingsFile);
    const auto get = [&](std::string_view key, std::string_view fallback) {
        return profile.get(station_, key, fallback);
    };
    for (int i = 0; i < kRowCount; ++i) {
        row(i).equation = get(numberedKey(text::kMathExpression, i), text::kDefaultEquation);
        // The output rows default to set, and the sound and e-mail rows default to forced reset.
        const std::string_view fallback = i < kOutputRows ? alarms::kSet : alarms::kForceReset;
        loadMode(i, get(numberedKey(text::kRowMode, i), fallback));
    }
    if (!email_.available) {
        // Forced off whatever the file holds; the switch cannot move.
        loadMode(kEmailRow, std::string(alarms::kForceReset));
        row(kEmailRow).switchEnabled = false;
        row(kEmailRow).buttonEnabled = false;
        row(kEmailRow).indicatorVisible = false;
        view_.emailConfigEnabled = false;
    }
    // Each key code is read as a rounded number and held within KeyCode's range; a missing key
    // falls back to the default table written as integer text.
    for (std::size_t i = 0; i < 8; ++i) {
        trueKeys_[i] =
            roundedCount<keys::KeyCode>(get(numberedKey(text::kTrueKey, static_cast<int>(i)),
                                            settings::integerText(text::kDefaultTrueKeys[i])));
        falseKeys_[i] =
            roundedCount<keys::KeyCode>(get(numberedKey(text::kFalseKey, static_cast<int>(i)),
                                            settings::integerText(text::kDefaultFalseKeys[i])));
    }
    for (std::size_t i = 0; i < 2; ++i) {
        modifiers_[i] =
            roundedCount<keys::KeyCode>(get(numberedKey(text::kModifierKey, static_cast<int>(i)),
                                            settings::integerText(text::kDefaultModifiers[i])));
    }
    view_.dataWindow = get(text::kDataWindow, text::kDefaultDataWindow);
    // Negative positions become 0, and writeSettings never writes a position of 0, so the file
    // keeps its value.
    view_.windowTop = std::max(
        0, roundedCount<int>(get(startup::kWindowTopKey, startup::kWindowPositionDefault)));
    view_.windowLeft = std::max(
        0, roundedCount<int>(get(startup::kWindowLeftKey, startup::kWindowPositionDefault)));
    sound_.setFile(get(text::kSoundFile, sound::kSystemAlarm));
    sound_.setInterval(
        roundedCount<std::int16_t>(get(text::kAlarmInterval, text::kDefaultAlarmInterval)));
    email_.keepAliveInterval =
        roundedCount<std::int32_t>(get(text::kEmailAlarmInterval, text::kDefaultKeepAlive));
    email_.holdOff =
        roundedCount<std::int32_t>(get(text::kEmailRealAlarmInterval, text::kDefaultHoldOff));
    // Runs last, because it needs both the loaded e-mail mode and the availability.
    updateKeepAliveTimer();
}

// Only changed values that ini::writable accepts enter the batch, and they are stored in one put.
// Rows after lastRow() are skipped, so while e-mail is unavailable the e-mail row's stored
// equation and mode are left as they were.
void Controller::writeSettings() {
    settings::Batch batch;
    const auto put = [&](const std::string& key, std::string_view value) {
        if (settings::ini::writable(station_, key, value)) {
            batch.putIfChanged(station_, key, value);
        }
    };
    for (int i = 0; i <= lastRow(); ++i) {
        const RowView& r = row(i);
        // A locked row's equation is the user's, kept aside unchanged.
        const std::string& equation = locked(i) ? kept_[static_cast<std::size_t>(i)] : r.equation;
        // An empty equation is stored as a single space.
        put(numberedKey(text::kMathExpression, i), equation.empty() ? " " : equation);
        put(numberedKey(text::kRowMode, i), r.mode);
    }
    put(std::string(text::kUseMathExpression), "1");
    for (std::size_t i = 0; i < 8; ++i) {
        put(numberedKey(text::kTrueKey, static_cast<int>(i)), settings::integerText(trueKeys_[i]));
        put(numberedKey(text::kFalseKey, static_cast<int>(i)),
            settings::integerText(falseKeys_[i]));
    }
    for (std::size_t i = 0; i < 2; ++i) {
        put(numberedKey(text::kModifierKey, static_cast<int>(i)),
            settings::integerText(modifiers_[i]));
    }
    put(std::string(text::kDataWindow), view_.dataWindow);
    // A position of 0 or below is not stored, matching the clamp in readSettings.
    if (view_.windowTop > 0) {
        put(std::string(startup::kWindowTopKey), settings::integerText(view_.windowTop));
    }
    if (view_.windowLeft > 0) {
        put(std::string(startup::kWindowLeftKey), settings::integerText(view_.windowLeft));
    }
    put(std::string(text::kSoundFile), sound_.file());
    put(std::string(text::kAlarmInterval), settings::integerText(sound_.interval()));
    put(std::string(text::kEmailAlarmInterval), settings::integerText(email_.keepAliveInterval));
    put(std::string(text::kEmailRealAlarmInterval), settings::integerText(email_.holdOff));
    // A write that fails changes nothing and is not reported.
    (void)settings::Profile(text::kSettingsFile).put(batch);
}

// stop() also runs for a cycle that is halted without running, so the watch ends. Sound and
// keep-alive are silenced before the settings are written and the acquisition is detached.
void Controller::exit() {
    if (running_ || watch_.halted()) {
        stop();
    }
    sound_.off();
    ports_.keepAliveTimer.stop();
    writeSettings();
    (void)ports_.acquisition.detach();
}

// The equation moves into kept_ so writeSettings writes it back unchanged. The row shows an empty,
// disabled equation and no indicator, and active() makes tick() skip it.
void Controller::lockRow(int i) {
    locked_[static_cast<std::size_t>(i)] = true;
    RowView& r = row(i);
    kept_[static_cast<std::size_t>(i)] = std::move(r.equation);
    r.equation.clear();
    r.indicatorVisible = false;
    r.equationEnabled = false;
}

void Controller::adaptToDevice() {
    const auto number = ports_.acquisition.modelNumber();
    // An unknown model number is stored as 0, and model_ stays empty, so none of the model tests
    // below is given a code.
    modelNumber_ = number.valueOr(0);
    model_ = number ? acq::modelCode(*number) : std::nullopt;
    // The first matching branch wins.
    if (acq::hasNoDigitalOutputPort(model_)) {
        // The rows stay active: only their indicators are hidden.
        for (int i = 0; i < kOutputRows; ++i) {
            row(i).indicatorVisible = false;
        }
    } else if (acq::hasD0D1FixedAsInputs(model_)) {
        row(0).indicatorVisible = false;
        row(1).indicatorVisible = false;
        // From here on, rows 0 and 1 are never enabled for editing, and pause() paints them
        // neutral.
        firstRow_ = 2;
        // Written straight to the device: the image does not change.
        writeFailed_ = !ports_.acquisition.writeDigitalOutputs(acq::kInputsD0D1Value);
        if (!writeFailed_) {
            noteWord(acq::kInputsD0D1Value);
        }
        updateStatusLine();
    } else if (acq::hasFourDigitalOutputs(model_)) {
        // With the eight rows D0 to D7, this locks D4 to D7.
        for (int i = 4; i < kOutputRows; ++i) {
            lockRow(i);
        }
    } else if (acq::hasNoDigitalOutputs(model_)) {
        for (int i = 0; i < kOutputRows; ++i) {
            lockRow(i);
        }
    }
}

// --- Start and Stop ----------------------------------------------------------

void Controller::takeDataWindow() {
    window_ = alarms::takeDataWindow(view_.dataWindow);
}

// Shared by startRun and pause. The data window is re-read from its text, the expression state is
// cleared, and the next flush writes even an unchanged image.
void Controller::startStopCommon() {
    sound_.off();
    takeDataWindow();
    state_.reset();
    outputs_.forceNextWrite();
}

void Controller::startStop() {
    if (running_) {
        stop();
    } else {
        (void)start();
    }
}

void Controller::showError(std::string_view message) {
    ports_.dialogs.message(message, text::kMessageTitle, ui::Icon::Error);
}

// Output rows are named D0, D1 and so on; the other two are the sound row and the e-mail row.
std::string Controller::rowLine(int i) const {
    std::string name;
    if (i < kOutputRows) {
        name = "D" + std::to_string(i);
    } else {
        name = i == kSoundRow ? "sound alarm" : "e-mail alarm";
    }
    // Every row but a locked one has its equation button.
    return alarms::rowLine(name, !locked(i), numberedKey(text::kMathExpression, i), station_,
                           text::kSettingsFile);
}

// All rows are copied, but only rows 0 to lastRow() are validated, so the e-mail equation is not
// checked while e-mail is unavailable.
std::optional<std::string> Controller::prepare() {
    std::array<std::string, kRowCount> equations;
    for (int i = 0; i < kRowCount; ++i) {
        equations[static_cast<std::size_t>(i)] = row(i).equation;
    }
    // The trial reads need data delivery; it stays on from load, so this
    // only restarts it where something stopped it.
    (void)ports_.acquisition.attach();
    // Every row the cycle evaluates is checked, those whose indicator the
    // device hides too.
    const auto failed = equations_.validateAndPrepare(
        equations, 0, lastRow(), state_, channelCount(),
        ports_.acquisition.sampleRate().valueOr(0.0), ports_.acquisition);
    if (failed) {
        // The message names the row that failed and whether its equation button can be used.
        return alarms::PolledEquations::aboutRow(failed->message, rowLine(failed->row));
    }
    return std::nullopt;
}

bool Controller::start() {
    if (running_) {
        return false;
    }
    return startRun(false);
}

// quiet is true when the watch resumes a halted run; a refusal then goes to the watch line rather
// than to a message box.
bool Controller::startRun(bool quiet) {
    startStopCommon();
    for (int i = 0; i <= lastRow(); ++i) {
        // Indicators are painted neutral before validation, so a refused Start leaves them neutral
        // as well.
        row(i).indicator.paint(alarms::kNeutral);
    }
    if (const auto refused = prepare()) {
        // A halted cycle that looked for new scans ends here too.
        ports_.cycleTimer.stop();
        if (quiet) {
            watch_.refused(*refused);
        } else {
            watch_.end();
            showError(*refused);
        }
        noteWatch();
        return false;
    }
    running_ = true;
    watch_.begin(ports_.acquisition);
    noteWatch();
    ports_.cycleTimer.start(kCyclePeriod, [this] { tick(); });
    ports_.holdOffTimer.start(kHoldOffPeriod, [this] { holdOffTick(); });
    // The countdown restarts, and the timer is stopped so that updateKeepAliveTimer starts a fresh
    // 30-second period if the e-mail mode needs one.
    restartKeepAliveCountdown();
    ports_.keepAliveTimer.stop();  // a Start restarts its period
    updateKeepAliveTimer();
    view_.startCaption = std::string(text::kStop);
    // Equations are disabled from firstRow_, but every row's button is disabled, so no input box
    // opens during a run.
    for (int i = firstRow_; i <= lastRow(); ++i) {
        row(i).equationEnabled = false;
    }
    for (RowView& r : view_.rows) {
        r.buttonEnabled = false;
    }
    view_.dataWindowEnabled = false;
    view_.quickReferenceEnabled = false;
    view_.heightTwips = kRunningHeight;
    return true;
}

// When the run is only halted, pause() is skipped; only the watch ends and the cycle timer stops.
void Controller::stop() {
    if (!running_ && !watch_.halted()) {
        return;
    }
    const bool wasRunning = running_;
    watch_.end();
    noteWatch();
    if (wasRunning) {
        pause();
    }
    ports_.cycleTimer.stop();
}

// The cycle timer keeps running here, so tick() can keep calling tickGoesOn(false) while paused;
// stop() is what ends it.
void Controller::pause() {
    startStopCommon();
    unlockAfterRun();
    // Rows whose indicators the device hides show "not evaluated" as well.
    for (int i = 0; i < firstRow_; ++i) {
        row(i).indicator.paint(alarms::kNeutral);
    }
    stopRunning();
}

void Controller::unlockAfterRun() {
    for (int i = 0; i < kRowCount; ++i) {
        // Each button is enabled except the e-mail row's while e-mail is unavailable.
        row(i).buttonEnabled = i != kEmailRow || email_.available;
    }
    // Locked rows and rows below firstRow_ stay disabled.
    for (int i = firstRow_; i <= lastRow(); ++i) {
        if (!locked(i)) {
            row(i).equationEnabled = true;
            row(i).indicator.paint(alarms::kNeutral);
        }
    }
    view_.startCaption = std::string(text::kStart);
    view_.dataWindowEnabled = true;
    view_.quickReferenceEnabled = true;
    view_.heightTwips = kStoppedHeight;
}

void Controller::noteWatch() {
    view_.watchLine = watch_.line();
}

void Controller::stopRunning() {
    ports_.holdOffTimer.stop();
    ports_.keepAliveTimer.stop();
    running_ = false;
}

// --- The control cycle -------------------------------------------------------

void Controller::applyHotKeys() {
    // Hot keys act only while the global-key box is checked and both modifiers are down. They
    // never move a switch to PROG, and a row whose TRUE key is down ignores its FALSE key.
    if (!view_.globalKey) {
        return;
    }
    keys::KeyState& k = ports_.keys;
    k.update();
    if (!k.isDown(modifiers_[0]) || !k.isDown(modifiers_[1])) {
        return;
    }
    for (int i = 0; i < kOutputRows; ++i) {
        const std::size_t s = static_cast<std::size_t>(i);
        if (k.isDown(trueKeys_[s])) {
            moveSwitch(i, kSwitchTrue);
        } else if (k.isDown(falseKeys_[s])) {
            moveSwitch(i, kSwitchFalse);
        }
    }
}

void Controller::tick() {
    // While not running, the tick only lets the watch look for new scans.
    if (!running_) {
        (void)tickGoesOn(false, ports_.acquisition);
        return;
    }
    applyHotKeys();
    if (!tickGoesOn(true, ports_.acquisition)) {
        return;
    }

    const int scans = scansPerTick();
    auto read = ports_.acquisition.newestScansValues(scans);
    // Getting fewer scans than requested halts the run just as a failed read does.
    if (!read || read->scans() != scans) {
        halt(acq::Halt::ReadFailed);
        return;
    }
    // The digital input is read in the last scan of the window block.
    equations_.load(*read, window_, expr::DigitalRow::Last);

    for (int i = 0; i <= lastRow(); ++i) {
        if (!active(i)) {
            continue;
        }
        RowView& r = row(i);
        const alarms::RowMode mode = alarms::parseRowMode(r.mode);
        const auto requested = equations_.request(i, mode);
        // An evaluation failure stops the run before the message box, so the box does not hold up
        // further ticks.
        if (!requested) {
            stop();
            showError(alarms::PolledEquations::aboutRow(alarms::PolledEquations::evaluationError(i),
                                                        rowLine(i)));
            return;
        }
        const bool lit = requested->on;
        const std::optional<bool> result = requested->ruleTrue;
        r.indicator.paint(lit);
        if (i < kOutputRows) {
            // Only the image changes here; the single flush after the loop writes it.
            outputs_.set(i, lit);
        } else if (i == kSoundRow) {
            if (lit) {
                sound_.on();
            } else {
                sound_.off();
            }
        } else if (result) {
            // The e-mail row in "Set" or any other unforced mode.
            if (*result && mode == alarms::RowMode::Set) {
                emailRaised(equations_.block(), equations_.firstNewestScan());
            } else if (!*result) {
                rearmCheck();
            }
        }
    }
    noteWrite(outputs_.flush(ports_.acquisition));
}

void Controller::noteWord(std::int16_t word) {
    view_.outputWord = alarms::outputWordText(word);
}

void Controller::noteWrite(acq::WriteOutcome outcome) {
    // A skipped write changes neither the output word nor the status line.
    if (outcome == acq::WriteOutcome::NotNeeded) {
        return;
    }
    if (outcome == acq::WriteOutcome::Written) {
        noteWord(outputs_.lastWritten(outputs_.layout()));
    }
    const bool failed = outcome == acq::WriteOutcome::Failed;
    // The status line is rebuilt only when the failure state changes.
    if (failed != writeFailed_) {
        writeFailed_ = failed;
        updateStatusLine();
    }
}

void Controller::updateStatusLine() {
    std::string line;
    // A launch failure takes priority over a write failure; with neither, the line is empty.
    if (!launchFailure_.empty()) {
        line = std::string(text::kAgentNotStarted) + launchFailure_;
    } else if (writeFailed_) {
        line = std::string(text::kWriteFailed);
    }
    view_.statusLine = std::move(line);
}

// --- Switches, keys and buttons ------------------------------------------------

void Controller::moveSwitch(int i, int position) {
    // Positions outside kSwitchTrue to kSwitchFalse are ignored.
    if (!validRow(i) || position < kSwitchTrue || position > kSwitchFalse) {
        return;
    }
    RowView& r = row(i);
    if (!r.switchEnabled || r.switchPosition == position) {
        return;  // a switch that does not move changes nothing
    }
    r.switchPosition = position;
    r.mode = std::string(modeOfSwitch(position));
    // A mode change may start or stop the keep-alive timer.
    updateKeepAliveTimer();
}

void Controller::keyTyped(char key) {
    // The digits are tried first, then the top row, then the middle row.
    if (const auto p = kProgKeys.find(key); p != std::string_view::npos) {
        moveSwitch(static_cast<int>(p), kSwitchProg);
    } else if (const auto t = kTrueKeys.find(key); t != std::string_view::npos) {
        moveSwitch(static_cast<int>(t), kSwitchTrue);
    } else if (const auto f = kFalseKeys.find(key); f != std::string_view::npos) {
        moveSwitch(static_cast<int>(f), kSwitchFalse);
    }
}

void Controller::editEquation(int i) {
    // A disabled button blocks the box, so no equation can be edited while running.
    if (!validRow(i) || !row(i).buttonEnabled) {
        return;
    }
    std::string title;
    if (i < kOutputRows) {
        title = std::string(text::kOutputBoxPrefix) + std::to_string(i);
    } else {
        title = std::string(i == kSoundRow ? text::kSoundBoxTitle : text::kEmailBoxTitle);
    }
    std::string prompt(text::kEquationPrompt);
    prompt += view_.dataWindow;
    const auto answer = ports_.dialogs.input(title, prompt, row(i).equation);
    // Cancelling, or giving an empty answer, keeps the old equation.
    if (answer && !answer->empty()) {
        row(i).equation = *answer;
    }
}

// Unlike editEquation, this ignores the button state and checks only the row range.
void Controller::setEquation(int i, std::string equation) {
    if (validRow(i)) {
        row(i).equation = std::move(equation);
    }
}

void Controller::setDataWindowText(std::string t) {
    view_.dataWindow = std::move(t);
}

void Controller::setGlobalKey(bool checked) {
    view_.globalKey = checked;
}

// No clamping here; writeSettings skips positions of 0 or below.
void Controller::setWindowPosition(int top, int left) {
    view_.windowTop = top;
    view_.windowLeft = left;
}

void Controller::quickReference() {
    ports_.dialogs.message(expr::mathOperatorsText(), expr::kMathOperatorsTitle,
                           ui::Icon::Information);
    ports_.dialogs.message(expr::mathFunctionsText(), expr::kMathFunctionsTitle,
                           ui::Icon::Information);
    std::string lines;
    // The listing covers rows 0 to kSoundRow, so it leaves out the e-mail row.
    for (int i = 0; i <= kSoundRow; ++i) {
        lines += i < kOutputRows ? "D" + std::to_string(i) + "=" : std::string(text::kSoundLine);
        lines += row(i).equation;
        lines += "\r\n";
    }
    ports_.dialogs.message(lines, text::kLogicalFunctionsTitle, ui::Icon::Information);
}

void Controller::configureSound() {
    alarms::configureSoundAlarm(sound_, ports_.dialogs);
}

void Controller::configureEmail() {
    if (!view_.emailConfigEnabled) {
        return;
    }
    // The interval is counted in 30-second periods and shown divided by 2, in minutes: 20 periods
    // appear as 10, and an answer of 7.5 gives 15 periods.
    const auto keepAlive =
        ports_.dialogs.input(text::kEmailConfigurationTitle, text::kKeepAlivePrompt,
                             expr::generalText(email_.keepAliveInterval / 2.0));
    // An empty or negative answer keeps the current value.
    if (keepAlive && !keepAlive->empty() && settings::toNumber(*keepAlive) >= 0) {
        const double periods = std::nearbyint(2 * settings::toNumber(*keepAlive));
        // Values above the int32_t maximum are held at it, and the countdown takes the new
        // interval at once.
        email_.keepAliveInterval = static_cast<std::int32_t>(std::min(periods, 2147483647.0));
        email_.keepAliveCountdown = email_.keepAliveInterval;
    }
    const auto holdOff = ports_.dialogs.input(text::kEmailConfigurationTitle, text::kHoldOffPrompt,
                                              settings::integerText(email_.holdOff));
    if (holdOff && !holdOff->empty() && settings::toNumber(*holdOff) >= 0) {
        const double seconds = std::nearbyint(settings::toNumber(*holdOff));
        email_.holdOff = static_cast<std::int32_t>(std::min(seconds, 2147483647.0));
        // Resetting the counter makes a new hold-off apply in full before rearming.
        email_.holdOffCounter = email_.holdOff;
    }
}

// --- The e-mail row ------------------------------------------------------------

void Controller::restartKeepAliveCountdown() {
    // With an interval of 20, the countdown starts at 19 and reaches 0 after 19 ticks, so the 20th
    // tick sends: one message every 10 minutes.
    email_.keepAliveCountdown = email_.keepAliveInterval - 1;
}

void Controller::updateKeepAliveTimer() {
    const bool on = email_.available && keepAliveMode(row(kEmailRow).mode);
    if (!on) {
        ports_.keepAliveTimer.stop();
    } else if (!ports_.keepAliveTimer.active()) {
        ports_.keepAliveTimer.start(kKeepAlivePeriod, [this] { keepAliveTick(); });
    }
}

void Controller::holdOffTick() {
    // The counter stops at 0, which rearmCheck waits for.
    if (email_.holdOffCounter > 0) {
        --email_.holdOffCounter;
    }
}

void Controller::keepAliveTick() {
    if (email_.keepAliveCountdown != 0) {
        --email_.keepAliveCountdown;
        return;
    }
    restartKeepAliveCountdown();
    // The countdown restarts even when nothing is sent.
    if (email_.keepAliveInterval == 0 || !email_.available) {
        return;
    }
    // The message carries the values of the single newest scan.
    const auto scan = ports_.acquisition.newestScansValues(1);
    if (!scan || scan->scans() != 1) {
        return;  // no message this time; the countdown has restarted
    }
    const auto now = mail::localTime(ports_.clock.wallTime());
    send(mail::kMonitorKind,
         mail::keepAliveBody(now, modelNumber_, station_, channelLines(*scan, 0)));
}

void Controller::emailRaised(const acq::ValueBlock& block, int scan) {
    // Every true result restarts the keep-alive countdown, armed or not, so no keep-alive message
    // goes out until a full interval passes after the last alarm condition.
    restartKeepAliveCountdown();
    if (!email_.armed) {
        return;
    }
    const auto now = mail::localTime(ports_.clock.wallTime());
    send(mail::kAlarmKind, mail::alarmBody(now, modelNumber_, station_, row(kEmailRow).equation,
                                           channelLines(block, scan)));
    email_.armed = false;
    // For example, a hold-off of 60 needs 60 hold-off ticks, one second each, before a false
    // result can rearm the alarm.
    email_.holdOffCounter = email_.holdOff;
}

void Controller::rearmCheck() {
    if (email_.holdOffCounter == 0) {
        email_.armed = true;
    }
}

std::string Controller::channelLines(const acq::ValueBlock& block, int scan) {
    const int n = block.channels();
    std::vector<mail::ChannelReading> readings(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        mail::ChannelReading& r = readings[static_cast<std::size_t>(c)];
        r.value = block.at(c, scan);
        // The ends read at Start; asked now before the first Start.
        const bool known = equations_.loaded();
        r.upper = known ? equations_.upperEnd(c) : ports_.acquisition.rangeHigh(c).valueOr(0.0);
        r.lower = known ? equations_.lowerEnd(c) : ports_.acquisition.rangeLow(c).valueOr(0.0);
        r.unit = ports_.acquisition.unitName(c).valueOr(std::string());
    }
    return mail::channelLines(readings, ports_.decimalMark);
}

void Controller::send(std::string_view kind, const std::string& body) {
    const std::string line = mail::commandLine(kind, email_.senderPart, body);
    // Split at single spaces into argv; nothing of it passes through a shell.
    const launch::Outcome outcome = ports_.launcher.start(launch::splitAtSpaces(line));
    // The status line changes only at the edges: the first failure records its reason, and the
    // next success clears it.
    if (outcome) {
        if (!launchFailure_.empty()) {
            launchFailure_.clear();
            updateStatusLine();
        }
    } else if (launchFailure_.empty()) {
        // Shown once per stretch of failures, never as a box that would
        // hold up the control cycle.
        launchFailure_ = outcome.reason.empty() ? std::string("unknown reason") : outcome.reason;
        updateStatusLine();
    }
}

// --- Acquisition events ------------------------------------------------------------

void Controller::onServerClosed() {
    // The exit message goes out unless e-mail is unavailable or the e-mail switch is at FALSE.
    if (email_.available && row(kEmailRow).switchPosition != kSwitchFalse) {
        const auto now = mail::localTime(ports_.clock.wallTime());
        send(mail::kExitKind, mail::exitBody(now, station_, modelNumber_));
    }
    if (running_) {
        stopRunning();
    }
    // The cycle timer stops whether the run was running or halted.
    ports_.cycleTimer.stop();
    watch_.end();
    sound_.off();
    writeSettings();
    // The acquisition is not detached here, unlike in exit(); quit tells the window to close.
    view_.quit = true;
}

}  // namespace relaydrive
