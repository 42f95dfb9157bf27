/*
 * Drives the digital-input plotter behind its window. It reads and writes the station's settings
 * and finds the digital channel on start. On each tick it either streams blocks to the chart
 * (modes 0 and 1) or feeds words into the Capture and draws each finished capture (modes 2 and 3).
 * View holds all visible state as plain data. layout() recomputes the trigger mask and level, the
 * bit options and the label positions, and it follows each change of enabled bits, trigger bit,
 * mode or chart size. Acquisition notices pause and resume the run, and chart clicks either move
 * the pre-trigger or show a stored value.
 */
#include "tools/bitscope/core/plotter.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>

#include "common/acquisition/liveness.h"
#include "common/expr/number_text.h"
#include "common/settings/profile.h"
#include "common/settings/values.h"

namespace bitscope {
namespace {

/// Colours of the bit labels (0x00BBGGRR).
constexpr chart::Colour kRed = 0x0000FF;
constexpr chart::Colour kBlue = 0xFF0000;

int toInt(std::string_view text) {
    // Truncates towards zero and clamps into int range before the cast.
    const double v = std::trunc(settings::toNumber(text));
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

std::int16_t toInt16(double v) {
    // NaN and infinities become 0; any other value is rounded to nearest and saturated at the
    // int16 ends.
    if (!std::isfinite(v)) {
        return 0;
    }
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
}

std::uint16_t maskOfBit(int bit) {
    // Bit -1, meaning no trigger bit, gives mask 0, and a capture with mask 0 never triggers.
    return bit < 0 ? 0 : static_cast<std::uint16_t>(1u << bit);
}

std::string numbered(std::string_view key, int i) {
    return std::string(key) + settings::integerText(i);
}

}  // namespace

Layout layoutFor(int width, int height) {
    Layout l;
    l.width = std::max(width, Layout::kMinWidth);
    l.height = std::max(height, Layout::kMinHeight);
    // Example: a window 10375 twips wide gives a chart 8655 + 1000 = 9655 twips wide.
    l.chartWidth = Layout::kChartWidthAtMin + (l.width - Layout::kMinWidth);
    l.chartHeight = Layout::kChartHeightAtMin + (l.height - Layout::kMinHeight);
    return l;
}

Plotter::Plotter(Ports ports, std::string station, std::vector<std::string> tokens)
    : ports_(ports), station_(std::move(station)), tokens_(std::move(tokens)) {
    view_.title = station_;
    view_.bitEnabled.fill(true);
    // Both registrations are cleared in the destructor, so neither callback reaches the plotter
    // after it is gone.
    ports_.acquisition.setListener(this);
    ports_.chart.onClick([this](std::int32_t point) { chartClicked(point); });
}

Plotter::~Plotter() {
    ports_.acquisition.setListener(nullptr);
    ports_.chart.onClick(nullptr);
}

void Plotter::load() {
    auto& chart = ports_.chart;
    chart.command("t");
    chart.setGrid(false);
    chart.setTraceBaseline(0, -32768);
    chart.setTraceColour(1, 0xFFC0C0);

    // Token 3 "-i<number>" sets where the search for the digital channel starts.
    if (tokens_.size() >= 3) {
        const std::string& t = tokens_[2];
        // Example: "-I12" sets the search start to 12; a value of -1 leaves the default; other
        // negative values become 0, and values above 32767 become 32767.
        if (t.size() >= 2 && t[0] == '-' && std::toupper(static_cast<unsigned char>(t[1])) == 'I') {
            const double v = std::trunc(settings::toNumber(std::string_view(t).substr(2)));
            if (v != -1) {
                searchStart_ =
                    std::clamp(static_cast<int>(std::clamp(v, -32768.0, 32767.0)), 0, 32767);
            }
        }
    }
    view_.title = station_;
    readSettings();
    // The chart's scroll state follows the stored mode from the start.
    chart.setScrollMode(mode_ == 0);
    // A capture is a still picture over the chart's whole width.
    chart.setEraseBar(mode_ < 2);
    applyBitMask();
}

void Plotter::readSettings() {
    const settings::Profile profile(text::kSettingsFile);
    const auto get = [&](std::string_view key, std::string_view fallback) {
        return profile.get(station_, key, fallback);
    };
    view_.windowHeight = toInt(get(text::kWindowHeight, "7440"));
    view_.windowWidth = toInt(get(text::kWindowWidth, "9030"));
    view_.windowTop = toInt(get(text::kWindowTop, "1000"));
    view_.windowLeft = toInt(get(text::kWindowLeft, "1000"));
    view_.hiRes = settings::toNumber(get(text::kHiRes, "0")) != 0;
    // Rounded and saturated to int16, the same range chartClicked keeps it in.
    pretrigger_ = toInt16(settings::toNumber(get(text::kTrigPre, "100")));
    const double mode = settings::toNumber(get(text::kChartMode, "Scroll"));
    // A value outside 0 to 3, or a NaN, falls back to mode 0; 2.7 truncates to mode 2.
    mode_ = (mode >= 0 && mode <= 3) ? static_cast<int>(mode) : 0;
    for (int i = 0; i < kBits; ++i) {
        view_.bitEnabled[static_cast<std::size_t>(i)] =
            settings::toNumber(get(numbered(text::kBitMask, i), "1")) != 0;
    }
    // At least one bit stays enabled, whatever the file says.
    if (std::none_of(view_.bitEnabled.begin(), view_.bitEnabled.end(), [](bool b) { return b; })) {
        view_.bitEnabled[0] = true;
    }
    const double trigMask = settings::toNumber(get(text::kTrigMask, "100"));
    view_.triggerBit = -1;
    // writeSettings stores the mask as a signed 16-bit integer, so bits 0 to 14 read back as
    // powers of two and bit 15 as -32768; any other value leaves no trigger bit.
    for (int i = 0; i < 15; ++i) {
        if (trigMask == static_cast<double>(1 << i)) {
            view_.triggerBit = i;
        }
    }
    if (trigMask == -32768) {
        view_.triggerBit = 15;
    }

    // Applying the stored mode: its text, the trigger options, the status label.
    view_.modeText = std::string(text::kModes[static_cast<std::size_t>(mode_)]);
    view_.triggerOptionsVisible = mode_ >= 2;
    if (mode_ < 2) {
        view_.statusLabel.clear();
    }
    mask_ = maskOfBit(view_.triggerBit);
    // In mode 2 the level after the edge is the bit set; in every other mode it is clear.
    level_ = mode_ == 2 ? mask_ : 0;
}

void Plotter::setWindowGeometry(int top, int left, int height, int width) {
    view_.windowTop = top;
    view_.windowLeft = left;
    view_.windowHeight = height;
    view_.windowWidth = width;
}

void Plotter::exit() {
    if (running_) {
        stop();
    }
    writeSettings();
}

void Plotter::writeSettings() {
    settings::Batch batch;
    const auto put = [&](std::string_view key, std::string_view value) {
        batch.put(station_, key, value);
    };
    put(text::kWindowHeight, settings::integerText(view_.windowHeight));
    put(text::kWindowWidth, settings::integerText(view_.windowWidth));
    put(text::kWindowTop, settings::integerText(view_.windowTop));
    put(text::kWindowLeft, settings::integerText(view_.windowLeft));
    put(text::kTrigPre, settings::integerText(pretrigger_));
    put(text::kChartMode, settings::integerText(mode_));
    // Cast to int16 so that bit 15 is written as -32768, the form readSettings recognises.
    put(text::kTrigMask, settings::integerText(static_cast<std::int16_t>(mask_)));
    put(text::kHiRes, settings::checkText(view_.hiRes));
    for (int i = 0; i < kBits; ++i) {
        put(numbered(text::kBitMask, i),
            settings::checkText(view_.bitEnabled[static_cast<std::size_t>(i)]));
    }
    (void)settings::Profile(text::kSettingsFile).put(batch);
}

std::uint16_t Plotter::enabledMask() const {
    unsigned mask = 0;
    for (int i = 0; i < kBits; ++i) {
        if (view_.bitEnabled[static_cast<std::size_t>(i)]) {
            mask |= 1u << i;
        }
    }
    return static_cast<std::uint16_t>(mask);
}

void Plotter::applyBitMask() {
    const std::uint16_t mask = enabledMask();
    ports_.chart.setBitMask(mask);
    // The band height depends on how many bits are enabled and on chartHeight_, so this runs again
    // whenever either of them changes.
    ports_.chart.setBitBandHeight(bandHeight(chartHeight_, std::popcount(mask)));
}

void Plotter::chooseMode(int mode) {
    // Clamping keeps mode_ a valid index into kModes.
    mode_ = std::clamp(mode, 0, 3);
    view_.modeText = std::string(text::kModes[static_cast<std::size_t>(mode_)]);
    ports_.chart.setScrollMode(mode_ == 0);
    ports_.chart.setEraseBar(mode_ < 2);
    view_.triggerOptionsVisible = mode_ >= 2;
    if (mode_ >= 2) {
        // The capture restarts with the previous M and L; layout() below then hands the capture
        // the values for the new mode.
        restartCapture();
    }
    view_.valueLabel.clear();
    view_.statusLabel.clear();
    layout();
    // In a trigger mode with no trigger bit, the capture would never complete, so the status says
    // why.
    if (mode_ >= 2 && mask_ == 0) {
        view_.statusLabel = std::string(text::kNoTriggerBit);
    }
}

void Plotter::setBitEnabled(int bit, bool checked) {
    if (bit < 0 || bit >= kBits) {
        return;
    }
    view_.bitEnabled[static_cast<std::size_t>(bit)] = checked;
    if (enabledMask() == 0) {
        // Unchecking the last enabled bit is undone, so the chart always keeps at least one band.
        view_.bitEnabled[static_cast<std::size_t>(bit)] = true;
    }
    applyBitMask();
    layout();
}

void Plotter::selectTriggerBit(int bit) {
    // A disabled bit cannot become the trigger bit, so the request is ignored.
    if (bit < 0 || bit >= kBits || !view_.bitEnabled[static_cast<std::size_t>(bit)]) {
        return;
    }
    view_.triggerBit = bit;
    layout();
}

void Plotter::clickBitLabel(int bit) {
    if (view_.triggerOptionsVisible) {
        selectTriggerBit(bit);
    }
}

void Plotter::layout() {
    // 1. Options and labels follow the enabled bits; a selected option of a
    //    disabled bit moves to the next enabled one upward, else from bit 0.
    for (int i = 0; i < kBits; ++i) {
        const bool on = view_.bitEnabled[static_cast<std::size_t>(i)];
        view_.optionEnabled[static_cast<std::size_t>(i)] = on;
        view_.labels[static_cast<std::size_t>(i)].visible = on;
    }
    const int selected = view_.triggerBit;
    // Example: with trigger bit 5 disabled and bits 2 and 7 enabled, the upward search picks 7;
    // with only bits 2 and 3 enabled, it wraps around and picks 2.
    if (selected >= 0 && !view_.bitEnabled[static_cast<std::size_t>(selected)]) {
        int next = -1;
        for (int i = selected; i < kBits && next < 0; ++i) {
            if (view_.bitEnabled[static_cast<std::size_t>(i)]) {
                next = i;
            }
        }
        for (int i = 0; i < kBits && next < 0; ++i) {
            if (view_.bitEnabled[static_cast<std::size_t>(i)]) {
                next = i;
            }
        }
        view_.triggerBit = next;
    }
    // 2. M and L.
    mask_ = maskOfBit(view_.triggerBit);
    level_ = mode_ == 2 ? mask_ : 0;
    capture_.setTrigger(mask_, level_);
    // 3. Label positions and colours, the lowest enabled bit at the top.
    const int e = std::popcount(enabledMask());
    const bool trigger = mode_ >= 2;
    int k = 0;
    for (int i = 0; i < kBits; ++i) {
        auto& label = view_.labels[static_cast<std::size_t>(i)];
        if (label.visible && e > 0) {
            ++k;
            // Each label sits at the middle of its band: with chartHeight_ 400 and 4 enabled bits,
            // the second visible label lands at chartTop_ + 100 + 50.
            label.top = chartTop_ + (chartHeight_ * (k - 1)) / e + chartHeight_ / (2 * e);
        }
        const bool chosen = trigger && i == view_.triggerBit;
        label.colour = chosen ? kRed : kBlue;
        label.border = chosen;
    }
    // 4. The trigger marker.
    if (trigger) {
        // The marker goes at the pre-trigger point, which is where drawCapture puts the edge word.
        ports_.chart.setMarkers(capture_.pretrigger(), -1);
    } else {
        ports_.chart.setMarkers(-1, -1);
    }
}

void Plotter::restartCapture() {
    capture_.setTrigger(mask_, level_);
    capture_.restart(pretrigger_);
}

void Plotter::resized(int chartTop, int chartHeight) {
    chartTop_ = chartTop;
    chartHeight_ = std::max(chartHeight, 0);
    // Sizing the capture to the chart's points across also clears its ring, so any capture in
    // progress starts over.
    capture_.resize(ports_.chart.pointsAcross());
    restartCapture();
    applyBitMask();
    layout();
}

bool Plotter::start() {
    resumeOnRunning_ = false;
    auto& acquisition = ports_.acquisition;
    (void)acquisition.setDeliveryMode(1);
    (void)acquisition.attach();

    // A failed count reads as 0 channels, which leads to the no-channel message below.
    const int n = acquisition.channelCount().valueOr(0);
    const auto isDigital = [&](int c) {
        auto p = acquisition.physicalChannel(c);
        // A channel whose physical number reads -1 is taken as the digital input.
        return p.ok() && *p == -1;
    };
    int found = -1;
    // The search runs from searchStart_ up to the last channel and then wraps from 0, so each
    // channel is tried at most once.
    for (int c = searchStart_; c < n && found < 0; ++c) {
        if (isDigital(c)) {
            found = c;
        }
    }
    for (int c = 0; c < std::min(searchStart_, n) && found < 0; ++c) {
        if (isDigital(c)) {
            found = c;
        }
    }
    if (found < 0) {
        (void)acquisition.detach();
        // With no digital channel the window is told to quit through view_.quit.
        ports_.dialogs.message(text::kNoDigitalChannel, text::kErrorTitle, ui::Icon::Warning);
        view_.quit = true;
        return false;
    }
    digital_ = found;
    ports_.chart.setSourceChannel(digital_);
    running_ = true;
    // The mode is taken from the list's text, so a typed name takes effect here, and an unknown
    // text means Scroll.
    mode_ = modeOfText(view_.modeText);
    // A mode typed into the list reaches the chart here.
    ports_.chart.setScrollMode(mode_ == 0);
    ports_.chart.setEraseBar(mode_ < 2);
    view_.timerOn = true;
    if (mode_ >= 2) {
        restartCapture();
    }
    view_.title = station_;
    view_.stopEnabled = true;
    view_.startEnabled = false;
    view_.bitBoxesEnabled = true;
    layout();
    if (mode_ >= 2 && mask_ == 0) {
        view_.statusLabel = std::string(text::kNoTriggerBit);
    }
    return true;
}

void Plotter::stop() {
    resumeOnRunning_ = false;
    (void)ports_.acquisition.detach();
    view_.timerOn = false;
    running_ = false;
    view_.stopEnabled = false;
    view_.startEnabled = true;
    view_.bitBoxesEnabled = false;
}

void Plotter::onAcquisitionStopped() {
    // Nothing runs while the acquisition stands: the buttons and the status
    // say so, and the run goes on by itself when it runs again.
    if (!running_) {
        return;
    }
    stop();
    // Set after stop(), because stop() clears it.
    resumeOnRunning_ = true;
    view_.statusLabel = acq::haltText(acq::Halt::Stopped);
}

void Plotter::onAcquisitionRunning() {
    // Only a run ended by onAcquisitionStopped resumes; after a user's stop, resumeOnRunning_ is
    // false.
    if (!resumeOnRunning_ || running_) {
        return;
    }
    resumeOnRunning_ = false;
    view_.statusLabel.clear();
    (void)start();
}

void Plotter::onServerClosed() {
    view_.timerOn = false;
    running_ = false;
    // The session's settings are kept, as a window close keeps them.
    writeSettings();
    view_.quit = true;
}

std::uint16_t Plotter::wordOf(const acq::CountBlock& block, int scan) const {
    const auto word = static_cast<std::uint16_t>(block.at(digital_, scan));
    if (view_.hiRes) {
        return word;
    }
    // Without hi-res, bits 0 and 1 come from channel 0's count (see lowBitFix).
    return lowBitFix(word, static_cast<std::uint16_t>(block.at(0, scan)));
}

std::string Plotter::packedText(std::uint16_t word) const {
    return hexText(packBits(word, enabledMask()));
}

void Plotter::tick() {
    if (!running_) {
        return;
    }
    if (mode_ >= 2) {
        tickTrigger();
    } else {
        tickContinuous();
    }
}

void Plotter::tickContinuous() {
    auto& acquisition = ports_.acquisition;
    const int n = capture_.points();
    // Only scans not drawn before: past a stall, the newest N of them.
    const auto unread = acquisition.unreadScans();
    acq::Result<acq::CountBlock> read = acq::Error::Failed;
    // When more scans are waiting than the chart holds, only the newest N are read; otherwise the
    // newest block is read.
    if (unread.ok() && n < *unread) {
        (void)acquisition.setDeliveryMode(1);
        read = acquisition.newestScansCounts(n);
    } else {
        read = acquisition.newestBlockCounts();
    }
    // A failed or empty read, or a block without the digital channel, draws nothing this tick.
    if (!read.ok() || read->scans() == 0 || digital_ >= read->channels()) {
        return;
    }
    acq::CountBlock& block = *read;
    words_.resize(static_cast<std::size_t>(block.scans()));
    for (int s = 0; s < block.scans(); ++s) {
        const std::uint16_t word = wordOf(block, s);
        // The corrected word is written back into the block, so the chart plots the same value
        // that the history and value label hold.
        block.at(digital_, s) = static_cast<std::int16_t>(word);
        words_[static_cast<std::size_t>(s)] = word;
    }
    ports_.chart.setSourceChannel(digital_);
    ports_.chart.append(block);
    drawn_ = true;
    view_.valueLabel = packedText(words_.back());
    // The history keeps the newest N + 1 words for the redraw button and for chart clicks.
    capture_.appendHistory(words_);
}

void Plotter::tickTrigger() {
    auto& acquisition = ports_.acquisition;
    auto read = acquisition.newestBlockCounts();
    if (!read.ok()) {
        // In the trigger modes a failed read ends the run, whereas the continuous path only skips
        // the tick.
        stop();
        return;
    }
    if (read->scans() == 0 || digital_ >= read->channels()) {
        return;
    }
    const acq::CountBlock& block = *read;
    for (int s = 0; s < block.scans(); ++s) {
        if (capture_.feed(wordOf(block, s))) {
            // Complete: show the capture at once and start the next one; the
            // rest of the block belongs to no capture.
            view_.statusLabel = std::string(capture_.status());
            (void)acquisition.detach();
            // The acquisition stays detached while the capture is drawn and is attached again
            // afterwards.
            drawCapture();
            (void)acquisition.attach();
            return;
        }
    }
    // Without a trigger bit the capture waits for ever: the status says why.
    view_.statusLabel =
        mask_ == 0 ? std::string(text::kNoTriggerBit) : std::string(capture_.status());
}

void Plotter::redraw() {
    if (mode_ >= 2) {
        drawCapture();
        return;
    }
    const auto history = capture_.history();
    // The history goes out as a one-channel block, so the chart's source is channel 0 of that
    // block.
    acq::CountBlock block(1, static_cast<int>(history.size()));
    for (std::size_t i = 0; i < history.size(); ++i) {
        block.at(0, static_cast<int>(i)) = static_cast<std::int16_t>(history[i]);
    }
    ports_.chart.setSourceChannel(0);
    ports_.chart.append(block);
    drawn_ = history.empty() ? drawn_ : true;
}

void Plotter::drawCapture() {
    // The sweep writes on from the point after its position, wrapping after
    // N points: the capture goes in turned so that history word j lands on
    // point j, the edge word (j = P) under the marker, whatever captures or
    // continuous blocks came before. Word N is the newest again, drawn where
    // word 0 was. A chart that has drawn nothing yet starts at point 0.
    const auto history = capture_.history();
    const int n = capture_.points();
    int next = 0;
    if (drawn_) {
        ports_.chart.command("s");
        // Command "s" yields the chart's sweep position; a result that is not finite or is
        // negative leaves the start at point 0.
        const double s = std::trunc(settings::toNumber(ports_.chart.commandResult()));
        if (std::isfinite(s) && s >= 0) {
            // Example: with N = 100, position 99 gives a start of 0 and position 40 gives 41.
            next = static_cast<int>(std::fmod(s + 1, static_cast<double>(n)));
        }
    }
    acq::CountBlock block(1, n + 1);
    for (int k = 0; k <= n; ++k) {
        block.at(0, k) =
            static_cast<std::int16_t>(history[static_cast<std::size_t>((next + k) % n)]);
    }
    ports_.chart.setSourceChannel(0);
    ports_.chart.append(block);
    drawn_ = true;
}

void Plotter::chartClicked(std::int32_t point) {
    if (point < 0) {
        return;
    }
    const int n = capture_.points();
    if (running_) {
        if (mode_ >= 2) {
            // While a trigger mode runs, a click moves the pre-trigger to the clicked point and
            // restarts the capture; the marker shows the value the Capture clamps it to.
            pretrigger_ = std::min<int>(point, 32767);
            restartCapture();
            ports_.chart.setMarkers(capture_.pretrigger(), -1);
        }
        return;
    }
    long long index = point;
    if (mode_ == 1) {
        ports_.chart.command("s");
        const auto s =
            static_cast<long long>(std::trunc(settings::toNumber(ports_.chart.commandResult())));
        // Example: with N = 100, sweep position 30 and a click at point 10, the index is -20 and
        // wraps to 80.
        index = point - s;
        if (index < 0) {
            index += n;
        }
    }
    const auto history = capture_.history();
    // Clicks outside the history are ignored.
    if (index < 0 || index >= static_cast<long long>(history.size())) {
        return;
    }
    std::string label = packedText(history[static_cast<std::size_t>(index)]);
    const auto rate = ports_.acquisition.sampleRate();
    if (rate.ok() && *rate > 0) {
        label += "  @";
        // The time of the word from the history's start: index 50 at a rate of 1000 gives 0.05
        // sec.
        label += expr::generalText(static_cast<double>(index) / *rate);
        label += "sec";
    }
    view_.valueLabel = std::move(label);
}

}  // namespace bitscope
