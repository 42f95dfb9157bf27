/*
 * Runs the calculated-channel recorder on top of ChannelRecorder, with each slot holding a
 * formula, range, unit and annotation; the editor methods move text between those slots and the
 * view's boxes. start() stores the editor and checks every slot's range. It then counts the
 * enabled slots, prepares each enabled formula into tables_, tries it on the newest scans, and
 * hands the enabled slots to beginRun with prepareRun as the callback. prepareRun compiles the
 * formulas once. onNewData then converts each block through history_, advances the same-sign sums,
 * evaluates each formula per scan and publishes acquired counts followed by formula counts.
 */
#include "tools/quorvexiii/core/recorder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/expr/number_text.h"
#include "common/recording/scan_expressions.h"
#include "common/settings/values.h"
#include "tools/quorvexiii/core/texts.h"

namespace quorvexiii {

namespace {

// The shell style passed to ChannelRecorder: this recorder's settings file, the shared default
// data-log file and an empty message title.
constexpr ShellStyle kStyle{.recording = RecordingStyle{},
                            .settingsFile = text::kSettingsFile,
                            .defaultLogFile = recording::kDefaultDataLogFile,
                            .messageTitle = {}};

}  // namespace

// The acquisition, chart, writer and dialogs ports go to the base; the evaluator is kept here for
// the trial at Start and for the compiled formulas.
Recorder::Recorder(Ports ports, std::string station, std::string dataDirectory)
    : ChannelRecorder({ports.acquisition, ports.chart, ports.writer, ports.dialogs},
                      std::move(station), std::move(dataDirectory), kStyle, view_),
      evaluator_(ports.evaluator) {}

double Recorder::integratorSum(int c) const {
    // An index outside the channel tables reads 0 instead of failing.
    if (c < 0 || c >= kChannelTableSize) {
        return 0;
    }
    return integrators_[static_cast<std::size_t>(c)].sum();
}

// --- Editor ----------------------------------------------------------------

std::string* Recorder::editorText(EditorBox box) {
    EditorBoxes& e = view_.editor;
    // The box value is used as an index, so this array must keep the order of the EditorBox
    // values.
    std::array<std::string*, 5> boxes{&e.max, &e.min, &e.expression, &e.unit, &e.annotation};
    return boxes[static_cast<std::size_t>(box)];
}

void Recorder::setBoxes(const EditorBoxes& boxes) {
    view_.editor = boxes;
}

void Recorder::storeEditor() {
    // The selected channel's number indexes the slot; start() calls this first so that text typed
    // but not yet stored still counts.
    slots_[static_cast<std::size_t>(selectedChannel())] = slotFromBoxes(view_.editor);
}

void Recorder::showConfigured(int k) {
    view_.editor = boxesFor(slots_[static_cast<std::size_t>(k)]);
}

void Recorder::showAcquired(const OutputChannel& out) {
    view_.editor.max = expr::generalText(out.max);
    view_.editor.min = expr::generalText(out.min);
    // An acquired channel shows its physical number behind the physical-channel prefix in the
    // expression box, where a slot would show its formula.
    view_.editor.expression =
        std::string(recording::kPhysicalChannelPrefix) + std::to_string(out.physical);
    view_.editor.unit = out.unit;
    view_.editor.annotation = out.annotation;
}

void Recorder::setEditorEnabled(bool on) {
    view_.maxBoxEnabled = on;
    view_.expressionBoxEnabled = on;
    view_.minBoxEnabled = on;
    view_.unitBoxEnabled = on;
}

// --- Start -----------------------------------------------------------------

bool Recorder::start() {
    // A Start while running returns false and changes nothing.
    if (running_) {
        return false;
    }
    // 1. The boxes belong to the selected slot.
    storeEditor();

    // 2. Attach and count the included acquired channels.
    const int n = countIncluded();
    // Each same-sign sum restarts at 0 in the positive state on every Start.
    for (auto& integrator : integrators_) {
        integrator.reset();
    }

    // 3. Ranges of every slot, enabled or not.
    nc_ = 0;
    for (int k = 0; k < kSlotCount; ++k) {
        const Slot& slot = slots_[static_cast<std::size_t>(k)];
        // Every slot is checked, enabled or not, and one range of zero width refuses the whole
        // run.
        if (slot.max == slot.min) {
            message(recording::kMinMaxSame);
            return refuse();
        }
        enabled_[static_cast<std::size_t>(k)] = isEnabled(slot);
        nc_ += enabled_[static_cast<std::size_t>(k)] ? 1 : 0;
    }
    // 4., 5. Channel counts.
    if (nc_ == 0) {
        message(text::kNoChannel);
        return refuse();
    }
    if (!checkChannelTotal(nc_)) {
        return false;
    }
    // 6. The formulas.
    tables_.reset(n);
    if (!prepareFormulas()) {
        return refuse();
    }
    // 7., 8. Running from here on.
    enabledSlots_.clear();
    scalings_.clear();
    std::vector<OutputChannel> own;
    // enabledSlots_, scalings_ and own are filled in the same slot order, so formula f, its
    // scaling and its output channel share one index.
    for (int k = 0; k < kSlotCount; ++k) {
        if (enabled_[static_cast<std::size_t>(k)]) {
            const Slot& slot = slots_[static_cast<std::size_t>(k)];
            enabledSlots_.push_back(k);
            scalings_.push_back(scalingFor(slot.max, slot.min));
            // The display pattern's places come from the shell.
            own.push_back(
                OutputChannel{true, k, 0, slot.max, slot.min, slot.unit, slot.annotation, 0});
        }
    }
    beginRun(std::move(own), [this] { prepareRun(); });
    return true;
}

// prepare runs for every enabled formula so that each bad one gets its own message. Once any
// fails, no trial runs and false comes back after the loop. A failed trial returns at once,
// leaving later formulas unchecked.
bool Recorder::prepareFormulas() {
    bool failed = false;
    for (int k = 0; k < kSlotCount; ++k) {
        if (!enabled_[static_cast<std::size_t>(k)]) {
            continue;
        }
        const std::string& expression = slots_[static_cast<std::size_t>(k)].expression;
        if (!prepare(expression, tables_)) {
            std::string text(recording::kNotFoundPrefix);
            text += std::to_string(k);
            text += ": ";
            text += expression;
            message(text, ui::Icon::Error);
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
        // A missing sample rate is written into the trial text as 0.
        const double rate = ports_.acquisition.sampleRate().valueOr(0);
        const auto trial = trialText(expression, tables_, values, rateText(rate));
        if (!trial || !evaluator_.evaluate(*trial)) {
            message(recording::kEvaluationFailed, ui::Icon::Error);
            return false;
        }
    }
    return !failed;
}

// Called back by beginRun after start() has filled tables_; sizes everything onNewData reads.
void Recorder::prepareRun() {
    const int n = tables_.channels;
    history_.reset(n, tables_.depth);
    // The formulas, compiled once for the run.
    formulas_.emplace(evaluator_, compileOptions(tables_));
    for (int k : enabledSlots_) {
        formulas_->add(slots_[static_cast<std::size_t>(k)].expression);
    }
    scanInput_ = cycleInput(tables_);
    scanInput_.sampleRate = rate_;
    scanInput_.sums = sums_;
    // The sums start at 0 for the run; onNewData refreshes the integrated channels' entries before
    // each scan's formulas load.
    sums_.fill(0.0);
    integratedChannels_.clear();
    wanted_.assign(static_cast<std::size_t>(n), 0);
    for (int c = 0; c < n; ++c) {
        // history_.load converts only the channels marked here, so unreferenced channels read 0.
        wanted_[static_cast<std::size_t>(c)] = tables_.referenced[static_cast<std::size_t>(c)];
        if (tables_.integrated[static_cast<std::size_t>(c)]) {
            integratedChannels_.push_back(c);
        }
    }
    slopes_.assign(static_cast<std::size_t>(n), 0.0);
    intercepts_.assign(static_cast<std::size_t>(n), 0.0);
}

// --- The block pipeline ----------------------------------------------------

void Recorder::onNewData() {
    const int n = tables_.channels;
    const acq::CountBlock* block = readBlock(n);
    // Without a block or its scales the call does nothing; no output is published.
    if (!block || !readScales(wanted_, slopes_, intercepts_)) {
        return;
    }
    const acq::CountBlock& counts = *block;
    const int scans = counts.scans();
    history_.load(counts, wanted_, slopes_, intercepts_);
    const int depth = tables_.depth;
    scanInput_.newest = &history_.values();

    // Each scan's column holds the na_ included acquired channels first, as raw counts, then the
    // nc_ formula results converted to counts.
    output_.resize(na_ + nc_, scans);
    for (int s = 0; s < scans; ++s) {
        // Sums advance before the formulas of the same scan, so an "#intg" token already includes
        // the current sample.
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
        // Position depth + s in history_ is scan s of this block; the look-back tokens read the
        // positions before it.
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
                message(recording::kEvaluationFailed, ui::Icon::Error);
                return;
            }
            // j continues after the acquired channels, and scalings_[f] is the scale of the f-th
            // enabled slot.
            output_.at(j++, s) = toCount(*value, scalings_[static_cast<std::size_t>(f)]);
        }
    }
    publish(output_);
}

