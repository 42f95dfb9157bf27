#include "tools/quorvexiii/window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/recording/display.h"
#include "common/recording/qt/channel_dialog.h"
#include "common/recording/qt/widgets.h"
#include "common/ui/qt_colour.h"
#include "tools/quorvexiii/core/texts.h"

namespace quorvexiii {

using namespace recording::widgets;

Window::Window(Parts parts, std::string station, std::string dataDirectory, QWidget* parent)
    : QMainWindow(parent),
      parts_(parts),
      events_(std::make_unique<recording::ListenerRelay>(
          [this]() -> acq::AcquisitionListener* { return recorder_.get(); },
          [this] { afterEvent(); })) {
    build();
    recorder_ = std::make_unique<Recorder>(
        Ports{parts.acquisition, parts.evaluator, *chart_, parts.writer, parts.dialogs},
        std::move(station), std::move(dataDirectory));
    parts.acquisition.setListener(events_.get());
    // The chart's range event goes to the recorder, then into the labels.
    chart_->onRangeChanged([this] {
        recorder_->onChartRangeChanged();
        refresh();
    });
    connectControls();
    recorder_->load();
    refresh();
}

Window::~Window() {
    // The recorder goes first and takes its registrations with it.
    chart_->onRangeChanged(nullptr);
    recorder_.reset();
    parts_.acquisition.setListener(nullptr);
}

void Window::build() {
    central_ = new QWidget(this);
    setCentralWidget(central_);
    central_->installEventFilter(this);

    loadConfig_ = menuBar()->addAction(qs(text::kLoadConfig));
    saveConfig_ = menuBar()->addAction(qs(text::kSaveConfig));

    // The chart and what stands beside it: placed by layOut().
    chart_ = new scopewidget::ScopeWidget(central_);
    chart_->setObjectName("chart");
    maxLabel_ = new QLabel(central_);
    maxLabel_->setObjectName("maxLabel");
    readingLabel_ = new QLabel(central_);
    readingLabel_->setObjectName("readingLabel");
    readingLabel_->setToolTip(qs(text::kReadingTip));
    minLabel_ = new QLabel(central_);
    minLabel_->setObjectName("minLabel");
    for (QLabel* label : {maxLabel_, readingLabel_, minLabel_}) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    QFont reading = readingLabel_->font();
    reading.setBold(true);
    readingLabel_->setFont(reading);
    maxLabel_->installEventFilter(this);
    minLabel_->installEventFilter(this);
    maxLabel_->setCursor(Qt::PointingHandCursor);
    minLabel_->setCursor(Qt::PointingHandCursor);
    swatch_ = new QFrame(central_);
    swatch_->setObjectName("swatch");
    swatch_->setFrameShape(QFrame::Box);
    swatch_->setAutoFillBackground(true);
    spreadButton_ = pictureButton(central_, "spreadButton", Picture::Spread, text::kSpreadTip);
    fullScaleButton_ = new QPushButton(qs(text::kFullScaleCaption), central_);
    fullScaleButton_->setObjectName("fullScaleButton");
    fullScaleButton_->setToolTip(qs(text::kFullScaleTip));

    // Everything below the chart, in Qt layouts.
    panel_ = new QWidget(central_);
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(8, 0, 8, 4);
    panelLayout->setSpacing(4);

    auto* runRow = new QHBoxLayout;
    startButton_ = pictureButton(panel_, "startButton", Picture::Start, {});
    stopButton_ = pictureButton(panel_, "stopButton", Picture::Stop, {});
    recordButton_ = pictureButton(panel_, "recordButton", Picture::Record, text::kRecordTip);
    pauseButton_ = pictureButton(panel_, "pauseButton", Picture::Pause, text::kPauseTip);
    closeButton_ = pictureButton(panel_, "closeButton", Picture::Close, text::kCloseTip);
    fileLabel_ = new QLabel(panel_);
    fileLabel_->setObjectName("fileLabel");
    fileBox_ = lineEdit(panel_, "fileBox");
    commentBox_ = lineEdit(panel_, "commentBox", text::kCommentTip);
    clipboardTextButton_ = new QPushButton(qs(text::kClipboardCaption), panel_);
    clipboardTextButton_->setObjectName("clipboardTextButton");
    for (QWidget* w : std::initializer_list<QWidget*>{startButton_, stopButton_, recordButton_,
                                                      pauseButton_, closeButton_}) {
        runRow->addWidget(w);
    }
    runRow->addSpacing(8);
    runRow->addWidget(fileLabel_);
    runRow->addWidget(fileBox_, 1);
    runRow->addWidget(commentBox_, 1);
    runRow->addWidget(clipboardTextButton_);
    panelLayout->addLayout(runRow);
    fileNotice_ = new QLabel(panel_);
    fileNotice_->setObjectName("fileNotice");
    panelLayout->addWidget(fileNotice_);

    auto* frames = new QHBoxLayout;
    configFrame_ = new QGroupBox(panel_);
    configFrame_->setObjectName("configFrame");
    auto* config = new QGridLayout(configFrame_);
    config->setContentsMargins(6, 4, 6, 4);
    config->setVerticalSpacing(3);
    channelBox_ = new QComboBox(configFrame_);
    channelBox_->setObjectName("channelBox");
    channelBox_->setMinimumContentsLength(9);
    expressionBox_ = lineEdit(configFrame_, "expressionBox", text::kExpressionTip);
    chartIt_ = checkBox(configFrame_, "chartIt", text::kChartItCaption);
    selectButton_ =
        pictureButton(configFrame_, "selectButton", Picture::Channels, kSelectButtonTip);
    maxBox_ = lineEdit(configFrame_, "maxBox", text::kMaxTip);
    minBox_ = lineEdit(configFrame_, "minBox", text::kMinTip);
    unitBox_ = lineEdit(configFrame_, "unitBox", text::kUnitTip);
    annotationBox_ = lineEdit(configFrame_, "annotationBox");
    config->addWidget(channelBox_, 0, 0, 1, 2);
    config->addWidget(expressionBox_, 0, 2, 1, 5);
    config->addWidget(chartIt_, 0, 7);
    config->addWidget(selectButton_, 0, 8);
    config->addWidget(new QLabel(qs(text::kMaxLabel), configFrame_), 1, 0);
    config->addWidget(maxBox_, 1, 1);
    config->addWidget(new QLabel(qs(text::kMinLabel), configFrame_), 1, 2);
    config->addWidget(minBox_, 1, 3);
    config->addWidget(new QLabel(qs(text::kUnitLabel), configFrame_), 1, 4);
    config->addWidget(unitBox_, 1, 5);
    config->addWidget(new QLabel(qs(text::kAnnotationLabel), configFrame_), 1, 6);
    config->addWidget(annotationBox_, 1, 7, 1, 2);
    config->setColumnStretch(1, 1);
    config->setColumnStretch(3, 1);
    config->setColumnStretch(5, 1);
    config->setColumnStretch(7, 2);
    frames->addWidget(configFrame_, 1);

    displayFrame_ = new QGroupBox(qs(text::kDisplayFrame), panel_);
    displayFrame_->setObjectName("displayFrame");
    auto* display = new QGridLayout(displayFrame_);
    display->setContentsMargins(6, 4, 6, 4);
    display->setVerticalSpacing(3);
    scroll_ = checkBox(displayFrame_, "scroll", text::kScrollCaption, text::kScrollTip);
    eraseBar_ = checkBox(displayFrame_, "eraseBar", text::kEraseBarCaption);
    markActive_ =
        checkBox(displayFrame_, "markActive", text::kMarkActiveCaption, text::kMarkActiveTip);
    stepBox_ = lineEdit(displayFrame_, "stepBox", text::kStepTip);
    stepBox_->setMaximumWidth(48);
    clipboardButton_ =
        pictureButton(displayFrame_, "clipboardButton", Picture::Clipboard, text::kClipboardTip);
    display->addWidget(scroll_, 0, 0);
    display->addWidget(eraseBar_, 0, 1);
    display->addWidget(markActive_, 1, 0, 1, 2);
    display->addWidget(new QLabel(qs(text::kStepCaption), displayFrame_), 0, 2);
    display->addWidget(stepBox_, 0, 3);
    display->addWidget(clipboardButton_, 1, 3);
    frames->addWidget(displayFrame_);
    panelLayout->addLayout(frames);
    panelLayout->addStretch();

    // The minimum size of the window, in pixels of this screen.
    const double twips = 1440.0 / std::max(logicalDpiX(), 1);
    central_->setMinimumSize(static_cast<int>(Layout::kMinWidth / twips),
                             static_cast<int>(Layout::kMinHeight / twips));
    resize(static_cast<int>(11000 / twips), static_cast<int>(8200 / twips));
}

void Window::connectControls() {
    Recorder& r = *recorder_;
    const auto then = [this](auto action) {
        return [this, action](auto&&... args) {
            action(args...);
            refresh();
        };
    };
    connect(startButton_, &QToolButton::clicked, this, then([&r](bool) { (void)r.start(); }));
    connect(stopButton_, &QToolButton::clicked, this, then([&r](bool) { r.stop(); }));
    connect(recordButton_, &QToolButton::clicked, this, then([&r](bool) { r.record(); }));
    connect(pauseButton_, &QToolButton::clicked, this, then([&r](bool) { r.pause(); }));
    connect(closeButton_, &QToolButton::clicked, this, then([&r](bool) { r.closeFile(); }));
    connect(fileBox_, &QLineEdit::textEdited, this,
            then([&r](const QString& t) { r.setFileBox(str(t)); }));
    connect(commentBox_, &QLineEdit::textEdited, this,
            then([&r](const QString& t) { r.setComment(str(t)); }));

    const auto box = [&](QLineEdit* edit, Box which) {
        connect(edit, &QLineEdit::textEdited, this,
                then([&r, which](const QString& t) { r.setBox(which, str(t)); }));
    };
    box(maxBox_, Box::Max);
    box(minBox_, Box::Min);
    box(expressionBox_, Box::Expression);
    box(unitBox_, Box::Unit);
    box(annotationBox_, Box::Annotation);
    connect(channelBox_, &QComboBox::activated, this, then([&r](int i) { r.selectEntry(i); }));
    connect(chartIt_, &QCheckBox::clicked, this, then([&r](bool on) { r.setChartIt(on); }));
    connect(selectButton_, &QToolButton::clicked, this, [this](bool) { chooseChannels(); });

    connect(scroll_, &QCheckBox::clicked, this, then([&r](bool on) { r.setScroll(on); }));
    connect(eraseBar_, &QCheckBox::clicked, this, then([&r](bool on) { r.setEraseBar(on); }));
    connect(markActive_, &QCheckBox::clicked, this,
            then([&r](bool on) { r.setMarkActiveChannel(on); }));
    connect(stepBox_, &QLineEdit::textEdited, this,
            then([&r](const QString& t) { r.setStepText(str(t)); }));
    connect(clipboardButton_, &QToolButton::clicked, this, [&r](bool) { r.copyToClipboard(); });
    connect(clipboardTextButton_, &QPushButton::clicked, this, [&r](bool) { r.copyToClipboard(); });
    connect(spreadButton_, &QToolButton::clicked, this, then([&r](bool) { r.spreadTraces(); }));
    connect(fullScaleButton_, &QPushButton::clicked, this, then([&r](bool) { r.fullScale(); }));
}

void Window::chooseChannels() {
    ChannelDialog dialog(recorder_->openChannelSelection(), parts_.dialogs, recorder_->view().title,
                         this);
    if (dialogHook_) {
        dialogHook_(dialog);
    }
    if (dialog.exec() == QDialog::Accepted) {
        recorder_->applyChannelSelection(dialog.flags());
    }
    refresh();
}

void Window::afterEvent() {
    refresh();
    if (recorder_->view().quit) {
        // Not from inside the acquisition's own event.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    if (watched == central_ && event->type() == QEvent::Resize) {
        layOut();
    } else if ((watched == maxLabel_ || watched == minLabel_) &&
               event->type() == QEvent::MouseButtonPress) {
        if (maxLabel_->isEnabled()) {
            recorder_->toggleLabelMode();
            refresh();
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void Window::layOut() {
    if (!recorder_ || isMinimized()) {
        return;
    }
    const double twips = 1440.0 / std::max(logicalDpiX(), 1);
    const auto px = [twips](int t) { return static_cast<int>(t / twips + 0.5); };
    const Layout l = layoutFor(static_cast<int>(central_->width() * twips),
                               static_cast<int>(central_->height() * twips));
    const int margin = px(120);
    const int chartWidth = std::max(px(l.chartWidth) - margin, 40);
    const int chartHeight = std::max(px(l.chartHeight) - margin, 40);
    chart_->setGeometry(margin, margin, chartWidth, chartHeight);
    recorder_->setChartHeight(chartHeight);

    const int left = px(l.labelLeft);
    const int width = std::max(central_->width() - left - 4, 20);
    const int labelHeight = 2 * fontMetrics().height() + 4;
    const int chartBottom = margin + chartHeight;
    maxLabel_->setGeometry(left, margin, width, labelHeight);
    readingLabel_->setGeometry(left, margin + (chartHeight - labelHeight) / 2, width, labelHeight);
    minLabel_->setGeometry(left, chartBottom - labelHeight, width, labelHeight);
    const int button = 28;
    fullScaleButton_->setGeometry(left, margin + labelHeight + 4, std::min(width, 40), button);
    spreadButton_->setGeometry(left + std::min(width, 40) + 4, margin + labelHeight + 4, button,
                               button);
    swatch_->setGeometry(left, chartBottom - labelHeight - 22, std::min(width, 40), 16);
    panel_->setGeometry(0, chartBottom + 4, central_->width(),
                        std::max(central_->height() - chartBottom - 4, 0));
    refresh();
}

void Window::refresh() {
    const View& v = recorder_->view();
    // Only on a change: the title may carry a display suffix after it.
    if (v.title != shownTitle_) {
        shownTitle_ = v.title;
        setWindowTitle(qs(v.title));
    }

    configFrame_->setTitle(qs(v.frameCaption));
    setText(maxBox_, v.editor.max);
    setText(minBox_, v.editor.min);
    setText(expressionBox_, v.editor.expression);
    setText(unitBox_, v.editor.unit);
    setText(annotationBox_, v.editor.annotation);
    maxBox_->setEnabled(v.maxBoxEnabled);
    minBox_->setEnabled(v.minBoxEnabled);
    expressionBox_->setEnabled(v.expressionBoxEnabled);
    unitBox_->setEnabled(v.unitBoxEnabled);
    annotationBox_->setEnabled(v.annotationBoxEnabled);
    selectButton_->setEnabled(v.channelSelectEnabled);
    {
        const QSignalBlocker block(channelBox_);
        bool same = channelBox_->count() == static_cast<int>(v.channelBox.size());
        for (int i = 0; same && i < channelBox_->count(); ++i) {
            same = channelBox_->itemText(i) == qs(v.channelBox[static_cast<std::size_t>(i)]);
        }
        if (!same) {
            channelBox_->clear();
            for (const std::string& entry : v.channelBox) {
                channelBox_->addItem(qs(entry));
            }
        }
        channelBox_->setCurrentIndex(v.channelBoxIndex);
    }
    setChecked(chartIt_, v.chartIt);
    chartIt_->setEnabled(v.chartItEnabled);

    startButton_->setEnabled(v.startEnabled);
    stopButton_->setEnabled(v.stopEnabled);
    recordButton_->setEnabled(v.recordEnabled);
    recordButton_->setVisible(v.recordVisible);
    closeButton_->setEnabled(v.closeEnabled);
    closeButton_->setVisible(v.closeVisible);
    pauseButton_->setEnabled(v.pauseEnabled);
    pauseButton_->setToolTip(qs(v.pauseTip));
    spreadButton_->setEnabled(v.spreadEnabled);
    loadConfig_->setEnabled(v.menuEnabled);
    saveConfig_->setEnabled(v.menuEnabled);

    setText(fileLabel_, v.fileLabel);
    setText(fileBox_, v.fileBox);
    fileBox_->setVisible(v.fileBoxVisible);
    setText(commentBox_, v.comment);
    commentBox_->setVisible(v.commentVisible);
    setText(fileNotice_, v.fileNotice);
    fileNotice_->setVisible(!v.fileNotice.empty());

    setText(maxLabel_, v.maxLabel);
    setText(readingLabel_, v.readingText);
    setText(minLabel_, v.minLabel);
    maxLabel_->setEnabled(v.maxLabelEnabled);
    readingLabel_->setEnabled(v.readingLabelEnabled);
    minLabel_->setEnabled(v.minLabelEnabled);
    QPalette palette = swatch_->palette();
    palette.setColor(QPalette::Window,
                     v.swatch ? ui::toQColor(*v.swatch) : this->palette().color(QPalette::Window));
    swatch_->setPalette(palette);

    displayFrame_->setVisible(v.displayFrameVisible);
    setChecked(scroll_, v.scroll);
    setChecked(eraseBar_, v.eraseBar);
    eraseBar_->setVisible(v.eraseBarVisible);
    setChecked(markActive_, v.markActiveChannel);
    setText(stepBox_, v.stepText);
}

void Window::closeEvent(QCloseEvent* event) {
    if (!exited_) {
        exited_ = true;
        recorder_->exit();
    }
    event->accept();
}

}  // namespace quorvexiii
