/*
 * Drives the recorder window (cview_) between a configuration state and a run state, on top of
 * RecorderShell. Out of a run, the channel box lists the configured calculated channels and the
 * editor is live. beginRun() relies on channels_ and na_ from countIncluded(), and builds outputs_
 * as the included acquired channels followed by the tool's own ones. Each block then passes
 * through publish() to the reading, the chart and session_. stopRun() or exit() ends the run, and
 * settings carry the per-channel include flags and the display settings.
 */
#include "common/recording/channel_recorder.h"

#include <algorithm>

#include "common/acquisition/engineering.h"
#include "common/recording/count.h"
#include "common/recording/display.h"
#include "common/settings/values.h"

namespace recording {

ChannelRecorder::ChannelRecorder(ShellPorts ports, std::string station, std::string dataDirectory,
                                 ShellStyle style, ChannelView& view)
    : RecorderShell(ports, std::move(station), std::move(dataDirectory), style, view, view),
      cview_(view),
      display_(ports.chart, view) {
    // record() disables the annotation box while a file is written, so any end of the session
    // enables it again.
    session_.onEnded([this] { cview_.annotationBoxEnabled = true; });
    ports_.chart.onRangeChanged([this] { onChartRangeChanged(); });
}

ChannelRecorder::~ChannelRecorder() {
    // The constructor's callback captures this; clearing it keeps the chart from calling into a
    // destroyed recorder.
    ports_.chart.onRangeChanged(nullptr);
}

std::string ChannelRecorder::readingText(double value, const OutputChannel& out) const {
    return patternText(value, out.places) + out.unit;
}

FileChannel ChannelRecorder::fileChannel(const OutputChannel& out) const {
    return {out.max, out.min, out.unit, out.annotation};
}

// Counts the true flags among the first n; with channels 0 and 2 included and n = 3, na_ is 2.
void ChannelRecorder::recount(int n) {
    na_ = 0;
    for (int c = 0; c < n; ++c) {
        na_ += included_[static_cast<std::size_t>(c)] ? 1 : 0;
    }
}

// --- The channel box -----------------------------------------------------------

void ChannelRecorder::fillConfiguredBox() {
    cview_.channelBox.clear();
    for (int k = 0; k < configuredCount(); ++k) {
        cview_.channelBox.push_back(configuredEntry(k));
    }
}

void ChannelRecorder::setChartItFromMask(int trace) {
    chartItTrace_ = trace;
    const std::int32_t mask = ports_.chart.channelMask();
    // The chart mask has 32 bits, so traces outside 0 to 31 read as not charted. Trace 3 with mask
    // 0b1000 reads as charted.
    cview_.chartIt = trace >= 0 && trace < 32 && ((static_cast<std::uint32_t>(mask) >> trace) & 1U);
}

void ChannelRecorder::selectEntry(int index) {
    if (index < 0 || index >= static_cast<int>(cview_.channelBox.size())) {
        return;
    }
    cview_.channelBoxIndex = index;
    // storeEditor() saves the edits of the entry shown so far before selected_ moves. The trace is
    // offset by na_ because the own channels follow the acquired ones.
    if (!running_) {
        storeEditor();
        selected_ = index;
        showConfigured(index);
        setChartItFromMask(na_ + index);
        return;
    }
    // During a run the entries are the output channels; the boxes only show.
    const OutputChannel& out = outputs_[static_cast<std::size_t>(index)];
    active_ = index;
    if (out.calculated) {
        // An own channel's source is its configured index, the same index configuredEntry() gets
        // in beginRun(); an acquired channel shows its acquisition values instead.
        showConfigured(out.source);
    } else {
        showAcquired(out);
    }
    cview_.chartItEnabled = true;
    setChartItFromMask(active_);
    refreshLabels();
    ports_.chart.setActiveTrace(static_cast<std::int16_t>(active_));
    cview_.swatch = ports_.chart.traceColour(static_cast<std::int16_t>(active_));
}

void ChannelRecorder::setBox(EditorBox box, std::string text) {
    if (std::string* shown = editorText(box)) {
        *shown = std::move(text);
    }
}

// --- Start and Stop --------------------------------------------------------------

int ChannelRecorder::countIncluded() {
    (void)ports_.acquisition.attach();
    channels_ = channelCountOrZero();
    recount(channels_);
    return channels_;
}

// When the included acquired and own channels together exceed kMaxOutputChannels, the message
// names the surplus (3 when they are 3 over), and the result is whatever refuse() returns.
bool ChannelRecorder::checkChannelTotal(int own) {
    if (na_ + own <= kMaxOutputChannels) {
        return true;
    }
    std::string text(kTooManyPrefix);
    text += std::to_string(na_ + own - kMaxOutputChannels);
    text += kTooManySuffix;
    message(text);
    return refuse();
}

void ChannelRecorder::beginRun(std::vector<OutputChannel> own,
                               const std::function<void()>& prepare) {
    // Rate, calibration and units are read while attached in delivery mode 0. prepare() runs
    // detached once outputs_ is complete, and only then does the recorder attach in mode 1.
    auto& acquisition = ports_.acquisition;
    (void)acquisition.detach();
    setEditorEnabled(false);
    cview_.channelSelectEnabled = false;
    running_ = true;
    session_.setRunning(true);
    cview_.startEnabled = false;
    cview_.stopEnabled = true;
    cview_.recordEnabled = true;
    cview_.menuEnabled = false;

    cview_.frameCaption = std::string(kAllChannels);
    includedChannels_.clear();
    for (int c = 0; c < channels_; ++c) {
        if (included_[static_cast<std::size_t>(c)]) {
            includedChannels_.push_back(c);
        }
    }
    (void)acquisition.setDeliveryMode(0);
    (void)acquisition.attach();
    // Reads that fail fall back to 0 or an empty unit instead of stopping the start.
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
        out.annotation = std::string(kAnnotationPrefix) + std::to_string(out.physical);
        out.places = displayPlaces(out.max, out.min);
        outputs_.push_back(std::move(out));
    }
    for (OutputChannel& out : own) {
        out.calculated = true;
        out.places = displayPlaces(out.max, out.min);
        outputs_.push_back(std::move(out));
    }
    (void)acquisition.detach();
    if (prepare) {
        prepare();
    }
    (void)acquisition.setDeliveryMode(1);
    (void)acquisition.attach();