// --- Settings and recording ------------------------------------------------

void Recorder::readChannelKeys(const settings::Profile& /*profile*/, const SettingGet& get) {
    (void)get(std::string(recording::kMaxCalChnKey), "4");  // the slot count is always 16
    // A missing max or min reads as 10 or -10; a missing formula, unit or annotation takes that
    // slot's entry from defaultSlot.
    for (int k = 0; k < kSlotCount; ++k) {
        Slot& slot = slots_[static_cast<std::size_t>(k)];
        const Slot fallback = defaultSlot(k);
        slot.expression = get(numberedKey(recording::kMathExpressionKey, k), fallback.expression);
        slot.max = settings::toNumber(get(numberedKey(recording::kMaxKey, k), "10"));
        slot.min = settings::toNumber(get(numberedKey(recording::kMinKey, k), "-10"));
        slot.unit = get(numberedKey(recording::kUnitKey, k), fallback.unit);
        slot.annotation = get(numberedKey(recording::kAnnotationKey, k), fallback.annotation);
    }
}

void Recorder::writeChannelKeys(settings::Batch& /*batch*/, const SettingPut& put) {
    // This key is always written as 16, and the value read back for it is ignored.
    put(std::string(recording::kMaxCalChnKey), "16");
    for (int k = 0; k < kSlotCount; ++k) {
        const Slot& slot = slots_[static_cast<std::size_t>(k)];
        put(numberedKey(recording::kMathExpressionKey, k), slot.expression);
        put(numberedKey(recording::kMaxKey, k), expr::generalText(slot.max));
        put(numberedKey(recording::kMinKey, k), expr::generalText(slot.min));
        put(numberedKey(recording::kUnitKey, k), slot.unit);
        put(numberedKey(recording::kAnnotationKey, k), slot.annotation);
    }
}

FileChannel Recorder::fileChannel(const OutputChannel& out) const {
    FileChannel channel{out.max, out.min, out.unit, out.annotation};
    if (out.calculated) {
        // The engineering values of +32768 and -32768 on the slot's scale.
        const double half = (out.max - out.min) / 65536.0;
        const double mid = (out.max + out.min) / 2.0;
        channel.max = half * 32768.0 + mid;
        channel.min = half * -32768.0 + mid;
    }
    return channel;
}

}  // namespace quorvexiii
