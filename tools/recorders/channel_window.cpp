/*
 * Builds the shared window of the calculated-channel recorders and keeps it in step with a
 * ChannelRecorder and its ChannelView. The constructor creates every widget. attach stores the
 * recorder and view, routes the chart's range event, and wires each control to a recorder call;
 * most calls are wrapped in then() so the window redraws afterwards. refresh copies the view into
 * the widgets, and layOut, run on every resize of the central widget, places the chart and its
 * side widgets from a layout computed in twips. Until attach runs, recorder_ and view_ are null,
 * and refresh and layOut return at once.
 */
#include "tools/recorders/channel_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/recording/captions.h"
#include "common/recording/display.h"
#include "common/recording/qt/widgets.h"
#include "common/ui/qt_colour.h"

namespace recording {

using namespace widgets;
using namespace captions;

ChannelWindow::ChannelWindow(acq::AcquisitionControl& acquisition, ui::Dialogs& dialogs,
                             QWidget* parent)
    : RecorderWindow(acquisition, parent), dialogs_(dialogs) {
    build();
}

ChannelWindow::~ChannelWindow() {
    // The range callback captures this and calls into recorder_, so it is cleared before the
    // window's members go.
    chart_->onRangeChanged(nullptr);
}

void ChannelWindow::attach(ChannelRecorder& recorder, const ChannelView& view) {
    // recorder_ and view_ are set first because the range callback and connectControls both use
    // them, and refresh returns early while view_ is null.
    recorder_ = &recorder;
    view_ = &view;
    RecorderWindow::attach(recorder, view);
    // The chart's range event goes to the recorder, then into the labels.
    chart_->onRangeChanged([this] {
        recorder_->onChartRangeChanged();
        refresh();
    });
    // Each call adds a new set of connections, so a second attach would make every control reach
    // the recorder twice.
    connectControls();
}

void ChannelWindow::build() {
    central_ = new QWidget(this);
    setCentralWidget(central_);
    // The filter sends each resize of the central widget to layOut, which places the chart and its
    // side widgets by hand.
    central_->installEventFilter(this);

    loadConfig_ = menuBar()->addAction(qs(kLoadConfig));
    saveConfig_ = menuBar()->addAction(qs(kSaveConfig));

    // The chart and what stands beside it: placed by layOut().
    chart_ = new scopewidget::ScopeWidget(central_);
    chart_->setObjectName("chart");
    maxLabel_ = new QLabel(central_);
    maxLabel_->setObjectName("maxLabel");
    readingLabel_ = new QLabel(central_);
    readingLabel_->setObjectName("readingLabel");
    readingLabel_->setToolTip(qs(kReadingTip));
    minLabel_ = new QLabel(central_);
    minLabel_->setObjectName("minLabel");
    // Word wrap lets a label fill the two text lines that layOut sizes it for.
    for (QLabel* label : {maxLabel_, readingLabel_, minLabel_}) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    QFont reading = readingLabel_->font();
    reading.setBold(true);
    readingLabel_->setFont(reading);
    for (QLabel* label : {maxLabel_, minLabel_}) {
        // Clicks on the Max and Min labels are caught in eventFilter, which toggles the label
        // mode; the hand cursor shows that they can be clicked.
        label->installEventFilter(this);
        label->setCursor(Qt::PointingHandCursor);
    }
    swatch_ = new QFrame(central_);
    swatch_->setObjectName("swatch");
    swatch_->setFrameShape(QFrame::Box);
    swatch_->setAutoFillBackground(true);
    spreadButton_ = pictureButton(central_, "spreadButton", Picture::Spread, kSpreadTip);
    fullScaleButton_ = new QPushButton(qs(kFullScaleCaption), central_);
    fullScaleButton_->setObjectName("fullScaleButton");
    fullScaleButton_->setToolTip(qs(kFullScaleTip));

    // Everything below the chart, in Qt layouts.
    panel_ = new QWidget(central_);
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(8, 0, 8, 4);
    panelLayout->setSpacing(4);

    auto* runRow = new QHBoxLayout;
    startButton_ = pictureButton(panel_, "startButton", Picture::Start, {});
    stopButton_ = pictureButton(panel_, "stopButton", Picture::Stop, {});
    recordButton_ = pictureButton(panel_, "recordButton", Picture::Record, kRecordTip);
    pauseButton_ = pictureButton(panel_, "pauseButton", Picture::Pause, kPauseTip);
    closeButton_ = pictureButton(panel_, "closeButton", Picture::Close, kCloseTip);
    fileLabel_ = new QLabel(panel_);
    fileLabel_->setObjectName("fileLabel");
    fileBox_ = lineEdit(panel_, "fileBox");
    commentBox_ = lineEdit(panel_, "commentBox", kCommentTip);
    clipboardTextButton_ = new QPushButton(qs(kClipboardCaption), panel_);
    clipboardTextButton_->setObjectName("clipboardTextButton");
    for (QWidget* w : std::initializer_list<QWidget*>{startButton_, stopButton_, recordButton_,
                                                      pauseButton_, closeButton_}) {
        runRow->addWidget(w);
        // Pause hides Record and Close: nothing moves under the mouse.
        keepPlaceWhenHidden(w);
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
    channelFrame_ = new QGroupBox(panel_);
    channelFrame_->setObjectName("configFrame");
    channelGrid_ = new QGridLayout(channelFrame_);
    QGridLayout* grid = channelGrid_;
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(3);
    channelBox_ = new QComboBox(channelFrame_);
    channelBox_->setObjectName("channelBox");
    channelBox_->setMinimumContentsLength(9);
    chartIt_ = checkBox(channelFrame_, "chartIt", kChartItCaption);
    selectButton_ =
        pictureButton(channelFrame_, "selectButton", Picture::Channels, kSelectButtonTip);
    // The order Max, Min, expression, Unit, Annotation is relied on twice: connectControls casts
    // each index to EditorBox, and refresh pairs each index with the texts and flags from
    // editor().
    boxes_ = {lineEdit(channelFrame_, "maxBox", kMaxTip),
              lineEdit(channelFrame_, "minBox", kMinTip), lineEdit(channelFrame_, "expressionBox"),
              lineEdit(channelFrame_, "unitBox", kUnitTip),
              lineEdit(channelFrame_, "annotationBox")};
    // Row 0 holds the channel box, the expression box across five columns, Chart It and the
    // selection button. Row 1 holds the labelled Max, Min, Unit and Annotation boxes.
    grid->addWidget(channelBox_, 0, 0, 1, 2);
    grid->addWidget(boxes_[2], 0, 2, 1, 5);
    grid->addWidget(chartIt_, 0, 7);
    grid->addWidget(selectButton_, 0, 8);
    grid->addWidget(new QLabel(qs(kMaxLabel), channelFrame_), 1, 0);
    grid->addWidget(boxes_[0], 1, 1);
    grid->addWidget(new QLabel(qs(kMinLabel), channelFrame_), 1, 2);
    grid->addWidget(boxes_[1], 1, 3);
    grid->addWidget(new QLabel(qs(kUnitLabel), channelFrame_), 1, 4);
    grid->addWidget(boxes_[3], 1, 5);
    grid->addWidget(new QLabel(qs(kAnnotationLabel), channelFrame_), 1, 6);
    grid->addWidget(boxes_[4], 1, 7, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(5, 1);
    grid->setColumnStretch(7, 2);
    frames->addWidget(channelFrame_, 1);

    displayFrame_ = new QGroupBox(qs(kDisplayFrame), panel_);
    displayFrame_->setObjectName("displayFrame");
    auto* display = new QGridLayout(displayFrame_);
    display->setContentsMargins(6, 4, 6, 4);
    display->setVerticalSpacing(3);
    scroll_ = checkBox(displayFrame_, "scroll", kScrollCaption, kScrollTip);
    eraseBar_ = checkBox(displayFrame_, "eraseBar", kEraseBarCaption);
    markActive_ = checkBox(displayFrame_, "markActive", kMarkActiveCaption, kMarkActiveTip);
    stepBox_ = lineEdit(displayFrame_, "stepBox", kStepTip);
    stepBox_->setMaximumWidth(48);
    clipboardButton_ =
        pictureButton(displayFrame_, "clipboardButton", Picture::Clipboard, kClipboardTip);
    display->addWidget(scroll_, 0, 0);
    display->addWidget(eraseBar_, 0, 1);
    display->addWidget(markActive_, 1, 0, 1, 2);
    display->addWidget(new QLabel(qs(kStepCaption), displayFrame_), 0, 2);
    display->addWidget(stepBox_, 0, 3);
    display->addWidget(clipboardButton_, 1, 3);
    frames->addWidget(displayFrame_);
    panelLayout->addLayout(frames);
    panelLayout->addStretch();

    // The minimum size of the window, in pixels of this screen.
    const double twips = 1440.0 / std::max(logicalDpiX(), 1);
    central_->setMinimumSize(static_cast<int>(Layout::kMinWidth / twips),
                             static_cast<int>(Layout::kMinHeight / twips));
    // At 96 dpi the starting size is 11000 / 15 ≈ 733 by 8200 / 15 ≈ 546 pixels.
    resize(static_cast<int>(11000 / twips), static_cast<int>(8200 / twips));
}

void ChannelWindow::connectControls() {
    ChannelRecorder& r = *recorder_;
    // Start's result is dropped here; the refresh that then() adds shows whether the run began.
    connect(startButton_, &QToolButton::clicked, this, then([&r](bool) { (void)r.start(); }));
    connect(stopButton_, &QToolButton::clicked, this, then([&r](bool) { r.stop(); }));
    connect(recordButton_, &QToolButton::clicked, this, then([&r](bool) { r.record(); }));
    connect(pauseButton_, &QToolButton::clicked, this, then([&r](bool) { r.pause(); }));
    connect(closeButton_, &QToolButton::clicked, this, then([&r](bool) { r.closeFile(); }));
    connect(fileBox_, &QLineEdit::textEdited, this,
            then([&r](const QString& t) { r.setFileBox(str(t)); }));
    connect(commentBox_, &QLineEdit::textEdited, this,
            then([&r](const QString& t) { r.setComment(str(t)); }));
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        const auto box = static_cast<EditorBox>(i);
        connect(boxes_[i], &QLineEdit::textEdited, this,
                then([&r, box](const QString& t) { r.setBox(box, str(t)); }));
    }
    connect(channelBox_, &QComboBox::activated, this, then([&r](int i) { r.selectEntry(i); }));
    connect(chartIt_, &QCheckBox::clicked, this, then([&r](bool on) { r.setChartIt(on); }));
    // This one is not wrapped in then() because chooseChannels refreshes on its own after the
    // dialog closes.
    connect(selectButton_, &QToolButton::clicked, this, [this](bool) { chooseChannels(); });

    connect(scroll_, &QCheckBox::clicked, this, then([&r](bool on) { r.setScroll(on); }));
    connect(eraseBar_, &QCheckBox::clicked, this, then([&r](bool on) { r.setEraseBar(on); }));
    connect(markActive_, &QCheckBox::clicked, this,
            then([&r](bool on) { r.setMarkActiveChannel(on); }));
    connect(stepBox_, &QLineEdit::textEdited, this,
            then([&r](const QString& t) { r.setStepText(str(t)); }));
    // Both clipboard buttons copy without a following refresh.
    connect(clipboardButton_, &QToolButton::clicked, this, [&r](bool) { r.copyToClipboard(); });
    connect(clipboardTextButton_, &QPushButton::clicked, this, [&r](bool) { r.copyToClipboard(); });
    connect(spreadButton_, &QToolButton::clicked, this, then([&r](bool) { r.spreadTraces(); }));
    connect(fullScaleButton_, &QPushButton::clicked, this, then([&r](bool) { r.fullScale(); }));
}

void ChannelWindow::chooseChannels() {
    // The selection is read from the recorder before the hook and the modal run. Only an accepted
    // dialog hands its flags back, and the window redraws either way.
    ChannelDialog dialog(recorder_->openChannelSelection(), dialogs_, dialogTitle(), this);
    if (dialogHook_) {
        dialogHook_(dialog);
    }
    if (dialog.exec() == QDialog::Accepted) {
        recorder_->applyChannelSelection(dialog.flags());
    }
    refresh();
}

bool ChannelWindow::eventFilter(QObject* watched, QEvent* event) {
    // A resize is passed on to the base filter after layOut, so it is not consumed.
    if (watched == central_ && event->type() == QEvent::Resize) {
        layOut();
    } else if ((watched == maxLabel_ || watched == minLabel_) &&
               event->type() == QEvent::MouseButtonPress) {
        // The click is acted on only when a recorder is attached and the Max label is enabled. The
        // press is consumed in every case, so the label gets no click of its own.
        if (recorder_ && maxLabel_->isEnabled()) {
            recorder_->toggleLabelMode();
            refresh();
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void ChannelWindow::layOut() {
    // Before attach there is no recorder to give the chart height to.
    if (!recorder_ || isMinimized()) {
        return;
    }
    const double twips = 1440.0 / std::max(logicalDpiX(), 1);
    const auto px = [twips](int t) { return static_cast<int>(t / twips + 0.5); };
    // The central widget's pixel size is turned into twips for layoutFor, and px turns its results
    // back into pixels, rounding to the nearest.
    const Layout l = layoutFor(static_cast<int>(central_->width() * twips),
                               static_cast<int>(central_->height() * twips));
    // At 96 dpi the 120-twip margin is px(120) = 8 pixels, so a 9000-twip chart width becomes 600
    // - 8 = 592 pixels; 40 pixels is the floor in each direction.
    const int margin = px(120);
    const int chartWidth = std::max(px(l.chartWidth) - margin, 40);
    const int chartHeight = std::max(px(l.chartHeight) - margin, 40);
    chart_->setGeometry(margin, margin, chartWidth, chartHeight);
    // The recorder is told the chart's height in pixels after every placement.
    recorder_->setChartHeight(chartHeight);

    const int left = px(l.labelLeft);
    const int width = std::max(central_->width() - left - 4, 20);
    // Each side label is two text lines tall plus 4 pixels. Max sits at the chart's top, Min at
    // its bottom, and Reading is centred between them.
    const int labelHeight = 2 * fontMetrics().height() + 4;
    const int chartBottom = margin + chartHeight;
    maxLabel_->setGeometry(left, margin, width, labelHeight);
    readingLabel_->setGeometry(left, margin + (chartHeight - labelHeight) / 2, width, labelHeight);
    minLabel_->setGeometry(left, chartBottom - labelHeight, width, labelHeight);
    const int button = 28;
    // FS and the spread button sit just below the Max label, and the swatch sits just above the
    // Min label; FS and the swatch are at most 40 pixels wide.
    fullScaleButton_->setGeometry(left, margin + labelHeight + 4, std::min(width, 40), button);
    spreadButton_->setGeometry(left + std::min(width, 40) + 4, margin + labelHeight + 4, button,
                               button);
    swatch_->setGeometry(left, chartBottom - labelHeight - 22, std::min(width, 40), 16);
    // The panel fills the rest of the central widget below the chart, and its height is clamped at
    // 0 when the window is shorter than the chart.
    panel_->setGeometry(0, chartBottom + 4, central_->width(),
                        std::max(central_->height() - chartBottom - 4, 0));
    // Every layout pass also redraws the widgets from the view.
    refresh();
}

void ChannelWindow::refresh() {
    if (!view_) {
        return;
    }
    const ChannelView& v = *view_;
    showTitle();

    channelFrame_->setTitle(qs(v.frameCaption));
    EditorTexts texts;
    // Flags that editor() does not set stay false, so that box is disabled.
    EditorFlags enabled{};
    editor(texts, enabled);
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        setText(boxes_[i], texts[i]);
        boxes_[i]->setEnabled(enabled[i]);
    }
    selectButton_->setEnabled(v.channelSelectEnabled);
    {
        // Signals are blocked while the box is rebuilt and its index is set, so a redraw cannot
        // reach the recorder as a user choice.
        const QSignalBlocker block(channelBox_);
        bool same = channelBox_->count() == static_cast<int>(v.channelBox.size());
        for (int i = 0; same && i < channelBox_->count(); ++i) {
            same = channelBox_->itemText(i) == qs(v.channelBox[static_cast<std::size_t>(i)]);
        }
        // The entries are replaced only when the count or any text differs, so an unchanged list
        // is left as it stands.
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
    showRecording(
        {recordButton_, closeButton_, pauseButton_, fileLabel_, fileBox_, commentBox_, fileNotice_},
        v);
    spreadButton_->setEnabled(v.spreadEnabled);
    loadConfig_->setEnabled(v.menuEnabled);
    saveConfig_->setEnabled(v.menuEnabled);

    setText(maxLabel_, v.maxLabel);
    setText(readingLabel_, v.readingText);
    setText(minLabel_, v.minLabel);
    maxLabel_->setEnabled(v.maxLabelEnabled);
    readingLabel_->setEnabled(v.readingLabelEnabled);
    minLabel_->setEnabled(v.minLabelEnabled);
    QPalette palette = swatch_->palette();
    // When the view has no swatch colour, the swatch takes the window's background.
    palette.setColor(QPalette::Window,
                     v.swatch ? ui::toQColor(*v.swatch) : this->palette().color(QPalette::Window));
    swatch_->setPalette(palette);

    displayFrame_->setVisible(v.displayFrameVisible);
    setChecked(scroll_, v.scroll);
    setChecked(eraseBar_, v.eraseBar);
    eraseBar_->setVisible(v.eraseBarVisible);
    setChecked(markActive_, v.markActiveChannel);
    setText(stepBox_, v.stepText);

    // The derived window's own widgets are drawn last, after every shared widget.
    refreshOwn();
}

}  // namespace recording
