#include "tools/dynamometer/core/recorder.h"

#include <algorithm>

#include "common/acquisition/engineering.h"
#include "common/expr/number_text.h"
#include "common/recording/count.h"
#include "common/recording/display.h"
#include "common/recording/file_name.h"
#include "common/settings/ini.h"
#include "common/settings/profile.h"
#include "common/settings/values.h"
#include "tools/dynamometer/core/link_texts.h"

namespace dynamometer {

namespace {

constexpr int kMaxOutputChannels = 16;

std::string numbered(std::string_view key, int index) {
    std::string k(key);
    k += std::to_string(index);
    return k;
}

std::string channelEntry(int j) {
    return std::string(text::kChannelPrefix) + std::to_string(j + 1);
}

}  // namespace

Recorder::Recorder(Ports ports, std::string station, std::string dataDirectory)
    : ports_(ports),
      station_(std::move(station)),
      dataDirectory_(std::move(dataDirectory)),
      session_(ports_.writer, view_, dataDirectory_, recording::RecordingStyle{}),
      display_(ports_.chart, view_),
      link_({ports_.serial, ports_.clock, ports_.timer, ports_.wait, ports_.dialogs},
            std::string(text::kMessageTitle)) {
    view_.title = station_;
    ports_.acquisition.setListener(this);
    session_.onEnded([this] { view_.annotationBoxEnabled = true; });
    ports_.chart.onRangeChanged([this] { onChartRangeChanged(); });
}

Recorder::~Recorder() {
    ports_.acquisition.setListener(nullptr);
    ports_.chart.onRangeChanged(nullptr);
}

void Recorder::message(std::string_view text) {
    ports_.dialogs.message(text, text::kMessageTitle, ui::Icon::None);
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
        case Box::Unit:
            view_.editor.unit = std::move(text);
            break;
        case Box::Annotation:
            view_.editor.annotation = std::move(text);
            break;
    }
}

void Recorder::showChannel(int j) {
    const DynoChannel& c = channels_.channels[static_cast<std::size_t>(j)];
    view_.editor = {expr::generalText(c.max), expr::generalText(c.min),
                    std::string(channelLabel(j, view_.leftPositive)), c.unit, c.annotation};
}

void Recorder::storeEditor() {
    DynoChannel& c = channels_.channels[static_cast<std::size_t>(selected_)];
    c.max = settings::toNumber(view_.editor.max);
    c.min = settings::toNumber(view_.editor.min);
    c.unit = view_.editor.unit;
    c.annotation = view_.editor.annotation;
}

void Recorder::setChartItFromMask(int trace) {
    chartItTrace_ = trace;
    const std::int32_t mask = ports_.chart.channelMask();
    view_.chartIt = trace >= 0 && trace < 32 && ((static_cast<std::uint32_t>(mask) >> trace) & 1U);
}

void Recorder::fillChannelBox() {
    view_.channelBox.clear();
    for (int j = 0; j < kDynoChannels; ++j) {
        view_.channelBox.push_back(channelEntry(j));
    }
}

void Recorder::selectEntry(int index) {
    if (index < 0 || index >= static_cast<int>(view_.channelBox.size())) {
        return;
    }
    view_.channelBoxIndex = index;
    if (!running_) {
        storeEditor();
        selected_ = index;
        showChannel(index);
        setChartItFromMask(na_ + index);
        return;
    }
    const OutputChannel& out = outputs_[static_cast<std::size_t>(index)];
    active_ = index;
    if (out.dyno) {
        showChannel(out.source);
    } else {
        view_.editor = {expr::generalText(out.max), expr::generalText(out.min),
                        std::string(text::kPhysicalChannelPrefix) + std::to_string(out.physical),
                        out.unit, out.annotation};
    }
    view_.chartItEnabled = true;
    setChartItFromMask(active_);
    refreshLabels();
    ports_.chart.setActiveTrace(static_cast<std::int16_t>(active_));
    view_.swatch = ports_.chart.traceColour(static_cast<std::int16_t>(active_));
}

void Recorder::setLeftPositive(bool on) {
    view_.leftPositive = on;
    linkSettings_.leftPositive = on;
    link_.setLeftPositive(on);
    // The box shows the label of the channel selected in the list.
    const int index = view_.channelBoxIndex;
    if (index >= 0 && index < static_cast<int>(view_.channelBox.size())) {
        const bool dyno = !running_ || outputs_[static_cast<std::size_t>(index)].dyno;
        const int j = running_ ? outputs_[static_cast<std::size_t>(index)].source : index;
        if (dyno) {
            view_.editor.label = std::string(channelLabel(j, on));
        }
    }
}

void Recorder::setLinkSettings(const LinkSettings& settings) {
    const bool leftPositive = linkSettings_.leftPositive;
    linkSettings_ = settings;
    linkSettings_.leftPositive = leftPositive;
}

// --- Start and Stop ----------------------------------------------------------

