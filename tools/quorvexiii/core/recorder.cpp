#include "tools/quorvexiii/core/recorder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/acquisition/engineering.h"
#include "common/expr/number_text.h"
#include "common/recording/display.h"
#include "common/recording/display_controls.h"
#include "common/recording/file_name.h"
#include "common/settings/ini.h"
#include "common/settings/profile.h"
#include "common/settings/values.h"

namespace quorvexiii {

namespace {

std::string numbered(std::string_view key, int index) {
    std::string k(key);
    k += std::to_string(index);
    return k;
}

}  // namespace

Recorder::Recorder(Ports ports, std::string station, std::string dataDirectory)
    : ports_(ports),
      station_(std::move(station)),
      dataDirectory_(std::move(dataDirectory)),
      session_(ports_.writer, view_, dataDirectory_, RecordingStyle{}),
      display_(ports_.chart, view_) {
    view_.title = station_;
    ports_.acquisition.setListener(this);
    session_.onEnded([this] { onRecordingEnded(); });
    ports_.chart.onRangeChanged([this] { onChartRangeChanged(); });
}

Recorder::~Recorder() {
    ports_.acquisition.setListener(nullptr);
    ports_.chart.onRangeChanged(nullptr);
}

double Recorder::integratorSum(int c) const {
    if (c < 0 || c >= kChannelTableSize) {
        return 0;
    }
    return integrators_[static_cast<std::size_t>(c)].sum();
}

int Recorder::channelCountOrZero() {
    const auto n = ports_.acquisition.channelCount();
    return n ? std::clamp(*n, 0, 256) : 0;
}

// --- Editor ----------------------------------------------------------------

void Recorder::setBox(Box box, std::string text) {
    switch (box) {
        case Box::Max:
            view_.editor.max = std::move(text);
            break;
        case Box::Min:
            view_.editor.min = std::move(text);
            break;
        case Box::Expression:
            view_.editor.expression = std::move(text);
            break;
        case Box::Unit:
            view_.editor.unit = std::move(text);
            break;
        case Box::Annotation:
            view_.editor.annotation = std::move(text);
            break;
    }
}

void Recorder::setBoxes(const EditorBoxes& boxes) {
    view_.editor = boxes;
}

void Recorder::showSlot(int k) {
    view_.editor = boxesFor(slots_[static_cast<std::size_t>(k)]);
}

void Recorder::setChartItFromMask(int trace) {
    chartItTrace_ = trace;
    const std::int32_t mask = ports_.chart.channelMask();
    view_.chartIt = trace >= 0 && trace < 32 && ((static_cast<std::uint32_t>(mask) >> trace) & 1U);
}

void Recorder::selectEntry(int index) {
    if (index < 0 || index >= static_cast<int>(view_.channelBox.size())) {
        return;
    }
    view_.channelBoxIndex = index;
    if (!running_) {
        slots_[static_cast<std::size_t>(selected_)] = slotFromBoxes(view_.editor);
        selected_ = index;
        showSlot(index);
        setChartItFromMask(na_ + index);
        return;
    }
    // During a run the entries are the output channels; the boxes only show.
    const OutputChannel& out = outputs_[static_cast<std::size_t>(index)];
    active_ = index;
    if (out.calculated) {
        showSlot(out.source);
    } else {
        view_.editor.max = expr::generalText(out.max);
        view_.editor.min = expr::generalText(out.min);
        view_.editor.expression =
            std::string(text::kPhysicalChannelPrefix) + std::to_string(out.physical);
        view_.editor.unit = out.unit;
        view_.editor.annotation = out.annotation;
    }
    view_.chartItEnabled = true;
    setChartItFromMask(active_);
    refreshLabels();
    ports_.chart.setActiveTrace(static_cast<std::int16_t>(active_));
    view_.swatch = ports_.chart.traceColour(static_cast<std::int16_t>(active_));
}

// --- Start -----------------------------------------------------------------

void Recorder::message(std::string_view text, bool errorIcon) {
    ports_.dialogs.message(std::string(text), station_,
                           errorIcon ? ui::Icon::Error : ui::Icon::None);
}

bool Recorder::refuse() {
    (void)ports_.acquisition.detach();
    view_.startEnabled = true;
    view_.stopEnabled = false;
    return false;
}

bool Recorder::start() {
    if (running_) {
        return false;
    }
    // 1. The boxes belong to the selected slot.
    slots_[static_cast<std::size_t>(selected_)] = slotFromBoxes(view_.editor);

    // 2. Attach and count the included acquired channels.
    (void)ports_.acquisition.attach();
    const int n = channelCountOrZero();
    na_ = 0;
    for (int c = 0; c < n; ++c) {
        na_ += included_[static_cast<std::size_t>(c)] ? 1 : 0;
    }
    for (auto& integrator : integrators_) {
        integrator.reset();
    }

    // 3. Ranges of every slot, enabled or not.
    nc_ = 0;
    for (int k = 0; k < kSlotCount; ++k) {
        const Slot& slot = slots_[static_cast<std::size_t>(k)];
        if (slot.max == slot.min) {
            message(text::kMinMaxSame, false);
            return refuse();
        }
        enabled_[static_cast<std::size_t>(k)] = isEnabled(slot);
        nc_ += enabled_[static_cast<std::size_t>(k)] ? 1 : 0;
    }
    // 4., 5. Channel counts.
    if (nc_ == 0) {
        message(text::kNoChannel, false);
        return refuse();
    }
    if (na_ + nc_ > kMaxOutputChannels) {
        std::string text(text::kTooManyPrefix);
        text += std::to_string(na_ + nc_ - kMaxOutputChannels);
        text += text::kTooManySuffix;
        message(text, false);
        return refuse();
    }
    // 6. The formulas.
    tables_.reset(n);
    if (!prepareFormulas()) {
        return refuse();
    }
    // 7. Running from here on.
    (void)ports_.acquisition.detach();
    view_.maxBoxEnabled = false;
    view_.expressionBoxEnabled = false;
    view_.minBoxEnabled = false;
    view_.unitBoxEnabled = false;
    view_.channelSelectEnabled = false;
    running_ = true;
    session_.setRunning(true);
    view_.startEnabled = false;
    view_.stopEnabled = true;
    view_.recordEnabled = true;
    view_.menuEnabled = false;
    // 8. The run.
    buildRun();
    return true;
}

bool Recorder::prepareFormulas() {
    bool failed = false;
    for (int k = 0; k < kSlotCount; ++k) {
        if (!enabled_[static_cast<std::size_t>(k)]) {
            continue;
        }
        const std::string& expression = slots_[static_cast<std::size_t>(k)].expression;
        if (!prepare(expression, tables_)) {
            std::string text(text::kNotFoundPrefix);
            text += std::to_string(k);
            text += ": ";
            text += expression;
            message(text, true);
            failed = true;
            continue;
        }
        if (failed) {
            continue;
        }
        // Trial evaluation on the newest scans; the value is not used.
        (void)ports_.acquisition.attach();
        // A failed read fails the trial as a failed evaluation does.
        auto newest = ports_.acquisition.newestScansValues(tables_.depth + 1);
        const acq::ValueBlock values = newest ? std::move(newest).value() : acq::ValueBlock{};
        const double rate = ports_.acquisition.sampleRate().valueOr(0);
        const auto trial = trialText(expression, tables_, values, rateText(rate));
        if (!trial || !ports_.evaluator.evaluate(*trial)) {
            message(text::kEvaluationFailed, true);
            return false;
        }
    }
    return !failed;
}

void Recorder::buildRun() {
    auto& acquisition = ports_.acquisition;
    const int n = tables_.channels;
    (void)acquisition.detach();

    view_.frameCaption = std::string(text::kAllChannels);
    includedChannels_.clear();
    enabledSlots_.clear();
    scalings_.clear();
    for (int c = 0; c < n; ++c) {
        if (included_[static_cast<std::size_t>(c)]) {
            includedChannels_.push_back(c);
        }
    }
    for (int k = 0; k < kSlotCount; ++k) {
        if (enabled_[static_cast<std::size_t>(k)]) {
            const Slot& slot = slots_[static_cast<std::size_t>(k)];
            enabledSlots_.push_back(k);
            scalings_.push_back(scalingFor(slot.max, slot.min));
        }
    }
    history_.reset(n, tables_.depth);

    (void)acquisition.setDeliveryMode(0);
    (void)acquisition.attach();
    rate_ = acquisition.sampleRate().valueOr(0);
    outputs_.clear();
    for (int c : includedChannels_) {
        OutputChannel out;
        out.source = c;
        const double slope = acquisition.slope(c).valueOr(0);
        const double intercept = acquisition.intercept(c).valueOr(0);
        out.max = acq::rangeHigh(slope, intercept);
        out.min = acq::rangeLow(slope, intercept);
        out.unit = acquisition.unitName(c).valueOr("");
        out.physical = acquisition.physicalChannel(c).valueOr(0);
        out.annotation = std::string(text::kAnnotationPrefix) + std::to_string(out.physical);
        out.places = displayPlaces(out.max, out.min);
        outputs_.push_back(std::move(out));
    }
    for (int k : enabledSlots_) {
        const Slot& slot = slots_[static_cast<std::size_t>(k)];
        OutputChannel out;
        out.calculated = true;
        out.source = k;
        out.max = slot.max;
        out.min = slot.min;
        out.unit = slot.unit;
        out.annotation = slot.annotation;
        out.places = displayPlaces(out.max, out.min);
        outputs_.push_back(std::move(out));
    }
    (void)acquisition.detach();

    // The formulas, compiled once for the run.
    formulas_.emplace(ports_.evaluator, compileOptions(tables_));
    for (int k : enabledSlots_) {
        formulas_->add(slots_[static_cast<std::size_t>(k)].expression);
    }
    scanInput_ = cycleInput(tables_);
    scanInput_.sampleRate = rate_;
    scanInput_.sums = sums_;
    sums_.fill(0.0);
    integratedChannels_.clear();
    wanted_.assign(static_cast<std::size_t>(n), 0);
    for (int c = 0; c < n; ++c) {
        wanted_[static_cast<std::size_t>(c)] = tables_.referenced[static_cast<std::size_t>(c)];
        if (tables_.integrated[static_cast<std::size_t>(c)]) {
            integratedChannels_.push_back(c);
        }
    }
    slopes_.assign(static_cast<std::size_t>(n), 0.0);
    intercepts_.assign(static_cast<std::size_t>(n), 0.0);

    (void)acquisition.setDeliveryMode(1);
    (void)acquisition.attach();

    // The window during the run.
    view_.frameCaption = std::string(text::kActiveChannel);
    view_.displayFrameVisible = true;
    view_.maxLabelEnabled = true;
    view_.readingLabelEnabled = true;
    view_.minLabelEnabled = true;
    view_.spreadEnabled = true;
    view_.reading.reset();
    view_.readingText.clear();
    view_.channelBox.clear();
    for (int c : includedChannels_) {
        view_.channelBox.push_back(std::string(text::kAcquiredPrefix) + std::to_string(c));
    }
    for (int k : enabledSlots_) {
        view_.channelBox.push_back(slotEntry(k));
    }
    active_ = na_;
    view_.channelBoxIndex = active_;
    showSlot(enabledSlots_.front());
    setChartItFromMask(active_);
    refreshLabels();
    ports_.chart.setActiveTrace(static_cast<std::int16_t>(active_));
    view_.swatch = ports_.chart.traceColour(static_cast<std::int16_t>(active_));
}

// --- Stop ------------------------------------------------------------------

void Recorder::stop() {
    if (running_) {
        stopRun();
    }
}

void Recorder::stopRun() {
    // 1.
    view_.swatch.reset();
    // 2. No file stays open past the run; a pause ends with it.
    session_.setRunning(false);
    session_.end();
    // Record disabled the annotation box; the next run starts without a file.
    view_.annotationBoxEnabled = true;
    // 3.
    view_.displayFrameVisible = false;
    (void)ports_.acquisition.detach();
    running_ = false;
    // 4.
    view_.maxBoxEnabled = true;
    view_.expressionBoxEnabled = true;
    view_.minBoxEnabled = true;
    view_.unitBoxEnabled = true;
    view_.channelSelectEnabled = true;
    view_.frameCaption = std::string(text::kConfigChannels);
    view_.startEnabled = true;
    view_.stopEnabled = false;
    view_.recordEnabled = false;
    view_.closeEnabled = false;
    view_.pauseEnabled = false;
    view_.spreadEnabled = false;
    view_.menuEnabled = true;
    view_.maxLabelEnabled = false;
    view_.readingLabelEnabled = false;
    view_.minLabelEnabled = false;
    // 5.
    view_.channelBox.clear();
    for (int k = 0; k < kSlotCount; ++k) {
        view_.channelBox.push_back(slotEntry(k));
    }
    view_.channelBoxIndex = 0;
    selected_ = 0;
    showSlot(0);
    active_ = na_;
    ports_.chart.setActiveTrace(static_cast<std::int16_t>(na_));
    setChartItFromMask(na_);
}

void Recorder::onDataOverrun() {
    if (!running_) {
        return;
    }
    stopRun();
    message(text::kTooSlow, false);
}

void Recorder::onAcquisitionStopped() {
    stop();
}

void Recorder::onServerClosed() {
    // The window ends at once; a run ends first so that an open data file is
    // closed and nothing recorded is lost.
    stop();
    view_.quit = true;
}

// --- The block pipeline ----------------------------------------------------

void Recorder::onNewData() {
    if (!running_) {
        return;
    }
    auto& acquisition = ports_.acquisition;
    auto read = acquisition.newestBlockCounts();
    if (!read) {
        stopRun();
        return;
    }
    const acq::CountBlock& counts = *read;
    const int n = tables_.channels;
    const int scans = counts.scans();
    if (scans == 0) {
        return;  // nothing new
    }
    if (counts.channels() != n) {
        // A block laid out for another scan list cannot be read channel by
        // channel: treated as a failed read.
        stopRun();
        return;
    }
    for (int c = 0; c < n; ++c) {
        if (!wanted_[static_cast<std::size_t>(c)]) {
            continue;
        }
        const auto slope = acquisition.slope(c);
        const auto intercept = acquisition.intercept(c);
        if (!slope || !intercept) {
            // Without its scale no value of the block is known: as a failed read.
            stopRun();
            return;
        }
        slopes_[static_cast<std::size_t>(c)] = *slope;
        intercepts_[static_cast<std::size_t>(c)] = *intercept;
    }
    history_.load(counts, wanted_, slopes_, intercepts_);
    const int depth = tables_.depth;
    scanInput_.newest = &history_.values();

    output_.resize(na_ + nc_, scans);
    for (int s = 0; s < scans; ++s) {
        for (int c : integratedChannels_) {
            integrators_[static_cast<std::size_t>(c)].add(history_.at(c, depth + s));
        }
        int j = 0;
        for (int c : includedChannels_) {
            output_.at(j++, s) = counts.at(c, s);
        }
        // Each value the formulas use, read once for this scan.
        for (int c : integratedChannels_) {
            sums_[static_cast<std::size_t>(c)] = integrators_[static_cast<std::size_t>(c)].sum();
        }
        scanInput_.currentRow = depth + s;
        formulas_->load(scanInput_);
        for (int f = 0; f < nc_; ++f) {
            const auto value = formulas_->evaluate(f);
            if (!value) {
                // A formula that passed the trial at Start can still fail on
                // the values of a run (a division by a channel that reads 0,
                // a square root of a negative value): the run ends as Stop
                // ends it and the user is told, instead of charting or
                // recording counts that stand for no value.
                stopRun();
                message(text::kEvaluationFailed, true);
                return;
            }
            output_.at(j++, s) = toCount(*value, scalings_[static_cast<std::size_t>(f)]);
        }
    }
    const int last = scans - 1;
    if (active_ >= 0 && active_ < static_cast<int>(outputs_.size())) {
        const OutputChannel& a = outputs_[static_cast<std::size_t>(active_)];
        view_.reading = countValue(output_.at(active_, last), a.max, a.min);
        view_.readingText = patternText(*view_.reading, a.places) + a.unit;
    }
    ports_.chart.append(output_);
    session_.append(output_);
}

// --- Settings --------------------------------------------------------------

void Recorder::load() {
    readSettings();
    view_.channelBox.clear();
    for (int k = 0; k < kSlotCount; ++k) {
        view_.channelBox.push_back(slotEntry(k));
    }
    view_.channelBoxIndex = 0;
    selected_ = 0;
    showSlot(0);
    applyChartSettings();
    active_ = na_;
    setChartItFromMask(na_ + selected_);
}

void Recorder::exit() {
    if (running_) {
        // Recording: as the Close button, the file ends and the next name is
        // kept. Paused: the name stays, the file is closed.
        session_.exit();
        view_.annotationBoxEnabled = true;
        (void)ports_.acquisition.detach();
        running_ = false;
        session_.setRunning(false);
    }
    writeSettings();
}

void Recorder::readSettings() {
    const settings::Profile profile(text::kSettingsFile);
    const auto get = [&](const std::string& key, std::string_view fallback) {
        return profile.get(station_, key, fallback);
    };
    (void)get(std::string(text::kMaxCalChn), "4");  // the slot count is always 16
    for (int k = 0; k < kSlotCount; ++k) {
        Slot& slot = slots_[static_cast<std::size_t>(k)];
        const Slot fallback = defaultSlot(k);
        slot.expression = get(numbered(text::kMathExpression, k), fallback.expression);
        slot.max = settings::toNumber(get(numbered(text::kMax, k), "10"));
        slot.min = settings::toNumber(get(numbered(text::kMin, k), "-10"));
        slot.unit = get(numbered(text::kUnit, k), fallback.unit);
        slot.annotation = get(numbered(text::kAnnotation, k), fallback.annotation);
    }
    included_.fill(false);
    const int n = channelCountOrZero();
    na_ = 0;
    for (int c = 0; c < n; ++c) {
        included_[static_cast<std::size_t>(c)] =
            settings::toBool(get(numbered(text::kIncludeLbxChannel, c), "False"));
        na_ += included_[static_cast<std::size_t>(c)] ? 1 : 0;
    }
    const std::string file = get(std::string(text::kLogFile), text::kDefaultLogFile);
    const std::string directory = get(std::string(text::kLogFileDir), dataDirectory_);
    view_.fileBox = directory + file;
    display_.read(get);
}

void Recorder::applyChartSettings() {
    display_.apply();
    view_.swatch.reset();
}

void Recorder::writeSettings() {
    // Every key goes into one batch, so closing costs one durable replacement
    // of the file. A key that already reads back as its value keeps its line
    // as it stands. A value the store cannot hold (a line break typed into a
    // box) is left out rather than losing every other key with it; a failed
    // write is ignored.
    settings::Batch batch;
    const auto put = [&](const std::string& key, std::string_view value) {
        if (settings::ini::writable(station_, key, value)) {
            batch.putIfChanged(station_, key, value);
        }
    };
    put(std::string(text::kMaxCalChn), "16");
    for (int k = 0; k < kSlotCount; ++k) {
        const Slot& slot = slots_[static_cast<std::size_t>(k)];
        put(numbered(text::kMathExpression, k), slot.expression);
        put(numbered(text::kMax, k), expr::generalText(slot.max));
        put(numbered(text::kMin, k), expr::generalText(slot.min));
        put(numbered(text::kUnit, k), slot.unit);
        put(numbered(text::kAnnotation, k), slot.annotation);
    }
    const int n = channelCountOrZero();
    for (int c = 0; c < n; ++c) {
        put(numbered(text::kIncludeLbxChannel, c),
            settings::boolText(included_[static_cast<std::size_t>(c)]));
    }
    if (view_.fileBox != text::kFileAccessError) {
        const SplitName name = splitName(view_.fileBox);
        put(std::string(text::kLogFile), name.file);
        put(std::string(text::kLogFileDir), name.directory);
    }
    display_.write(put);
    (void)settings::Profile(text::kSettingsFile).put(batch);
}

}  // namespace quorvexiii

