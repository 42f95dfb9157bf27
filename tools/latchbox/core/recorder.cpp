#include "tools/latchbox/core/recorder.h"

#include <algorithm>
#include <new>

#include "common/acquisition/engineering.h"
#include "common/recording/file_name.h"
#include "common/settings/ini.h"
#include "common/settings/profile.h"

namespace latchbox {

namespace {

// The trigger recorder writes no annotations, shows a writer error beside
// "Recorded:" and keeps the box's name, and counts the name up at Close.
constexpr recording::RecordingStyle kStyle{
    .annotations = false, .nextNameOnClose = true, .errorInFileBox = false};

/// Traces 5 and 15 are drawn in this blue (0x00BBGGRR).
constexpr chart::Colour kBlue = 0xE00000;

}  // namespace

Recorder::Recorder(Ports ports, std::string station, std::string dataDirectory)
    : ports_(ports),
      station_(std::move(station)),
      dataDirectory_(std::move(dataDirectory)),
      session_(ports_.writer, view_, dataDirectory_, kStyle),
      conditions_(ports_.evaluator) {
    view_.title = station_;
    ports_.acquisition.setListener(this);
}

Recorder::~Recorder() {
    ports_.acquisition.setListener(nullptr);
}

void Recorder::message(std::string_view text, bool errorIcon) {
    ports_.dialogs.message(text, station_, errorIcon ? ui::Icon::Error : ui::Icon::None);
}

// --- Start and Stop ----------------------------------------------------------

bool Recorder::refuse() {
    (void)ports_.acquisition.detach();
    view_.startEnabled = true;
    view_.stopEnabled = false;
    return false;
}

bool Recorder::prepare(const std::string& condition, int n) {
    if (!recording::referencesExist(condition, depth_, n)) {
        std::string text(text::kNotFoundPrefix);
        text += ": ";
        text += condition;
        message(text, true);
        return false;
    }
    // A failed read fails the trial as a failed evaluation does.
    auto newest = ports_.acquisition.newestScansValues(depth_ + 1);
    const acq::ValueBlock values = newest ? std::move(newest).value() : acq::ValueBlock{};
    if (!recording::trialPasses(condition, depth_, n, values, rate_, ports_.evaluator)) {
        message(text::kEvaluationFailed, true);
        return false;
    }
    return true;
}

bool Recorder::start() {
    if (running_) {
        return false;
    }
    // 1.
    view_.fileNotice.clear();
    state_ = TriggerState::WaitFalse;
    // 2.
    if (view_.triggerBox.empty()) {
        message(text::kEnterExpression, false);
        return refuse();
    }
    // 3. Both conditions, with the look-back depth of the trigger condition.
    (void)ports_.acquisition.attach();
    const auto count = ports_.acquisition.channelCount();
    const int n = count ? std::clamp(*count, 0, 256) : 0;
    rate_ = ports_.acquisition.sampleRate().valueOr(0);
    depth_ = recording::lookBackDepth(view_.triggerBox);
    if (!prepare(view_.triggerBox, n) || !prepare(view_.untilBox, n)) {
        return refuse();
    }
    // 4. The store of one block's stretch: n x 10001 counts.
    try {
        piece_.resize(n, kReservedScans);
    } catch (const std::bad_alloc&) {
        message(text::kReserveFailed, true);
        return refuse();
    }
    // 6.
    (void)ports_.acquisition.detach();
    trigger_ = view_.triggerBox;
    until_ = view_.untilBox;
    channels_ = n;
    conditions_.start(n, depth_, rate_);
    conditions_.add(trigger_);
    conditions_.add(until_);
    history_.reset(n, depth_);
    wanted_.assign(static_cast<std::size_t>(n), 1);
    slopes_.assign(static_cast<std::size_t>(n), 0.0);
    intercepts_.assign(static_cast<std::size_t>(n), 0.0);
    storedTriggers_ = 0;
    painted_.reset();

    view_.conditionBoxesEnabled = false;
    running_ = true;
    session_.setRunning(true);
    view_.startEnabled = false;
    view_.stopEnabled = true;
    view_.recordEnabled = true;
    auto& acquisition = ports_.acquisition;
    (void)acquisition.setDeliveryMode(0);
    (void)acquisition.attach();
    (void)acquisition.detach();
    (void)acquisition.setDeliveryMode(1);
    (void)acquisition.attach();
    view_.timerRunning = true;
    return true;
}

void Recorder::stop() {
    if (running_) {
        stopRun();
    }
}

void Recorder::stopRun() {
    // A recording ends as Close ends it: the file is finished and the next
    // name proposed.
    if (view_.closeEnabled) {
        closeFile();
    }
    session_.setRunning(false);
    session_.end();
    (void)ports_.acquisition.detach();
    running_ = false;
    view_.conditionBoxesEnabled = true;
    view_.startEnabled = true;
    view_.stopEnabled = false;
    view_.recordEnabled = false;
    view_.closeEnabled = false;
    view_.timerRunning = false;
    view_.triggerBox = trigger_;
    view_.untilBox = until_;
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
    stop();
    view_.quit = true;
}

// --- Recording -----------------------------------------------------------------

void Recorder::record() {
    if (!running_ || session_.state() != recording::RecordState::Off) {
        return;
    }
    view_.fileNotice.clear();
    storedTriggers_ = 0;
    std::vector<recording::FileChannel> channels;
    channels.reserve(static_cast<std::size_t>(channels_));
    auto& acquisition = ports_.acquisition;
    for (int c = 0; c < channels_; ++c) {
        const double slope = acquisition.slope(c).valueOr(0);
        const double intercept = acquisition.intercept(c).valueOr(0);
        channels.push_back({acq::rangeHigh(slope, intercept),
                            acq::rangeLow(slope, intercept),
                            acquisition.unitName(c).valueOr(""),
                            {}});
    }
    (void)session_.record(acquisition.sampleRate().valueOr(rate_), channels);
}

void Recorder::closeFile() {
    (void)session_.close();
}

void Recorder::onTimer() {
    if (!running_) {
        return;
    }
    if (painted_ != state_) {
        painted_ = state_;
        switch (state_) {
            case TriggerState::WaitFalse:
                view_.indicator = kWaitingColour;
                break;
            case TriggerState::Armed:
                view_.indicator = kArmedColour;
                break;
            case TriggerState::Storing:
                view_.indicator = kStoringColour;
                break;
            case TriggerState::Met:
                break;
        }
    }
    if (session_.recording() && storedTriggers_ >= kTriggersPerFile) {
        closeFile();
    }
}

// --- The block walk ------------------------------------------------------------

void Recorder::store(const acq::CountBlock& counts, const Piece& piece) {
    if (piece_.channels() != channels_ || piece_.scans() != piece.count) {
        piece_.resize(channels_, piece.count);
    }
    for (int s = 0; s < piece.count; ++s) {
        const auto from = counts.scan(piece.first + s);
        std::copy(from.begin(), from.end(), piece_.scan(s).begin());
    }
    if (piece.kind == Piece::Kind::Trigger) {
        if (channels_ > 0) {
            piece_.at(0, 0) = markedTrigger(piece_.at(0, 0));
        }
        ports_.chart.append(piece_);
        if (session_.recording()) {
            // Every stored trigger gets its gap mark, the 8000th and any
            // that come before the timer closes the file included, so no
            // trigger reads back joined to the stretch before it.
            ++storedTriggers_;
            session_.gapMark();
            session_.append(piece_);
        }
        return;
    }
    ports_.chart.append(piece_);
    session_.append(piece_);
}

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
    const int scans = counts.scans();
    if (scans == 0) {
        return;
    }
    if (counts.channels() != channels_) {
        stopRun();  // a block of another scan list: as a failed read
        return;
    }
    for (int c = 0; c < channels_; ++c) {
        const auto slope = acquisition.slope(c);
        const auto intercept = acquisition.intercept(c);
        if (!slope || !intercept) {
            stopRun();
            return;
        }
        slopes_[static_cast<std::size_t>(c)] = *slope;
        intercepts_[static_cast<std::size_t>(c)] = *intercept;
    }
    history_.load(counts, wanted_, slopes_, intercepts_);
    const acq::ValueBlock& values = history_.values();
    const Walk walk = walkBlock(state_, scans, [&](int condition, int s) {
        return conditions_.evaluate(condition, values, depth_ + s);
    });
    for (const Piece& piece : walk.pieces) {
        store(counts, piece);
    }
    if (walk.met) {
        (void)acquisition.detach();
        (void)acquisition.attach();
    }
}