bool Recorder::refuse() {
    (void)ports_.acquisition.detach();
    link_.stop();
    view_.startEnabled = true;
    view_.stopEnabled = false;
    return false;
}

bool Recorder::start() {
    if (running_) {
        return false;
    }
    storeEditor();
    // The link first: the port and the initialisation lines.
    link_.setLeftPositive(view_.leftPositive);
    if (!link_.open(linkSettings_)) {
        message(text::kInvalidPort);
        return false;
    }
    (void)ports_.acquisition.attach();
    const int n = channelCountOrZero();
    na_ = 0;
    for (int c = 0; c < n; ++c) {
        na_ += included_[static_cast<std::size_t>(c)] ? 1 : 0;
    }
    for (const DynoChannel& c : channels_.channels) {
        if (c.max == c.min) {
            message(text::kMinMaxSame);
            return refuse();
        }
    }
    if (na_ + kDynoChannels > kMaxOutputChannels) {
        std::string text(text::kTooManyPrefix);
        text += std::to_string(na_ + kDynoChannels - kMaxOutputChannels);
        text += text::kTooManySuffix;
        message(text);
        return refuse();
    }
    (void)ports_.acquisition.detach();
    view_.editorEnabled = false;
    view_.channelSelectEnabled = false;
    running_ = true;
    session_.setRunning(true);
    view_.startEnabled = false;
    view_.stopEnabled = true;
    view_.recordEnabled = true;
    view_.menuEnabled = false;
    buildRun();
    return true;
}

void Recorder::buildRun() {
    auto& acquisition = ports_.acquisition;
    const int n = channelCountOrZero();
    view_.frameCaption = std::string(text::kAllChannels);
    includedChannels_.clear();
    for (int c = 0; c < n; ++c) {
        if (included_[static_cast<std::size_t>(c)]) {
            includedChannels_.push_back(c);
        }
    }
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
        out.places = recording::displayPlaces(out.max, out.min);
        outputs_.push_back(std::move(out));
    }
    for (int j = 0; j < kDynoChannels; ++j) {
        const DynoChannel& c = channels_.channels[static_cast<std::size_t>(j)];
        OutputChannel out;
        out.dyno = true;
        out.source = j;
        out.max = c.max;
        out.min = c.min;
        out.unit = c.unit;
        out.annotation = c.annotation;
        out.places = recording::displayPlaces(out.max, out.min);
        outputs_.push_back(std::move(out));
        scalings_[static_cast<std::size_t>(j)] = scalingFor(c.max, c.min);
    }
    (void)acquisition.detach();
    (void)acquisition.setDeliveryMode(1);
    (void)acquisition.attach();
    link_.startPolling();

    view_.configDynoVisible = false;
    view_.leftPositiveVisible = false;
    view_.portListsVisible = false;
    view_.statusVisible = true;
    view_.status = link_.status();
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
    for (int j = 0; j < kDynoChannels; ++j) {
        view_.channelBox.push_back(channelEntry(j));
    }
    active_ = na_;
    view_.channelBoxIndex = active_;
    showChannel(kTorque);
    setChartItFromMask(active_);
    refreshLabels();
    ports_.chart.setActiveTrace(static_cast<std::int16_t>(active_));
    view_.swatch = ports_.chart.traceColour(static_cast<std::int16_t>(active_));
}

void Recorder::stop() {
    if (running_) {
        stopRun();
    }
}

void Recorder::stopRun() {
    view_.swatch.reset();
    session_.setRunning(false);
    session_.end();
    view_.annotationBoxEnabled = true;
    view_.displayFrameVisible = false;
    (void)ports_.acquisition.detach();
    running_ = false;
    link_.stop();
    view_.configDynoVisible = true;
    view_.leftPositiveVisible = true;
    view_.statusVisible = false;
    view_.editorEnabled = true;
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
    fillChannelBox();
    view_.channelBoxIndex = 0;
    selected_ = 0;
    showChannel(0);
    active_ = na_;
    ports_.chart.setActiveTrace(static_cast<std::int16_t>(na_));
    setChartItFromMask(na_);
}

void Recorder::onDataOverrun() {
    if (!running_) {
        return;
    }
    stopRun();
    message(text::kTooSlow);
}

void Recorder::onAcquisitionStopped() {
    stop();
}

void Recorder::onServerClosed() {
    stop();
    view_.quit = true;
}

// --- The block pipeline ----------------------------------------------------