namespace quorvexiii {

// --- Recording -------------------------------------------------------------

void Recorder::setFileBox(std::string text) {
    session_.setFileBox(std::move(text));
}

void Recorder::setComment(std::string text) {
    session_.setComment(std::move(text));
}

void Recorder::record() {
    if (!running_ || session_.state() != RecordState::Off) {
        return;
    }
    std::vector<FileChannel> channels;
    channels.reserve(outputs_.size());
    for (const OutputChannel& out : outputs_) {
        FileChannel channel{out.max, out.min, out.unit, out.annotation};
        if (out.calculated) {
            // The engineering values of +32768 and -32768 on the slot's scale.
            const double half = (out.max - out.min) / 65536.0;
            const double mid = (out.max + out.min) / 2.0;
            channel.max = half * 32768.0 + mid;
            channel.min = half * -32768.0 + mid;
        }
        channels.push_back(std::move(channel));
    }
    if (view_.fileBox != text::kFileAccessError) {
        view_.annotationBoxEnabled = false;
    }
    if (!session_.record(ports_.acquisition.sampleRate().valueOr(rate_), channels)) {
        view_.annotationBoxEnabled = true;
    }
}

void Recorder::pause() {
    session_.pause();
}

void Recorder::closeFile() {
    if (session_.close()) {
        view_.annotationBoxEnabled = true;
    }
}

void Recorder::onRecordingEnded() {
    view_.annotationBoxEnabled = true;
}

// --- Display controls ------------------------------------------------------

void Recorder::refreshLabels() {
    if (!running_ || active_ < 0 || active_ >= static_cast<int>(outputs_.size())) {
        return;
    }
    const OutputChannel& a = outputs_[static_cast<std::size_t>(active_)];
    const auto trace = static_cast<std::int16_t>(active_);
    const std::int32_t top = ports_.chart.traceTop(trace);
    const std::int32_t bottom = ports_.chart.traceBottom(trace);
    const RangeLabels labels =
        view_.perDivision
            ? perDivisionLabels(a.max, a.min, top, bottom, a.places, a.unit, rate_, chartHeight_)
            : rangeLabels(a.max, a.min, top, bottom, a.places, a.unit);
    view_.maxLabel = labels.max;
    view_.minLabel = labels.min;
}

void Recorder::setChartIt(bool on) {
    const int trace = running_ ? active_ : chartItTrace_;
    if (trace < 0 || trace >= 32) {
        return;
    }
    const std::uint32_t bit = 1U << trace;
    auto mask = static_cast<std::uint32_t>(ports_.chart.channelMask());
    mask = on ? (mask | bit) : (mask & ~bit);
    ports_.chart.setChannelMask(static_cast<std::int32_t>(mask));
    view_.chartIt = on;
}

void Recorder::setScroll(bool on) {
    display_.setScroll(on);
}

void Recorder::setEraseBar(bool on) {
    display_.setEraseBar(on);
}

void Recorder::setMarkActiveChannel(bool on) {
    display_.setMarkActiveChannel(on);
}

void Recorder::setStepText(std::string text) {
    display_.setStepText(std::move(text));
}

void Recorder::copyToClipboard() {
    display_.copyToClipboard();
}

void Recorder::spreadTraces() {
    if (!running_) {
        return;
    }
    display_.spread(static_cast<int>(outputs_.size()));
    refreshLabels();
}

void Recorder::fullScale() {
    display_.fullScale(active_);
    refreshLabels();
}

void Recorder::toggleLabelMode() {
    display_.toggleLabelMode();
    refreshLabels();
}

void Recorder::setChartHeight(int pixels) {
    chartHeight_ = pixels;
    if (view_.perDivision) {
        refreshLabels();
    }
}

// --- Channel selection -----------------------------------------------------

ChannelSelection Recorder::openChannelSelection() {
    return ChannelSelection(ports_.acquisition, included_);
}

void Recorder::applyChannelSelection(const std::array<bool, 256>& flags) {
    if (running_) {
        return;
    }
    included_ = flags;
    // The next run's calculated channels follow the included ones.
    const int n = channelCountOrZero();
    na_ = 0;
    for (int c = 0; c < n; ++c) {
        na_ += included_[static_cast<std::size_t>(c)] ? 1 : 0;
    }
    active_ = na_;
    setChartItFromMask(na_ + selected_);
}

}  // namespace quorvexiii