    // The window during the run.
    cview_.frameCaption = std::string(kActiveChannel);
    cview_.displayFrameVisible = true;
    cview_.maxLabelEnabled = true;
    cview_.readingLabelEnabled = true;
    cview_.minLabelEnabled = true;
    cview_.spreadEnabled = true;
    cview_.reading.reset();
    cview_.readingText.clear();
    cview_.channelBox.clear();
    for (const OutputChannel& out : outputs_) {
        cview_.channelBox.push_back(out.calculated ? configuredEntry(out.source)
                                                   : std::string(kAcquiredPrefix) +
                                                         std::to_string(out.source));
    }
    // The first own channel starts active. With no own channel, active_ is one past the last
    // output and showConfigured() is skipped.
    active_ = na_;
    cview_.channelBoxIndex = active_;
    if (active_ < static_cast<int>(outputs_.size())) {
        showConfigured(outputs_[static_cast<std::size_t>(active_)].source);
    }
    setChartItFromMask(active_);
    refreshLabels();
    ports_.chart.setActiveTrace(static_cast<std::int16_t>(active_));
    cview_.swatch = ports_.chart.traceColour(static_cast<std::int16_t>(active_));
}

void ChannelRecorder::stopRun() {
    cview_.swatch.reset();
    // No file stays open past the run; a pause ends with it.
    session_.setRunning(false);
    session_.end();
    // Record disabled the annotation box; the next run starts without a file.
    cview_.annotationBoxEnabled = true;
    cview_.displayFrameVisible = false;
    (void)ports_.acquisition.detach();
    running_ = false;
    // onRunEnded() runs with running_ already false and the editor still disabled.
    onRunEnded();
    setEditorEnabled(true);
    cview_.channelSelectEnabled = true;
    cview_.frameCaption = std::string(kConfigChannels);
    cview_.startEnabled = true;
    cview_.stopEnabled = false;
    cview_.recordEnabled = false;
    cview_.closeEnabled = false;
    cview_.pauseEnabled = false;
    cview_.spreadEnabled = false;
    cview_.menuEnabled = true;
    cview_.maxLabelEnabled = false;
    cview_.readingLabelEnabled = false;
    cview_.minLabelEnabled = false;
    fillConfiguredBox();
    cview_.channelBoxIndex = 0;
    selected_ = 0;
    // The configuration box is refilled and its first entry shown, so selected_ is reset to 0 with
    // it.
    showConfigured(0);
    active_ = na_;
    ports_.chart.setActiveTrace(static_cast<std::int16_t>(na_));
    setChartItFromMask(na_);
}

