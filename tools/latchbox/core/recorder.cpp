/*
 * Runs the trigger recorder's core. Start checks both conditions against the acquisition and
 * builds the run tables. Each data block is then scaled into values and walked by the trigger
 * state machine, and its pieces are charted and, while a file is open, written. state_ carries the
 * trigger state from block to block, and storedTriggers_ counts the current file's triggers,
 * driving both the switch to a new file after kTriggersPerFile and the label beside "Recorded:".
 * onNewData uses the tables that start builds, so a run needs start first.
 */
#include "tools/latchbox/core/recorder.h"

#include <algorithm>
#include <new>

#include "common/acquisition/engineering.h"
#include "common/recording/file_name.h"

namespace latchbox {

namespace {

// The trigger recorder writes no annotations, shows a writer error beside
// "Recorded:" and keeps the box's name, and counts the name up at Close.
constexpr recording::ShellStyle kStyle{
    .recording = {.annotations = false, .nextNameOnClose = true, .errorInFileBox = false},
    .settingsFile = text::kSettingsFile,
    .defaultLogFile = text::kDefaultLogFile,
    .messageTitle = {}};

}  // namespace

// view_ comes from the private ViewHolder base, which is declared before RecorderShell and so is
// built first; the same View is handed to the shell twice, once as its RunView and once as its
// RecordingView.
Recorder::Recorder(Ports ports, std::string station, std::string dataDirectory)
    : RecorderShell({ports.acquisition, ports.chart, ports.writer, ports.dialogs},
                    std::move(station), std::move(dataDirectory), kStyle, view_, view_),
      evaluator_(ports.evaluator),
      conditions_(ports.evaluator) {
    // A writer error ends the recording: the label says so.
    session_.onEnded([this] { showRecorded(); });
}

// --- Start and Stop ----------------------------------------------------------

bool Recorder::prepare(const std::string& condition, int n) {
    // A condition naming channels or look-back depths the acquisition lacks is rejected; the
    // message is the prefix, a colon and the condition as typed.
    if (!recording::referencesExist(condition, depth_, n)) {
        std::string text(recording::kNotFoundPrefix);
        text += ": ";
        text += condition;
        message(text, ui::Icon::Error);
        return false;
    }
    // A failed read fails the trial as a failed evaluation does.
    auto newest = ports_.acquisition.newestScansValues(depth_ + 1);
    // The read asks for depth_ + 1 scans, a look-back of depth_ scans behind one current scan;
    // with depth 2 that is 3 scans.
    const acq::ValueBlock values = newest ? std::move(newest).value() : acq::ValueBlock{};
    if (!recording::trialPasses(condition, depth_, n, values, rate_, evaluator_)) {
        message(recording::kEvaluationFailed, ui::Icon::Error);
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
    // Every run begins waiting for the trigger condition to be false, so a condition already true
    // at Start fires only after it has been false once.
    state_ = TriggerState::WaitFalse;
    // 2.
    if (view_.triggerBox.empty()) {
        message(text::kEnterExpression);
        return refuse();
    }
    // 3. Both conditions, with the look-back depth of the trigger condition.
    (void)ports_.acquisition.attach();
    const int n = channelCountOrZero();
    rate_ = ports_.acquisition.sampleRate().valueOr(0);
    depth_ = recording::lookBackDepth(view_.triggerBox);
    // The until condition is checked only when the trigger condition passes, so at most one error
    // message shows.
    if (!prepare(view_.triggerBox, n) || !prepare(view_.untilBox, n)) {
        return refuse();
    }
    // 4. The store of one block's stretch: n x 10001 counts.
    try {
        // A failed allocation refuses the run before any run table below changes, so the previous
        // tables and stored conditions stay as they were.
        piece_.resize(n, kReservedScans);
    } catch (const std::bad_alloc&) {
        message(text::kReserveFailed, ui::Icon::Error);
        return refuse();
    }
    // 6.
    (void)ports_.acquisition.detach();
    trigger_ = view_.triggerBox;
    until_ = view_.untilBox;
    channels_ = n;
    conditions_.start(n, depth_, rate_, trigger_, until_);
    history_.reset(n, depth_);
    wanted_.assign(static_cast<std::size_t>(n), 1);
    slopes_.assign(static_cast<std::size_t>(n), 0.0);
    intercepts_.assign(static_cast<std::size_t>(n), 0.0);
    storedTriggers_ = 0;
    // Clearing the painted state makes the run's first timer tick paint the indicator whatever the
    // state.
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
    showRecorded();
    view_.triggerBox = trigger_;
    view_.untilBox = until_;
}

// --- Recording -----------------------------------------------------------------

void Recorder::record() {
    // Record works only during a run and only with no file open; pressing it again while recording
    // does nothing.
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
    // file_ is read from the file box after record, so it holds the name the session used,
    // including one Record moved on to.
    file_ = recording::splitName(session_.fileBox()).file;
    showRecorded();
}

void Recorder::closeFile() {
    RecorderShell::closeFile();
    showRecorded();
}

void Recorder::showRecorded() {
    const std::string& notice = view_.fileNotice;
    const bool open = session_.state() != recording::RecordState::Off;
    // A file-access error always wins; otherwise, with a file open but no trigger stored yet, a
    // non-empty notice such as a moved-on name stays until the first trigger.
    if (notice == recording::kFileAccessError ||
        (open && storedTriggers_ == 0 && !notice.empty())) {
        // The error, or the name Record moved on to until the first trigger.
        view_.recorded = notice;
        return;
    }
    if (file_.empty()) {
        view_.recorded.clear();
        return;
    }
    // With 12 stored triggers and file_ TRIG000003.lbx the label reads "12 triggers in
    // TRIG000003.lbx"; 1 takes the singular and 0 the plural.
    view_.recorded = std::to_string(storedTriggers_);
    view_.recorded += storedTriggers_ == 1 ? text::kTriggerIn : text::kTriggersIn;
    view_.recorded += file_;
}

void Recorder::nextFile() {
    // The file is full: it ends as Close ends it, and the recording goes on
    // at once in the next file, so the next trigger is stored there.
    closeFile();
    record();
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
        }
    }
}

