#include "tools/vigil/core/monitor.h"

#include <algorithm>

#include "common/acquisition/device_model.h"
#include "common/alarms/condition_settings.h"
#include "common/expr/tokens.h"
#include "common/settings/profile.h"
#include "common/settings/values.h"

namespace vigil {

namespace {

// The device models this tool adapts to, by code: M1 to M4 have no digital
// outputs at all for it; M10 to M12 have D0 and D1 as inputs.
bool withoutDigitalOutputs(std::optional<int> code) {
    return code && *code >= 1 && *code <= 4;
}
bool withD0D1AsInputs(std::optional<int> code) {
    return code && *code >= 10 && *code <= 12;
}

std::string labelOf(int i) {
    if (i == 0) {
        return std::string(text::kRowLabel0);
    }
    return "D" + std::to_string(i) + std::string(text::kRowLabelTail);
}

// The unit-label rule of loading: no unit for "ANY", "ALL", "NONE" (any
// case), a text starting with "S" or a negative value; any other text, one
// starting with another "N" included, names the channel of its value.
bool noUnitAtLoad(std::string_view channel) {
    for (const std::string_view word : {"ANY", "ALL", "NONE"}) {
        if (settings::equalsIgnoringCase(channel, word)) {
            return true;
        }
    }
    return !channel.empty() && (channel.front() == 'S' || channel.front() == 's');
}

}  // namespace

Monitor::Monitor(Ports ports, std::string station)
    : WatchedTool(ports.clock), ports_(ports), station_(std::move(station)) {
    view_.title = station_;
    for (int i = 0; i < kRowCount; ++i) {
        row(i).label = labelOf(i);
        row(i).rule.channel = std::string(alarms::kDefaultChannel);
        row(i).followCondition();
    }
    ports_.acquisition.setListener(this);
}

Monitor::~Monitor() {
    ports_.cycleTimer.stop();
    ports_.acquisition.setListener(nullptr);
}

RowView* Monitor::rowAt(int i) {
    return i >= 0 && i < kRowCount ? &row(i) : nullptr;
}

int Monitor::channelCount() {
    const auto n = ports_.acquisition.channelCount();
    return n ? std::clamp(*n, 0, expr::kMaxChannel) : 0;
}

std::string Monitor::unitOf(int channel) {
    return ports_.acquisition.unitName(channel).valueOr(std::string());
}

// --- Load and exit ---------------------------------------------------------

void Monitor::load() {
    readSettings();
    // Delivery runs from here until the program ends.
    (void)ports_.acquisition.attach();
    const auto device = ports_.acquisition.deviceString();
    outputs_.setLayout(device ? acq::outputLayout(*device) : acq::OutputLayout::Byte);
    if (!adaptToDevice()) {
        return;
    }
    setUnitsAtLoad();
}

void Monitor::readSettings() {
    const settings::Profile profile(text::kSettingsFile);
    for (int i = 0; i < kRowCount; ++i) {
        RowView& r = row(i);
        alarms::readConditionRow(profile, station_, i, {r.rule, r.mode});
        r.followCondition();
        r.indicator.paint(alarms::kNeutral);
    }
}

bool Monitor::adaptToDevice() {
    const auto number = ports_.acquisition.modelNumber();
    model_ = number ? acq::modelCode(*number) : std::nullopt;
    if (withoutDigitalOutputs(model_)) {
        ports_.dialogs.message(text::kNoDigitalOutputs, text::kMessageTitle, ui::Icon::None);
        settingsDone_ = true;  // this exit writes nothing
        view_.quit = true;
        return false;
    }
    if (withD0D1AsInputs(model_)) {
        // Hidden, yet still prepared at Start and run in every tick.
        row(0).visible = false;
        row(1).visible = false;
        messageLine_.setDeviceMessage(std::string(text::kInputsD0D1));
        // Written straight to the device: the image does not change.
        const bool written = ports_.acquisition.writeDigitalOutputs(acq::kInputsD0D1Value).ok();
        note(written ? acq::WriteOutcome::Written : acq::WriteOutcome::Failed,
             acq::kInputsD0D1Value);
    }
    return true;
}

void Monitor::setUnitsAtLoad() {
    const int n = channelCount();
    for (RowView& r : view_.rows) {
        const double number = settings::toNumber(r.rule.channel);
        r.unit = noUnitAtLoad(r.rule.channel)
                     ? std::string()
                     : alarms::unitOfNumber(number, n, [this](int c) { return unitOf(c); });
    }
}

void Monitor::setUnits() {
    const int n = channelCount();
    for (RowView& r : view_.rows) {
        r.unit = alarms::unitLabel(r.rule.channel, n, [this](int c) { return unitOf(c); });
    }
}

void Monitor::exit() {
    ports_.cycleTimer.stop();
    running_ = false;
    watch_.end();
    if (!settingsDone_) {
        settingsDone_ = true;
        writeSettings();
    }
}

void Monitor::writeSettings() {
    settings::Batch batch;
    for (int i = 0; i < kRowCount; ++i) {
        alarms::putConditionRow(batch, station_, i, row(i).rule, row(i).mode);
    }
    // A write that fails changes nothing and is not reported.
    (void)settings::Profile(text::kSettingsFile).put(batch);
}

// --- Editing -------------------------------------------------------------------

void Monitor::edit(int i, Field field, std::string text) {
    RowView* r = rowAt(i);
    if (r == nullptr) {
        return;
    }
    switch (field) {
        case Field::Channel:
            r->rule.channel = std::move(text);
            setUnits();
            for (RowView& each : view_.rows) {
                (void)alarms::refreshAfterChannelEdit(each.rule, each.indicator);
            }
            break;
        case Field::Condition:
            r->rule.condition = std::move(text);
            r->followCondition();
            break;
        case Field::First:
            r->rule.first = std::move(text);
            break;
        case Field::Second:
            r->rule.second = std::move(text);
            break;
        case Field::Mode:
            r->mode = std::move(text);
            break;
    }
}

// --- Start and Stop ----------------------------------------------------------

void Monitor::startStop() {
    if (running_) {
        stop();
    } else {
        start();
    }
}

void Monitor::start() {
    if (running_ || view_.quit) {
        return;
    }
    outputs_.forceNextWrite();
    running_ = true;
    watch_.begin(ports_.acquisition);
    noteWatch();
    ports_.cycleTimer.start(kCyclePeriod, [this] { tick(); });
    view_.startCaption = std::string(text::kStop);
    for (RowView& r : view_.rows) {
        alarms::prepareConditionRow(r.rule, r.indicator);
    }
    setUnits();
}

void Monitor::stop() {
    if (!running_ && !watch_.halted()) {
        return;
    }
    pause();
    ports_.cycleTimer.stop();
    watch_.end();
    noteWatch();
}

void Monitor::pause() {
    outputs_.forceNextWrite();
    for (RowView& r : view_.rows) {
        r.indicator.paint(alarms::kNeutral);
    }
    running_ = false;
    view_.startCaption = std::string(text::kStart);
}

void Monitor::noteWatch() {
    view_.watchLine = watch_.line();
}

// --- The monitoring cycle ----------------------------------------------------

void Monitor::note(acq::WriteOutcome outcome, std::optional<std::int16_t> direct) {
    if (outcome == acq::WriteOutcome::Written) {
        word_ = direct ? *direct : outputs_.lastWritten(outputs_.layout());
        view_.outputWord = alarms::outputWordText(word_);
    }
    messageLine_.note(outcome);
    view_.messageLine = messageLine_.text();
    view_.messageLineVisible = messageLine_.visible();
}

void Monitor::tick() {
    if (!tickGoesOn(running_, ports_.acquisition)) {
        return;
    }
    const auto read = ports_.acquisition.newestScansValues(1);
    if (read && read->scans() == 1) {
        runRows(read->scan(0));
        // The first tick of a run writes the whole image, whether or not a
        // row changed: the device may hold another tool's word.
        if (outputs_.forcePending()) {
            note(outputs_.flush(ports_.acquisition));
        }
    } else {
        halt(acq::Halt::ReadFailed);
    }
}

void Monitor::runRows(std::span<const double> scan) {
    // Row i drives output Di; each change is written at once.
    int output = 0;
    for (RowView& r : view_.rows) {
        const alarms::RowMode mode = alarms::parseSetOrReset(r.mode);
        if (const auto on = alarms::runConditionRow(r.rule, mode, false, scan, r.indicator)) {
            note(outputs_.request(output, *on, ports_.acquisition));
        }
        ++output;
    }
}

void Monitor::onServerClosed() {
    // The rules edited in this session are kept, as at a close.
    exit();
    view_.quit = true;
}

}  // namespace vigil