void ChannelRecorder::publish(const acq::CountBlock& block) {
    // An empty block has no last scan and leaves the previous reading in place, but it still goes
    // to the chart and the session.
    const int last = block.scans() - 1;
    if (last >= 0 && active_ >= 0 && active_ < static_cast<int>(outputs_.size())) {
        const OutputChannel& a = outputs_[static_cast<std::size_t>(active_)];
        // Only the last scan of the active channel is shown, converted with that channel's max and
        // min.
        cview_.reading = countValue(block.at(active_, last), a.max, a.min);
        cview_.readingText = readingText(*cview_.reading, a);
    }
    ports_.chart.append(block);
    session_.append(block);
}

// --- Settings, load and exit -------------------------------------------------------

void ChannelRecorder::load() {
    readSettings();
    fillConfiguredBox();
    cview_.channelBoxIndex = 0;
    selected_ = 0;
    showConfigured(0);
    display_.apply();
    cview_.swatch.reset();
    active_ = na_;
    // selected_ is 0 here, so this reads the mask bit of trace na_, the first own channel.
    setChartItFromMask(na_ + selected_);
}

void ChannelRecorder::exit() {
    // Outside a run only the settings are written. During a run, the session is exited and
    // acquisition detached first, as in stopRun() but without resetting the window.
    if (running_) {
        // Recording: as the Close button, the file ends and the next name is
        // kept. Paused: the name stays, the file is closed.
        session_.exit();
        cview_.annotationBoxEnabled = true;
        (void)ports_.acquisition.detach();
        running_ = false;
        session_.setRunning(false);
        onRunEnded();
    }
    writeSettings();
}

void ChannelRecorder::readOwnSettings(const settings::Profile& profile, const SettingGet& get) {
    readChannelKeys(profile, get);
    // All 256 flags are cleared first, so channels past the current count stay excluded; a missing
    // key reads as "False".
    included_.fill(false);
    const int n = channelCountOrZero();
    for (int c = 0; c < n; ++c) {
        included_[static_cast<std::size_t>(c)] =
            settings::toBool(get(numberedKey(kIncludeLbxChannelKey, c), "False"));
    }
    recount(n);
    display_.read(get);
}

void ChannelRecorder::writeOwnSettings(settings::Batch& batch, const SettingPut& put) {
    writeChannelKeys(batch, put);
    const int n = channelCountOrZero();
    for (int c = 0; c < n; ++c) {
        put(numberedKey(kIncludeLbxChannelKey, c),
            settings::boolText(included_[static_cast<std::size_t>(c)]));
    }
    display_.write(put);
}

// --- Recording -----------------------------------------------------------------------

