#include "tools/quorvexii/core/recorder.h"

#include <algorithm>

#include "common/acquisition/engineering.h"
#include "common/recording/scan_expressions.h"
#include "common/settings/values.h"
#include "tools/quorvexii/core/formula.h"

namespace quorvexii {

namespace {

// No annotations, no next name at Close, a writer error in the file-name
// box; the file name is not kept in the settings.
constexpr recording::ShellStyle kStyle{
    .recording = {.annotations = false, .nextNameOnClose = false, .errorInFileBox = true},
    .settingsFile = text::kSettingsFile,
    .defaultLogFile = text::kDefaultFile,
    .messageTitle = {},
    .fileNameInSettings = false};

}  // namespace

Recorder::Recorder(Ports ports, std::string station, std::string dataDirectory)
    : RecorderShell({ports.acquisition, ports.chart, ports.writer, ports.dialogs},
                    std::move(station), std::move(dataDirectory), kStyle, view_, view_),
      evaluator_(ports.evaluator),
      pipeline_(ports.evaluator) {
    view_.comment = std::string(text::kCommentInitial);
}

Recorder::~Recorder() = default;

// --- Load and exit ---------------------------------------------------------

void Recorder::load() {
    readSettings();
    view_.unit = std::string(text::kDefaultUnit);
    view_.comment = std::string(text::kCommentInitial);
    const int n = channelCountOrZero();
    plan_ = chartPlan(n);
    const double rate = ports_.acquisition.sampleRate().valueOr(0);
    if (throughputTooHigh(rate, n)) {
        message(text::kThroughput, ui::Icon::Information);
        run_.quit = true;
    }
}

void Recorder::readOwnSettings(const settings::Profile& /*profile*/,
                               const recording::SettingGet& get) {
    const Settings values = quorvexii::readSettings(get);
    view_.expression = values.expression;
    view_.max = values.max;
    view_.min = values.min;
}

void Recorder::writeOwnSettings(settings::Batch& /*batch*/, const recording::SettingPut& put) {
    quorvexii::writeSettings(Settings{view_.expression, view_.max, view_.min}, put);
}

void Recorder::exit() {
    // Recording: the file is closed as Close closes it. Paused: closed too,
    // so nothing recorded is lost. Also after the acquisition stopped.
    session_.exit();
    if (running_) {
        stopRun();
    }
    RecorderShell::writeSettings();
}

// --- Start and Stop ----------------------------------------------------------

void Recorder::setEditorEnabled(bool on) {
    view_.editorEnabled = on;
}

bool Recorder::start() {
    if (running_) {
        return false;
    }
    auto& acquisition = ports_.acquisition;
    (void)acquisition.attach();
    const int n = channelCountOrZero();
    const double max = settings::toNumber(view_.max);
    const double min = settings::toNumber(view_.min);
    if (max == min) {
        return refuse();  // without a message
    }
    const Check checked = check(view_.expression, n);
    if (!checked.ok) {
        message(notFoundMessage(checked, view_.expression), ui::Icon::Error);
        return refuse();
    }
    // The trial on the newest scans; a failed read fails it as a failed
    // evaluation does.
    auto newest = acquisition.newestScansValues(checked.depth + 1);
    const acq::ValueBlock values = newest ? std::move(newest).value() : acq::ValueBlock{};
    const double trialRate = acquisition.sampleRate().valueOr(0);
    if (!recording::trialPasses(view_.expression, checked.depth, n, values, trialRate,
                                evaluator_)) {
        message(text::kEvaluationFailed, ui::Icon::Error);
        return refuse();
    }
    (void)acquisition.detach();

    // The run.
    channels_ = n;
    depth_ = checked.depth;
    max_ = max;
    min_ = min;
    unit_ = view_.unit;
    wanted_.assign(static_cast<std::size_t>(n), 1);
    slopes_.assign(static_cast<std::size_t>(n), 0.0);
    intercepts_.assign(static_cast<std::size_t>(n), 0.0);
    view_.reading.reset();
    view_.readingText.clear();
    (void)acquisition.setDeliveryMode(0);
    (void)acquisition.attach();
    const double rate = acquisition.sampleRate().valueOr(0);
    (void)acquisition.detach();
    pipeline_.start(n, depth_, rate, view_.expression, max, min);
    (void)acquisition.setDeliveryMode(1);
    (void)acquisition.attach();

    setEditorEnabled(false);
    running_ = true;
    ranOnce_ = true;
    session_.setRunning(true);
    run_.startEnabled = false;
    run_.stopEnabled = true;
    view_.recordEnabled = session_.state() == recording::RecordState::Off;
    // A file left open when the acquisition stopped goes on with this run:
    // what follows does not continue what came before.
    session_.gapMark();

    // The chart: the calculated channel alone as trace 0 from 17 channels
    // on, else as trace n beside the acquired ones.
    auto& chart = ports_.chart;
    plan_ = chartPlan(n);
    chart.setSourceChannel(plan_.sourceChannel);
    if (plan_.plotOnlyLocked) {
        view_.calculatedOnly = true;
        view_.calculatedOnlyEnabled = false;
    } else {
        view_.calculatedOnlyEnabled = true;
        chart.setChannelMask(plotMask(view_.calculatedOnly, plan_.calculatedTrace));
    }
    chart.setActiveTrace(plan_.calculatedTrace);
    chart.setMarkActiveTrace(true);
    view_.labelsEnabled = true;
    refreshLabels();
    return true;
}

void Recorder::stopRun() {
    session_.setRunning(false);
    session_.end();
    (void)ports_.acquisition.detach();
    running_ = false;
    setEditorEnabled(true);
    run_.startEnabled = true;
    run_.stopEnabled = false;
    view_.labelsEnabled = false;
}

void Recorder::onAcquisitionStopped() {
    if (!running_) {
        return;
    }
    running_ = false;
    run_.startEnabled = true;
    run_.stopEnabled = false;
    // No block comes until the next Start: Record would record nothing.
    if (session_.state() == recording::RecordState::Off) {
        view_.recordEnabled = false;
    }
}

// --- Recording ---------------------------------------------------------------

void Recorder::record() {
    if (!running_ || session_.state() != recording::RecordState::Off) {
        return;
    }
    auto& acquisition = ports_.acquisition;
    std::vector<recording::FileChannel> channels;
    channels.reserve(static_cast<std::size_t>(channels_) + 1);
    for (int c = 0; c < channels_; ++c) {
        const double slope = acquisition.slope(c).valueOr(0);
        const double intercept = acquisition.intercept(c).valueOr(0);
        channels.push_back({acq::rangeHigh(slope, intercept),
                            acq::rangeLow(slope, intercept),
                            acquisition.unitName(c).valueOr(""),
                            {}});
    }
    // The engineering values of +32768 and -32768 on the calculated scale.
    const double half = (max_ - min_) / 65536.0;
    const double mid = (max_ + min_) / 2.0;
    channels.push_back({half * 32768.0 + mid, half * -32768.0 + mid, unit_, {}});
    (void)session_.record(acquisition.sampleRate().valueOr(0), channels);
}

// --- The chart and the labels --------------------------------------------------

void Recorder::refreshLabels() {
    if (!ranOnce_) {
        return;
    }
    const std::int16_t trace = plan_.calculatedTrace;
    view_.maxLabel = rangeLabel(max_, min_, ports_.chart.traceTop(trace), unit_);
    view_.minLabel = rangeLabel(max_, min_, ports_.chart.traceBottom(trace), unit_);
}

void Recorder::setCalculatedOnly(bool on) {
    if (!view_.calculatedOnlyEnabled) {
        return;  // ticked for good while the calculated channel is drawn alone
    }
    view_.calculatedOnly = on;
    ports_.chart.setChannelMask(plotMask(on, plan_.calculatedTrace));
}

void Recorder::restoreFullRange() {
    const std::int16_t trace = plan_.calculatedTrace;
    ports_.chart.setTraceTop(trace, 32768);
    ports_.chart.setTraceBottom(trace, -32768);
    refreshLabels();
}

// --- The block pipeline --------------------------------------------------------

void Recorder::onNewData() {
    const acq::CountBlock* counts = readBlock(channels_);
    if (counts == nullptr || !readScales(wanted_, slopes_, intercepts_)) {
        return;
    }
    if (!pipeline_.process(*counts, slopes_, intercepts_)) {
        // The expression passed the trial at Start but fails on the values
        // of the run (a square root of a negative value): the run ends as
        // Stop ends it rather than charting or recording counts that stand
        // for no value.
        stopRun();
        message(text::kEvaluationFailed, ui::Icon::Error);
        return;
    }
    const double value = pipeline_.lastValue();
    view_.reading = value;
    view_.readingText = readingText(value);
    ports_.chart.append(pipeline_.output());
    session_.append(pipeline_.output());
}

}  // namespace quorvexii