// --- Settings --------------------------------------------------------------------

void Recorder::load() {
    readSettings();
    ports_.chart.setTraceColour(5, kBlue);
    ports_.chart.setTraceColour(15, kBlue);
    ports_.chart.setMarkActiveTrace(false);
}

void Recorder::exit() {
    if (running_) {
        if (session_.recording()) {
            closeFile();
        }
        stopRun();
    }
    writeSettings();
}

void Recorder::readSettings() {
    const settings::Profile profile(text::kSettingsFile);
    const auto get = [&](std::string_view key, std::string_view fallback) {
        return profile.get(station_, std::string(key), fallback);
    };
    view_.triggerBox = get(text::kMathExpression, text::kDefaultTrigger);
    view_.untilBox = get(text::kMathExpression2, text::kDefaultUntil);
    trigger_ = view_.triggerBox;
    until_ = view_.untilBox;
    const std::string file = get(text::kLogFile, text::kDefaultLogFile);
    const std::string directory = get(text::kLogFileDir, dataDirectory_);
    view_.fileBox = directory + file;
}

void Recorder::writeSettings() {
    settings::Batch batch;
    const auto put = [&](std::string_view key, std::string_view value) {
        const std::string k(key);
        if (settings::ini::writable(station_, k, value)) {
            batch.putIfChanged(station_, k, value);
        }
    };
    put(text::kMathExpression, view_.triggerBox);
    put(text::kMathExpression2, view_.untilBox);
    const recording::SplitName name = recording::splitName(view_.fileBox);
    put(text::kLogFile, name.file);
    put(text::kLogFileDir, name.directory);
    (void)settings::Profile(text::kSettingsFile).put(batch);
}

}  // namespace latchbox