void ChannelRecorder::record() {
    // Ignored outside a run or when the session state is not Off.
    if (!running_ || session_.state() != RecordState::Off) {
        return;
    }
    std::vector<FileChannel> channels;
    channels.reserve(outputs_.size());
    for (const OutputChannel& out : outputs_) {
        channels.push_back(fileChannel(out));
    }
    // The annotation box is disabled unless the file box shows kFileAccessError, and enabled again
    // if record() fails. The current sample rate is used, with rate_ from the start only when it
    // cannot be read.
    if (cview_.fileBox != kFileAccessError) {
        cview_.annotationBoxEnabled = false;
    }
    if (!session_.record(ports_.acquisition.sampleRate().valueOr(rate_), channels)) {
        cview_.annotationBoxEnabled = true;
    }
}

void ChannelRecorder::pause() {
    session_.pause();
}

void ChannelRecorder::closeFile() {
    if (session_.close()) {
        cview_.annotationBoxEnabled = true;
    }
}

// --- Display controls ------------------------------------------------------------------

void ChannelRecorder::refreshLabels() {
    // Labels describe an output channel, so nothing changes out of a run or without a valid
    // active_.
    if (!running_ || active_ < 0 || active_ >= static_cast<int>(outputs_.size())) {
        return;
    }
    const OutputChannel& a = outputs_[static_cast<std::size_t>(active_)];
    const auto trace = static_cast<std::int16_t>(active_);
    const std::int32_t top = ports_.chart.traceTop(trace);
    const std::int32_t bottom = ports_.chart.traceBottom(trace);
    // Per-division labels also depend on rate_ and chartHeight_, which is why setChartHeight()
    // refreshes them only in that mode.
    const RangeLabels labels =
        cview_.perDivision
            ? perDivisionLabels(a.max, a.min, top, bottom, a.places, a.unit, rate_, chartHeight_)
            : rangeLabels(a.max, a.min, top, bottom, a.places, a.unit);
    cview_.maxLabel = labels.max;
    cview_.minLabel = labels.min;
}

void ChannelRecorder::setChartIt(bool on) {
    // During a run the switch acts on active_, otherwise on the trace last passed to
    // setChartItFromMask(). Turning trace 2 on changes mask 0b0001 to 0b0101.
    const int trace = running_ ? active_ : chartItTrace_;
    if (trace < 0 || trace >= 32) {
        return;
    }
    const std::uint32_t bit = 1U << trace;
    auto mask = static_cast<std::uint32_t>(ports_.chart.channelMask());
    mask = on ? (mask | bit) : (mask & ~bit);
    ports_.chart.setChannelMask(static_cast<std::int32_t>(mask));
    cview_.chartIt = on;
}

void ChannelRecorder::spreadTraces() {
    if (!running_) {
        return;
    }
    display_.spread(static_cast<int>(outputs_.size()));
    refreshLabels();
}

void ChannelRecorder::fullScale() {
    display_.fullScale(active_);
    refreshLabels();
}

void ChannelRecorder::toggleLabelMode() {
    display_.toggleLabelMode();
    refreshLabels();
}

void ChannelRecorder::setChartHeight(int pixels) {
    chartHeight_ = pixels;
    if (cview_.perDivision) {
        refreshLabels();
    }
}

// --- Channel selection -------------------------------------------------------------------

ChannelSelection ChannelRecorder::openChannelSelection() {
    return ChannelSelection(ports_.acquisition, included_);
}

void ChannelRecorder::applyChannelSelection(const std::array<bool, 256>& flags) {
    if (running_) {
        return;
    }
    // Ignored during a run, whose outputs_ were built from the old flags. Otherwise na_ and the
    // Chart It state follow the new flags.
    included_ = flags;
    // The next run's own channels follow the included ones.
    recount(channelCountOrZero());
    active_ = na_;
    setChartItFromMask(na_ + selected_);
}

}  // namespace recording
