/*
 * Builds the trigger recorder's Qt window and routes every button, edit and timer tick to the
 * Recorder, redrawing all widgets from its View after each one. The Recorder is created after the
 * widgets, since its chart port is the window's scope widget; it is then attached, loaded and
 * drawn once. Widgets are parented to the window, so Qt deletes them; only the Recorder is owned
 * through recorder_.
 */
#include "tools/latchbox/window.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/recording/captions.h"
#include "common/recording/qt/widgets.h"
#include "common/recording/scan_expressions.h"
#include "common/ui/qt_colour.h"

namespace latchbox {

using namespace recording::widgets;

Window::Window(Parts parts, std::string station, std::string dataDirectory, QWidget* parent)
    : RecorderWindow(parts.acquisition, parent) {
    build();
    // build has to run first: the Recorder takes *chart_, which is null until then.
    recorder_ = std::make_unique<Recorder>(
        Ports{parts.acquisition, parts.evaluator, *chart_, parts.writer, parts.dialogs},
        std::move(station), std::move(dataDirectory));
    attach(*recorder_, recorder_->view());
    connectControls();
    recorder_->load();
    refresh();
}

Window::~Window() {
    // release runs while the recorder still exists, and the recorder goes before the widgets Qt
    // deletes later, among them the chart it draws into.
    release();
    recorder_.reset();
}

void Window::build() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);

    chart_ = new scopewidget::ScopeWidget(central);
    chart_->setObjectName("chart");
    chart_->setMinimumSize(320, 180);
    layout->addWidget(chart_, 1);

    triggerFrame_ = new QGroupBox(qs(text::kTriggerFrame), central);
    triggerFrame_->setObjectName("triggerFrame");
    auto* conditions = new QHBoxLayout(triggerFrame_);
    triggerBox_ = lineEdit(triggerFrame_, "triggerBox", recording::kExpressionTip);
    untilBox_ = lineEdit(triggerFrame_, "untilBox", recording::kExpressionTip);
    indicator_ = new QFrame(triggerFrame_);
    indicator_->setObjectName("indicator");
    indicator_->setFrameShape(QFrame::Box);
    indicator_->setAutoFillBackground(true);
    indicator_->setFixedSize(24, 24);
    conditions->addWidget(triggerBox_, 1);
    conditions->addWidget(new QLabel(qs(text::kUntilLabel), triggerFrame_));
    conditions->addWidget(untilBox_, 1);
    conditions->addWidget(indicator_);
    layout->addWidget(triggerFrame_);

    auto* recordedRow = new QHBoxLayout;
    recordedRow->addWidget(new QLabel(qs(text::kRecordedLabel), central));
    recordedMessage_ = new QLabel(central);
    recordedMessage_->setObjectName("recordedMessage");
    recordedRow->addWidget(recordedMessage_, 1);
    layout->addLayout(recordedRow);

    auto* runRow = new QHBoxLayout;
    startButton_ = pictureButton(central, "startButton", Picture::Start, {});
    stopButton_ = pictureButton(central, "stopButton", Picture::Stop, {});
    recordButton_ =
        pictureButton(central, "recordButton", Picture::Record, recording::captions::kRecordTip);
    closeButton_ =
        pictureButton(central, "closeButton", Picture::Close, recording::captions::kCloseTip);
    fileBox_ = lineEdit(central, "fileBox");
    for (QWidget* w : {static_cast<QWidget*>(startButton_), static_cast<QWidget*>(stopButton_),
                       static_cast<QWidget*>(recordButton_), static_cast<QWidget*>(closeButton_)}) {
        runRow->addWidget(w);
    }
    runRow->addSpacing(8);
    runRow->addWidget(new QLabel(qs(recording::kFileLabel), central));
    runRow->addWidget(fileBox_, 1);
    layout->addLayout(runRow);

    timer_ = new QTimer(this);
    timer_->setObjectName("timer");
    // The timer is only set up here; refresh starts and stops it from the View's timerRunning.
    timer_->setInterval(100);
    resize(720, 480);
}

void Window::connectControls() {
    Recorder& r = *recorder_;
    // then wraps an action so the View is redrawn right after it; this is how every control's
    // effect reaches the screen.
    const auto then = [this](auto action) {
        return [this, action](auto&&... args) {
            action(std::forward<decltype(args)>(args)...);
            refresh();
        };
    };
    connect(startButton_, &QToolButton::clicked, this, then([&r](bool) { (void)r.start(); }));
    connect(stopButton_, &QToolButton::clicked, this, then([&r](bool) { r.stop(); }));
    connect(recordButton_, &QToolButton::clicked, this, then([&r](bool) { r.record(); }));
    connect(closeButton_, &QToolButton::clicked, this, then([&r](bool) { r.closeFile(); }));
    // textEdited fires only for user typing, not for setText, so refresh writing the boxes does
    // not feed back into the recorder.
    connect(triggerBox_, &QLineEdit::textEdited, this,
            then([&r](const QString& t) { r.setTriggerBox(str(t)); }));
    connect(untilBox_, &QLineEdit::textEdited, this,
            then([&r](const QString& t) { r.setUntilBox(str(t)); }));
    connect(fileBox_, &QLineEdit::textEdited, this,
            then([&r](const QString& t) { r.setFileBox(str(t)); }));
    connect(timer_, &QTimer::timeout, this, [this, &r] {
        r.onTimer();
        refresh();
    });
}

void Window::refresh() {
    const View& v = recorder_->view();
    showTitle();
    setText(triggerBox_, v.triggerBox);
    setText(untilBox_, v.untilBox);
    triggerBox_->setEnabled(v.conditionBoxesEnabled);
    untilBox_->setEnabled(v.conditionBoxesEnabled);
    QPalette palette = indicator_->palette();
    // With no indicator colour yet, the frame takes the window's background colour, so it looks
    // blank.
    palette.setColor(QPalette::Window, v.indicator ? ui::toQColor(*v.indicator)
                                                   : this->palette().color(QPalette::Window));
    indicator_->setPalette(palette);
    setText(recordedMessage_, v.recorded);
    startButton_->setEnabled(v.startEnabled);
    stopButton_->setEnabled(v.stopEnabled);
    recordButton_->setEnabled(v.recordEnabled);
    closeButton_->setEnabled(v.closeEnabled);
    setText(fileBox_, v.fileBox);
    fileBox_->setReadOnly(v.fileBoxLocked);
    // The timer is touched only when its state differs, so refreshing during a run does not
    // restart the 100 ms interval.
    if (v.timerRunning != timer_->isActive()) {
        if (v.timerRunning) {
            timer_->start();
        } else {
            timer_->stop();
        }
    }
}

void Window::beforeExit() {
    // Stopping the timer first keeps any further tick from reaching the recorder during exit.
    timer_->stop();
}

}  // namespace latchbox
