/*
 * Builds the recorder's Qt window and passes every user action to the Recorder. The window owns
 * the widgets and the Recorder, and gives the Recorder its chart as a port. Each handler calls one
 * Recorder method and then refresh(), which copies the whole View into the widgets, so the
 * Recorder decides and the window only shows. build() must run before the Recorder is made,
 * because the Recorder's ports need chart_.
 */
#include "tools/quorvexii/window.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/recording/qt/widgets.h"

namespace quorvexii {

using namespace recording::widgets;

namespace {

// Creates a push button with an object name, so that it can be found by name.
QPushButton* button(QWidget* parent, const char* name, std::string_view caption) {
    auto* b = new QPushButton(qs(caption), parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

Window::Window(Parts parts, std::string station, std::string dataDirectory, QWidget* parent)
    : RecorderWindow(parts.acquisition, parent) {
    // Must come first: chart_ is created here and handed to the Recorder below.
    build();
    recorder_ = std::make_unique<Recorder>(
        Ports{parts.acquisition, parts.evaluator, *chart_, parts.writer, parts.dialogs},
        std::move(station), std::move(dataDirectory));
    attach(*recorder_, recorder_->view());
    // The chart's range event goes to the recorder, then into the labels.
    chart_->onRangeChanged([this] {
        recorder_->onChartRangeChanged();
        refresh();
    });
    connectControls();
    // Loads only after the controls are connected. The Recorder may set view().quit here, which
    // main checks before running.
    recorder_->load();
    refresh();
}

Window::~Window() {
    // Clears the range callback first, so no chart event reaches a Recorder that is being
    // destroyed.
    chart_->onRangeChanged(nullptr);
    release();
    // The Recorder is destroyed while the chart, a child widget that it still refers to, exists;
    // the widgets are destroyed later with the window.
    recorder_.reset();
}

void Window::build() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);

    // The chart with the Max, Reading and Min labels beside it: Max at the
    // chart's top, Reading at its middle, Min at its bottom.
    auto* chartRow = new QHBoxLayout;
    chart_ = new scopewidget::ScopeWidget(central);
    chart_->setObjectName("chart");
    chart_->setMinimumSize(320, 180);
    chartRow->addWidget(chart_, 1);
    auto* labels = new QVBoxLayout;
    maxLabel_ = new QLabel(central);
    maxLabel_->setObjectName("maxLabel");
    readingLabel_ = new QLabel(central);
    readingLabel_->setObjectName("readingLabel");
    minLabel_ = new QLabel(central);
    minLabel_->setObjectName("minLabel");
    QFont bold = readingLabel_->font();
    bold.setBold(true);
    readingLabel_->setFont(bold);
    // Only Max and Min are filtered, because a click on either one restores the calculated trace's
    // full range.
    for (QLabel* label : {maxLabel_, minLabel_}) {
        label->installEventFilter(this);
        label->setCursor(Qt::PointingHandCursor);
    }
    auto* readingCaption = new QLabel(qs(text::kReadingCaption), central);
    labels->addWidget(maxLabel_);
    labels->addStretch(1);
    labels->addWidget(readingCaption);
    labels->addWidget(readingLabel_);
    labels->addStretch(1);
    labels->addWidget(minLabel_);
    auto* labelColumn = new QWidget(central);
    labelColumn->setLayout(labels);
    // A fixed width, so that the chart keeps its size as the reading changes.
    labelColumn->setFixedWidth(170);
    chartRow->addWidget(labelColumn);
    layout->addLayout(chartRow, 1);

    // The calculated channel.
    auto* channel = new QGridLayout;
    expressionBox_ = lineEdit(central, "expressionBox");
    maxBox_ = lineEdit(central, "maxBox");
    minBox_ = lineEdit(central, "minBox");
    unitBox_ = lineEdit(central, "unitBox");
    calculatedOnly_ = checkBox(central, "calculatedOnly", text::kPlotCalculatedOnly);
    channel->addWidget(new QLabel(qs(text::kExpressionLabel), central), 0, 0);
    channel->addWidget(expressionBox_, 0, 1, 1, 5);
    channel->addWidget(calculatedOnly_, 0, 6);
    channel->addWidget(new QLabel(qs(text::kMaxLabel), central), 1, 0);
    channel->addWidget(maxBox_, 1, 1);
    channel->addWidget(new QLabel(qs(text::kMinLabel), central), 1, 2);
    channel->addWidget(minBox_, 1, 3);
    channel->addWidget(new QLabel(qs(text::kUnitLabel), central), 1, 4);
    channel->addWidget(unitBox_, 1, 5);
    channel->setColumnStretch(1, 1);
    channel->setColumnStretch(3, 1);
    channel->setColumnStretch(5, 1);
    layout->addLayout(channel);

    // Run control and recording.
    auto* runRow = new QHBoxLayout;
    startButton_ = button(central, "startButton", text::kStartCaption);
    stopButton_ = button(central, "stopButton", text::kStopCaption);
    recordButton_ = button(central, "recordButton", text::kRecordCaption);
    closeButton_ = button(central, "closeButton", text::kCloseCaption);
    pauseButton_ = button(central, "pauseButton", text::kPauseCaption);
    fileLabel_ = new QLabel(central);
    fileLabel_->setObjectName("fileLabel");
    fileBox_ = lineEdit(central, "fileBox");
    commentBox_ = lineEdit(central, "commentBox");
    clipboardButton_ = button(central, "clipboardButton", text::kClipboardCaption);
    for (QWidget* w : std::initializer_list<QWidget*>{startButton_, stopButton_, recordButton_,
                                                      closeButton_, pauseButton_}) {
        runRow->addWidget(w);
        // Pause hides Record and Close: Pause stays where it was clicked.
        keepPlaceWhenHidden(w);
    }
    runRow->addStretch(1);
    runRow->addWidget(clipboardButton_);
    layout->addLayout(runRow);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(fileLabel_);
    fileRow->addWidget(fileBox_, 1);
    fileRow->addWidget(commentBox_, 1);
    layout->addLayout(fileRow);
    fileNotice_ = new QLabel(central);
    fileNotice_->setObjectName("fileNotice");
    layout->addWidget(fileNotice_);

    resize(760, 520);
}

void Window::connectControls() {
    Recorder& r = *recorder_;
    // Wraps an action so that refresh() follows it and the widgets show any View change it made.
    const auto then = [this](auto action) {
        return [this, action](auto&&... args) {
            action(args...);
            refresh();
        };
    };
    // The result is dropped: a refused Start has already shown its message and left the View as it
    // was.
    connect(startButton_, &QPushButton::clicked, this, then([&r](bool) { (void)r.start(); }));
    connect(stopButton_, &QPushButton::clicked, this, then([&r](bool) { r.stop(); }));
    connect(recordButton_, &QPushButton::clicked, this, then([&r](bool) { r.record(); }));
    connect(closeButton_, &QPushButton::clicked, this, then([&r](bool) { r.closeFile(); }));
    connect(pauseButton_, &QPushButton::clicked, this, then([&r](bool) { r.pause(); }));
    // Not wrapped in then: copying to the clipboard changes nothing in the View.
    connect(clipboardButton_, &QPushButton::clicked, this, [&r](bool) { r.copyToClipboard(); });
    connect(calculatedOnly_, &QCheckBox::clicked, this,
            then([&r](bool on) { r.setCalculatedOnly(on); }));
    const auto box = [&](QLineEdit* edit, void (Recorder::*set)(std::string)) {
        // textEdited fires only on user edits, not on refresh()'s setText, so refreshing never
        // feeds the boxes back into the Recorder.
        connect(edit, &QLineEdit::textEdited, this,
                then([&r, set](const QString& t) { (r.*set)(str(t)); }));
    };
    box(expressionBox_, &Recorder::setExpression);
    box(maxBox_, &Recorder::setMax);
    box(minBox_, &Recorder::setMin);
    box(unitBox_, &Recorder::setUnit);
    box(fileBox_, &Recorder::setFileBox);
    box(commentBox_, &Recorder::setComment);
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == maxLabel_ || watched == minLabel_) &&
        event->type() == QEvent::MouseButtonPress) {
        // Both labels share labelsEnabled, so checking Max stands for Min as well. While they are
        // disabled the click is still consumed and does nothing.
        if (maxLabel_->isEnabled()) {
            recorder_->restoreFullRange();
            refresh();
        }
        return true;
    }
    return RecorderWindow::eventFilter(watched, event);
}