// --- The block walk ------------------------------------------------------------

void Recorder::store(const acq::CountBlock& counts, const Piece& piece) {
    // The file switch waits for the End piece, so the 8000th trigger's stretch lands in the same
    // file as its trigger; a stretch still open at a block's end keeps the current file.
    if (piece.kind == Piece::Kind::End) {
        // A file ends after its last trigger's stretch, so every file holds
        // whole stretches.
        if (session_.recording() && storedTriggers_ >= kTriggersPerFile) {
            nextFile();
        }
        return;
    }
    // piece_ is reshaped only when the channel count or piece length changes; a one-scan trigger
    // followed by a 500-scan stretch reshapes it from n x 1 to n x 500.
    if (piece_.channels() != channels_ || piece_.scans() != piece.count) {
        piece_.resize(channels_, piece.count);
    }
    for (int s = 0; s < piece.count; ++s) {
        const auto from = counts.scan(piece.first + s);
        std::copy(from.begin(), from.end(), piece_.scan(s).begin());
    }
    if (piece.kind == Piece::Kind::Trigger) {
        if (channels_ > 0) {
            // The trigger scan's first channel count gets its low two bits replaced by 1 0; for
            // example 13 becomes 14 and -1 becomes -2.
            piece_.at(0, 0) = markedTrigger(piece_.at(0, 0));
        }
        ports_.chart.append(piece_);
        if (session_.recording()) {
            // Every stored trigger gets its gap mark, the 8000th included,
            // so no trigger reads back joined to the stretch before it.
            ++storedTriggers_;
            session_.gapMark();
            session_.append(piece_);
            showRecorded();
        }
        return;
    }
    ports_.chart.append(piece_);
    session_.append(piece_);
}

void Recorder::onNewData() {
    const acq::CountBlock* block = readBlock(channels_);
    // A block that cannot be read or scaled is dropped whole: state_ does not move, so the walk
    // resumes with the next block.
    if (!block || !readScales(wanted_, slopes_, intercepts_)) {
        return;
    }
    const acq::CountBlock& counts = *block;
    const int scans = counts.scans();
    history_.load(counts, wanted_, slopes_, intercepts_);
    const acq::ValueBlock& values = history_.values();
    // Scan s of the block is read at row depth_ + s of the history values, past the depth_
    // look-back rows ahead of it.
    const Walk walk = walkBlock(state_, scans, [&](int condition, int s) {
        return conditions_.evaluate(condition, values, depth_ + s);
    });
    for (const Piece& piece : walk.pieces) {
        store(counts, piece);
    }
}

// --- Settings --------------------------------------------------------------------

void Recorder::load() {
    readSettings();
    ports_.chart.setTraceColour(5, recording::kTraceBlue);
    ports_.chart.setTraceColour(15, recording::kTraceBlue);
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

void Recorder::readOwnSettings(const settings::Profile& /*profile*/,
                               const recording::SettingGet& get) {
    view_.triggerBox = get(std::string(recording::kMathExpressionKey), text::kDefaultTrigger);
    view_.untilBox = get(std::string(text::kMathExpression2), text::kDefaultUntil);
    trigger_ = view_.triggerBox;
    until_ = view_.untilBox;
}

void Recorder::writeOwnSettings(settings::Batch& /*batch*/, const recording::SettingPut& put) {
    put(std::string(recording::kMathExpressionKey), view_.triggerBox);
    put(std::string(text::kMathExpression2), view_.untilBox);
}

}  // namespace latchbox