void Recorder::onNewData() {
    if (!running_) {
        return;
    }
    auto read = ports_.acquisition.newestBlockCounts();
    if (!read) {
        stopRun();
        message(text::kLinkTerminated);
        return;
    }
    const acq::CountBlock& counts = *read;
    if (counts.scans() == 0) {
        return;
    }
    // The link's readings come first, so that a block whose replies cannot
    // be used still charts and records its acquired channels with the last
    // reading carried.
    const Collection& c = link_.collect();
    view_.status = link_.status();
    if (!includedChannels_.empty() && includedChannels_.back() >= counts.channels()) {
        // A block laid out for another scan list cannot be read: skipped.
        return;
    }
    Reading last = link_.last();
    assembleBlock(counts, includedChannels_, c.readings, {true, true}, scalings_, output_, last);
    link_.setLast(last);

    const int lastScan = counts.scans() - 1;
    if (active_ >= 0 && active_ < static_cast<int>(outputs_.size())) {
        const OutputChannel& a = outputs_[static_cast<std::size_t>(active_)];
        view_.reading = recording::countValue(output_.at(active_, lastScan), a.max, a.min);
        view_.readingText = recording::patternText(*view_.reading, a.places) + a.unit;
    }
    ports_.chart.append(output_);
    session_.append(output_);
}

// --- Settings --------------------------------------------------------------

void Recorder::load() {
    readSettings();
    fillChannelBox();
    view_.channelBoxIndex = 0;
    selected_ = 0;
    showChannel(0);
    display_.apply();
    view_.swatch.reset();
    active_ = na_;
    setChartItFromMask(na_);
}

void Recorder::exit() {
    if (running_) {
        session_.exit();
        view_.annotationBoxEnabled = true;
        (void)ports_.acquisition.detach();
        running_ = false;
        session_.setRunning(false);
        link_.stop();
    }
    writeSettings();
}

void Recorder::readSettings() {
    const settings::Profile profile(text::kSettingsFile);
    channels_ = readChannelSettings(profile, station_);
    const auto get = [&](const std::string& key, std::string_view fallback) {
        return profile.get(station_, key, fallback);
    };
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
    linkSettings_ = readLinkSettings(profile, station_);
    view_.leftPositive = linkSettings_.leftPositive;
    link_.setLeftPositive(linkSettings_.leftPositive);
    view_.portList = linkSettings_.com;
    view_.baudList = linkSettings_.baud;
}

void Recorder::writeSettings() {
    // One batch, one replacement of the file; a value the store cannot hold
    // is left out rather than losing every other key with it.
    settings::Batch all;
    writeChannelSettings(all, station_, channels_, view_.leftPositive);
    writeLinkSettings(all, station_, linkSettings_);
    settings::Batch batch;
    const auto put = [&](const std::string& key, std::string_view value) {
        if (settings::ini::writable(station_, key, value)) {
            batch.putIfChanged(station_, key, value);
        }
    };
    const int n = channelCountOrZero();
    for (int c = 0; c < n; ++c) {
        put(numbered(text::kIncludeLbxChannel, c),
            settings::boolText(included_[static_cast<std::size_t>(c)]));
    }
    if (view_.fileBox != recording::kFileAccessError) {
        const recording::SplitName name = recording::splitName(view_.fileBox);
        put(std::string(text::kLogFile), name.file);
        put(std::string(text::kLogFileDir), name.directory);
    }
    display_.write(put);
    settings::Profile profile(text::kSettingsFile);
    (void)profile.put(all);
    (void)profile.put(batch);
}

// --- Recording -------------------------------------------------------------

void Recorder::setFileBox(std::string text) {
    session_.setFileBox(std::move(text));
}

void Recorder::setComment(std::string text) {
    session_.setComment(std::move(text));
}

void Recorder::record() {
    if (!running_ || session_.state() != recording::RecordState::Off) {
        return;
    }
    std::vector<recording::FileChannel> channels;
    for (const OutputChannel& out : outputs_) {
        channels.push_back({out.max, out.min, out.unit, out.annotation});
    }
    if (view_.fileBox != recording::kFileAccessError) {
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

// --- Display controls ------------------------------------------------------

void Recorder::refreshLabels() {
    if (!running_ || active_ < 0 || active_ >= static_cast<int>(outputs_.size())) {
        return;
    }
    const OutputChannel& a = outputs_[static_cast<std::size_t>(active_)];
    const auto trace = static_cast<std::int16_t>(active_);
    const std::int32_t top = ports_.chart.traceTop(trace);
    const std::int32_t bottom = ports_.chart.traceBottom(trace);
    const recording::RangeLabels labels =
        view_.perDivision ? recording::perDivisionLabels(a.max, a.min, top, bottom, a.places,
                                                         a.unit, rate_, chartHeight_)
                          : recording::rangeLabels(a.max, a.min, top, bottom, a.places, a.unit);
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

recording::ChannelSelection Recorder::openChannelSelection() {
    return recording::ChannelSelection(ports_.acquisition, included_);
}

void Recorder::applyChannelSelection(const std::array<bool, 256>& flags) {
    if (running_) {
        return;
    }
    included_ = flags;
    const int n = channelCountOrZero();
    na_ = 0;
    for (int c = 0; c < n; ++c) {
        na_ += included_[static_cast<std::size_t>(c)] ? 1 : 0;
    }
    setChartItFromMask(na_ + selected_);
}

}  // namespace dynamometer