// Rewrites every widget from the View on each call, so no widget keeps state of its own between
// actions.
void Window::refresh() {
    const View& v = recorder_->view();
    showTitle();

    setText(expressionBox_, v.expression);
    setText(maxBox_, v.max);
    setText(minBox_, v.min);
    setText(unitBox_, v.unit);
    for (QLineEdit* box : {expressionBox_, maxBox_, minBox_, unitBox_}) {
        box->setEnabled(v.editorEnabled);
    }
    setChecked(calculatedOnly_, v.calculatedOnly);
    calculatedOnly_->setEnabled(v.calculatedOnlyEnabled);

    startButton_->setEnabled(v.startEnabled);
    stopButton_->setEnabled(v.stopEnabled);
    showRecording(
        {recordButton_, closeButton_, pauseButton_, fileLabel_, fileBox_, commentBox_, fileNotice_},
        v);
    // The same button is Pause while recording and Resume while paused, so its caption follows the
    // record state.
    pauseButton_->setText(qs(recorder_->recordState() == recording::RecordState::Paused
                                 ? text::kResumeCaption
                                 : text::kPauseCaption));

    setText(maxLabel_, v.maxLabel);
    setText(readingLabel_, v.readingText);
    setText(minLabel_, v.minLabel);
    // The Reading label is greyed along with Max and Min outside a run.
    for (QLabel* label : {maxLabel_, readingLabel_, minLabel_}) {
        label->setEnabled(v.labelsEnabled);
    }
}

}  // namespace quorvexii
