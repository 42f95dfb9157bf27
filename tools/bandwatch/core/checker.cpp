/*
 * Holds one station's band-check session: the values its window shows in view_, and the run state
 * shared by start and onNewData. load reads the station's section of the settings file and sets
 * the chart's trace range, and exit writes them back. start sets the step, sends the auxiliary
 * lines, checks and trial-evaluates the expression, then attaches the acquisition. While running_
 * is set, onNewData turns each newest block into chart counts. The checker registers itself as the
 * acquisition listener when built and removes itself when destroyed.
 */
#include "tools/bandwatch/core/checker.h"

#include <algorithm>
#include <cmath>

#include "common/expr/number_text.h"
#include "common/settings/ini.h"
#include "common/settings/profile.h"
#include "common/settings/values.h"

namespace bandwatch {
namespace {

// The kKeep text, or one that reads as no finite number, gives no value. Others are truncated and
// held within ±1e9.
std::optional<int> twips(const std::string& text) {
    if (text == text::kKeep) {
        return std::nullopt;
    }
    const double v = std::trunc(settings::toNumber(text));
    if (!std::isfinite(v)) {
        return std::nullopt;
    }
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

}  // namespace

// Sizes are raised to the minimums, then fixed margins are taken off: a width of 5000 gives a
// chart 3650 wide, if 5000 is at least kMinWidth.
Layout layoutFor(int width, int height) {
    Layout l;
    l.width = std::max(width, Layout::kMinWidth);
    l.height = std::max(height, Layout::kMinHeight);
    l.chartWidth = l.width - 1350;
    l.chartHeight = l.height - 1305;
    return l;
}

Checker::Checker(Ports ports, std::string station, std::string programDirectory,
                 std::string settingsDirectory)
    : ports_(std::move(ports)), station_(std::move(station)) {
    // A '/' is added only when the directory lacks one, so "dir" and "dir/" give the same path.
    const auto inside = [](std::string directory) {
        if (directory.empty() || directory.back() != '/') {
            directory += '/';
        }
        return directory + std::string(text::kAuxLineFile);
    };
    auxPath_ = inside(std::move(programDirectory));
    // With no settings directory, settingsAuxPath_ stays empty and every lookup uses the program
    // directory's file.
    if (!settingsDirectory.empty()) {
        settingsAuxPath_ = inside(std::move(settingsDirectory));
    }
    view_.title = station_;
    ports_.acquisition.setListener(this);
}

Checker::~Checker() {
    ports_.acquisition.setListener(nullptr);
}

void Checker::load() {
    const settings::Profile profile(text::kSettingsFile);
    const auto get = [&](std::string_view key, std::string_view fallback) {
        return profile.get(station_, key, fallback);
    };
    view_.title = station_;
    view_.expression = get(text::kMathExpression, "#0");
    view_.ceiling = get(text::kMax, "10");
    view_.bottom = get(text::kMin, "-10");
    view_.skip = get(text::kUnit, "0");
    view_.height = twips(get(text::kWindowHeight, text::kKeep));
    view_.width = twips(get(text::kWindowWidth, text::kKeep));
    view_.top = twips(get(text::kWindowTop, text::kKeep));
    view_.left = twips(get(text::kWindowLeft, text::kKeep));
    // The trace limits are truncated and held within ±1e9; text that is no finite number gives 0.
    const auto range = [](const std::string& t) {
        const double v = std::trunc(settings::toNumber(t));
        return static_cast<std::int32_t>(std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0);
    };
    ports_.chart.setTraceBottom(0, range(get(text::kChartMin, "-32768")));
    ports_.chart.setTraceTop(0, range(get(text::kChartMax, "32767")));
    (void)ports_.acquisition.attach();
    (void)ports_.acquisition.detach();
}

void Checker::exit() {
    settings::Batch batch;
    // A value the file cannot hold (a box text with a line break) is left
    // out, so that the other settings are still written.
    const auto put = [&](std::string_view key, std::string_view value) {
        if (settings::ini::writable(station_, key, value)) {
            batch.put(station_, key, value);
        }
    };
    put(text::kMathExpression, view_.expression);
    put(text::kMax, view_.ceiling);
    put(text::kMin, view_.bottom);
    put(text::kUnit, view_.skip);
    // An unknown size is stored as kKeep, which twips reads back as no value.
    put(text::kWindowHeight, view_.height ? settings::integerText(*view_.height) : text::kKeep);
    put(text::kWindowWidth, view_.width ? settings::integerText(*view_.width) : text::kKeep);
    // A position of zero or less, or none, is not put in the batch.
    if (view_.top && *view_.top > 0) {
        put(text::kWindowTop, settings::integerText(*view_.top));
    }
    if (view_.left && *view_.left > 0) {
        put(text::kWindowLeft, settings::integerText(*view_.left));
    }
    put(text::kChartMin, settings::integerText(ports_.chart.traceBottom(0)));
    put(text::kChartMax, settings::integerText(ports_.chart.traceTop(0)));
    (void)settings::Profile(text::kSettingsFile).put(batch);
}

// Note the argument order: height before width. Stopped, the time label shows the fixed text;
// running, it shows the span across the chart.
void Checker::resized(int height, int width) {
    view_.height = height;
    view_.width = width;
    if (!running_) {
        view_.maxTime = std::string(text::kMaxTime);
    } else {
        view_.maxTime = timeSpan();
    }
}

void Checker::moved(int top, int left) {
    view_.top = top;
    view_.left = left;
}

// Points across the chart times step over rate: 1000 points at rate 100 and step 2 give "20" plus
// kSec.
std::string Checker::timeSpan() const {
    const double points = static_cast<double>(ports_.chart.pointsAcross());
    return expr::generalText(points / rate_ * step_) + std::string(text::kSec);
}

std::string Checker::auxPath() const {
    // The settings folder's file wins only when it exists; otherwise the program folder's file is
    // used.
    if (!settingsAuxPath_.empty() && ports_.files.exists(settingsAuxPath_)) {
        return settingsAuxPath_;
    }
    return auxPath_;
}

AuxFile Checker::readAuxFile() {
    // The read is capped at kMaxBytes. A failed read gives the default AuxFile, whose valid is
    // false.
    const auto bytes = ports_.files.read(auxPath(), AuxLimits::kMaxBytes);
    if (!bytes) {
        return {};
    }
    return parseAuxLines(*bytes);
}

AuxDialog Checker::readAuxDialog() {
    AuxDialog dialog;
    dialog.label = std::string(text::kConfigFile) + auxPath();
    const AuxFile file = readAuxFile();
    // A file that is valid but has no lines is also shown as an error: one row with the error text
    // in the colour column.
    if (!file.valid || file.lines.empty()) {
        dialog.error = true;
        AuxLine row;
        row[0] = std::string(text::kErrorInConfigFile);
        dialog.rows.push_back(std::move(row));
        return dialog;
    }
    for (const AuxLine& line : file.lines) {
        AuxLine row = line;
        // Only the colour column is reformatted; the other four fields show as read.
        row[0] = colourCell(line[0]);
        dialog.rows.push_back(std::move(row));
    }
    return dialog;
}

bool Checker::editAuxFile() {
    // The settings folder's file is the user's to edit; the first edit makes
    // it from the example lines.
    std::string path = auxPath_;
    if (!settingsAuxPath_.empty()) {
        path = settingsAuxPath_;
        if (!ports_.files.exists(path) && !ports_.files.createNew(path, text::kAuxExample)) {
            ports_.dialogs.message(std::string(text::kCannotCreate) + path, station_,
                                   ui::Icon::Warning);
            return false;
        }
    }
    const launch::Outcome outcome =
        launch::openForEditing(ports_.launcher, ports_.environment, path);
    // The warning depends on the outcome's truth value, while the return comes from
    // outcome.started.
    if (!outcome) {
        ports_.dialogs.message(std::string(text::kCannotOpen) + outcome.reason, station_,
                               ui::Icon::Warning);
    }
    return outcome.started;
}

// Detaches and re-enables Start and aux lines; boxesEnabled is left as it was.
void Checker::refuse() {
    (void)ports_.acquisition.detach();
    view_.startEnabled = true;
    view_.auxLinesEnabled = true;
    view_.stopEnabled = false;
}

bool Checker::start() {
    auto& acquisition = ports_.acquisition;
    auto& chart = ports_.chart;
    // A Start while running only turns scroll mode off and reports success.
    if (running_) {
        chart.setScrollMode(false);
        return true;
    }
    // 1. Charting step and sweep mode.
    const double skip = std::floor(settings::toNumber(view_.skip));
    step_ = std::isfinite(skip) ? std::clamp(skip, 0.0, 1e9) + 1 : 1;
    chart.setStep(step_);
    chart.setScrollMode(false);
    // 2. The auxiliary lines, with the boxes' ceiling and bottom.
    view_.maxTime = std::string(text::kConfigFile) + auxPath();
    ceiling_ = settings::toNumber(view_.ceiling);
    bottom_ = settings::toNumber(view_.bottom);
    rate_ = acquisition.sampleRate().valueOr(0);
    // The aux command is sent before any check, so a start that is refused has still sent it. An
    // unknown sample rate counts as 0.
    chart.command(auxCommand(readAuxFile(), ceiling_, bottom_, rate_, step_));
    // 3. Reference check.
    const int n = acquisition.channelCount().valueOr(0);
    if (auto error = referenceError(view_.expression, n)) {
        ports_.dialogs.message(*error, station_, ui::Icon::Error);
        refuse();
        return false;
    }
    // 4. Trial evaluation on the newest scan.
    waveform_ = std::make_unique<Waveform>(ports_.evaluator, view_.expression, n);
    (void)acquisition.attach();
    // The trial needs exactly one newest scan, read between attach and detach; anything else fails
    // with the evaluation message.
    auto newest = acquisition.newestScansValues(1);
    (void)acquisition.detach();
    std::optional<double> trial;
    if (newest.ok() && newest->scans() == 1) {
        trial = waveform_->evaluate(*newest, 0, rate_);
    }
    if (!trial) {
        ports_.dialogs.message(text::kEvaluationFailed, station_, ui::Icon::Error);
        refuse();
        return false;
    }
    // 5. Equal ceiling and bottom refuse the run without a message.
    if (ceiling_ == bottom_ || !std::isfinite(ceiling_ - bottom_)) {
        refuse();
        return false;
    }
    // 6. Run.
    view_.boxesEnabled = false;
    view_.auxLinesEnabled = false;
    view_.stopEnabled = true;
    running_ = true;
    // lastCount_ restarts at 0 on each run and is handed to countBlock with every block.
    lastCount_ = 0;
    (void)acquisition.setDeliveryMode(1);
    (void)acquisition.attach();
    // The span uses the rate and step just set.
    view_.maxTime = timeSpan();
    return true;
}

void Checker::stop() {
    running_ = false;
    (void)ports_.acquisition.detach();
    view_.boxesEnabled = true;
    view_.startEnabled = true;
    view_.auxLinesEnabled = true;
    view_.stopEnabled = false;
}

// Clears running_ and writes the settings, then sets quit.
void Checker::onServerClosed() {
    running_ = false;
    // The session's settings are kept, as a window close keeps them.
    exit();
    view_.quit = true;
}

void Checker::onNewData() {
    if (!running_) {
        return;
    }
    // A failed read stops the run; an empty block changes nothing.
    auto read = ports_.acquisition.newestBlockValues();
    if (!read.ok()) {
        stop();
        return;
    }
    const acq::ValueBlock& block = *read;
    if (block.scans() == 0) {
        return;
    }
    // The sample rate is the same for every scan of a block.
    rate_ = ports_.acquisition.sampleRate().valueOr(rate_);
    acq::CountBlock counts;
    const std::optional<double> value =
        countBlock(*waveform_, block, rate_, ceiling_, bottom_, lastCount_, counts);
    // The reading shows the value or the error text; the counts are appended in both cases.
    view_.reading = value ? expr::generalText(*value) : std::string(text::kEvaluationError);
    ports_.chart.append(counts);
}

}  // namespace bandwatch
