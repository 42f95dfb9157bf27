#include "tools/dynamometer/window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/recording/qt/channel_dialog.h"
#include "common/recording/qt/widgets.h"
#include "common/ui/qt_colour.h"
#include "tools/dynamometer/config_dialog.h"
#include "tools/dynamometer/core/texts.h"

namespace dynamometer {

using namespace recording::widgets;

class Window::Events : public acq::AcquisitionListener {
  public:
    explicit Events(Window& window) : window_(window) {}
    void onNewData() override { pass(&Recorder::onNewData); }
    void onDataOverrun() override { pass(&Recorder::onDataOverrun); }
    void onAcquisitionStopped() override { pass(&Recorder::onAcquisitionStopped); }
    void onServerClosed() override { pass(&Recorder::onServerClosed); }

  private:
    void pass(void (Recorder::*event)()) {
        ((*window_.recorder_).*event)();
        window_.afterEvent();
    }
    Window& window_;
};

Window::Window(Parts parts, std::string station, std::string dataDirectory, QWidget* parent)
    : QMainWindow(parent), parts_(std::move(parts)), events_(std::make_unique<Events>(*this)) {
    build();
    recorder_ =
        std::make_unique<Recorder>(Ports{parts_.acquisition, *chart_, parts_.writer, parts_.dialogs,
                                         parts_.serial, parts_.clock, timer_, parts_.wait},
                                   std::move(station), std::move(dataDirectory));
    parts_.acquisition.setListener(events_.get());
    chart_->onRangeChanged([this] {
        recorder_->onChartRangeChanged();
        refresh();
    });
    connectControls();
    recorder_->load();
    refresh();
}

Window::~Window() {
    chart_->onRangeChanged(nullptr);
    recorder_.reset();
    parts_.acquisition.setListener(nullptr);
}

void Window::build() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);

    // The chart with its range, reading and buttons to the right.
    auto* top = new QHBoxLayout;
    chart_ = new scopewidget::ScopeWidget(central);
    chart_->setObjectName("chart");
    chart_->setMinimumSize(240, 160);
    chart_->installEventFilter(this);
    top->addWidget(chart_, 1);
    auto* side = new QVBoxLayout;
    maxLabel_ = new QLabel(central);
    maxLabel_->setObjectName("maxLabel");
    readingLabel_ = new QLabel(central);
    readingLabel_->setObjectName("readingLabel");
    readingLabel_->setToolTip(QStringLiteral("Reading from the selected channel"));
    QFont bold = readingLabel_->font();
    bold.setBold(true);
    readingLabel_->setFont(bold);
    minLabel_ = new QLabel(central);
    minLabel_->setObjectName("minLabel");
    for (QLabel* label : {maxLabel_, minLabel_}) {
        label->installEventFilter(this);
        label->setCursor(Qt::PointingHandCursor);
    }
    swatch_ = new QLabel(central);
    swatch_->setObjectName("swatch");
    swatch_->setFixedSize(40, 14);
    swatch_->setAutoFillBackground(true);
    fullScaleButton_ = new QPushButton(QStringLiteral("FS"), central);
    fullScaleButton_->setToolTip(QStringLiteral("Restore to default range"));
    spreadButton_ =
        pictureButton(central, "spreadButton", Picture::Spread, "Space waveforms evenly");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fullScaleButton_);
    buttons->addWidget(spreadButton_);
    side->addWidget(maxLabel_);
    side->addLayout(buttons);
    side->addStretch(1);
    side->addWidget(readingLabel_);
    side->addStretch(1);
    side->addWidget(swatch_);
    side->addWidget(minLabel_);
    top->addLayout(side);
    layout->addLayout(top, 1);

    // Run control and recording.
    auto* run = new QHBoxLayout;
    startButton_ = pictureButton(central, "startButton", Picture::Start, {});
    stopButton_ = pictureButton(central, "stopButton", Picture::Stop, {});
    recordButton_ = pictureButton(central, "recordButton", Picture::Record, "Record");
    pauseButton_ = pictureButton(central, "pauseButton", Picture::Pause, "Pause recording");
    closeButton_ = pictureButton(central, "closeButton", Picture::Close, "Save and Close");
    fileLabel_ = new QLabel(central);
    fileBox_ = lineEdit(central, "fileBox");
    commentBox_ = lineEdit(central, "commentBox", "Comment will be added when resuming");
    for (QWidget* w : std::initializer_list<QWidget*>{startButton_, stopButton_, recordButton_,
                                                      pauseButton_, closeButton_, fileLabel_}) {
        run->addWidget(w);
    }
    run->addWidget(fileBox_, 1);
    run->addWidget(commentBox_, 1);
    layout->addLayout(run);
    fileNotice_ = new QLabel(central);
    layout->addWidget(fileNotice_);

    // The channel frame with the dynamometer's controls, and the Display frame.
    auto* frames = new QHBoxLayout;
    channelFrame_ = new QGroupBox(central);
    channelFrame_->setObjectName("channelFrame");
    auto* grid = new QGridLayout(channelFrame_);
    channelBox_ = new QComboBox(channelFrame_);
    channelBox_->setObjectName("channelBox");
    labelBox_ = lineEdit(channelFrame_, "labelBox");
    labelBox_->setReadOnly(true);
    chartIt_ = checkBox(channelFrame_, "chartIt", "Chart It");
    selectButton_ = pictureButton(channelFrame_, "selectButton", Picture::Channels,
                                  recording::kSelectButtonTip);
    maxBox_ = lineEdit(channelFrame_, "maxBox", "The maximum value for the calculated channel");
    minBox_ = lineEdit(channelFrame_, "minBox", "The minimum value for the calculated channel");
    unitBox_ =
        lineEdit(channelFrame_, "unitBox", "The engineering unit for the calculated channel");
    annotationBox_ = lineEdit(channelFrame_, "annotationBox");
    configDyno_ = new QPushButton(qs(text::kConfigDyno), channelFrame_);
    configDyno_->setObjectName("configDyno");
    leftPositive_ = checkBox(channelFrame_, "leftPositive", text::kLeftPositiveBox);
    portList_ = new QComboBox(channelFrame_);
    portList_->setObjectName("portList");
    baudList_ = new QComboBox(channelFrame_);
    baudList_->setObjectName("baudList");
    status_ = new QLabel(channelFrame_);
    status_->setObjectName("status");
    status_->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    grid->addWidget(channelBox_, 0, 0, 1, 2);
    grid->addWidget(labelBox_, 0, 2, 1, 4);
    grid->addWidget(chartIt_, 0, 6);
    grid->addWidget(selectButton_, 0, 7);
    grid->addWidget(new QLabel(QStringLiteral("Max:"), channelFrame_), 1, 0);
    grid->addWidget(maxBox_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Min:"), channelFrame_), 1, 2);
    grid->addWidget(minBox_, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Unit:"), channelFrame_), 1, 4);
    grid->addWidget(unitBox_, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("Annotation:"), channelFrame_), 1, 6);
    grid->addWidget(annotationBox_, 1, 7);
    grid->addWidget(configDyno_, 2, 0, 1, 2);
    grid->addWidget(leftPositive_, 2, 2);
    comLabel_ = new QLabel(QStringLiteral("COM"), channelFrame_);
    grid->addWidget(comLabel_, 2, 3);
    grid->addWidget(portList_, 2, 4);
    grid->addWidget(baudList_, 2, 5);
    grid->addWidget(status_, 2, 6, 1, 2);
    frames->addWidget(channelFrame_, 1);

    displayFrame_ = new QGroupBox(QStringLiteral("Display"), central);
    displayFrame_->setObjectName("displayFrame");
    auto* display = new QGridLayout(displayFrame_);
    scroll_ = checkBox(displayFrame_, "scroll", "Scroll", "Switch between scroll/sweep mode");
    eraseBar_ = checkBox(displayFrame_, "eraseBar", "Erase Bar");
    markActive_ = checkBox(displayFrame_, "markActive", "Mark Active Channel",
                           "Double the trace width of the active channel");
    stepBox_ =
        lineEdit(displayFrame_, "stepBox", "Charting steps. 1 = default, to plot every data point");
    stepBox_->setMaximumWidth(48);
    clipboardButton_ = pictureButton(displayFrame_, "clipboardButton", Picture::Clipboard,
                                     "Copy to clipboard for pasting purpose");
    display->addWidget(scroll_, 0, 0);
    display->addWidget(eraseBar_, 0, 1);
    display->addWidget(markActive_, 1, 0, 1, 2);
    display->addWidget(new QLabel(QStringLiteral("Step"), displayFrame_), 0, 2);
    display->addWidget(stepBox_, 0, 3);
    display->addWidget(clipboardButton_, 1, 3);
    frames->addWidget(displayFrame_);
    layout->addLayout(frames);
    resize(900, 600);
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
    for (const auto& [edit, which] :
         {std::pair{maxBox_, Box::Max}, std::pair{minBox_, Box::Min},
          std::pair{unitBox_, Box::Unit}, std::pair{annotationBox_, Box::Annotation}}) {
        const Box box = which;
        connect(edit, &QLineEdit::textEdited, this,
                then([&r, box](const QString& t) { r.setBox(box, str(t)); }));
    }
    connect(channelBox_, &QComboBox::activated, this, then([&r](int i) { r.selectEntry(i); }));
    connect(chartIt_, &QCheckBox::clicked, this, then([&r](bool on) { r.setChartIt(on); }));
    connect(selectButton_, &QToolButton::clicked, this, [this](bool) { chooseChannels(); });
    connect(configDyno_, &QPushButton::clicked, this, [this](bool) { configureDyno(); });
    connect(leftPositive_, &QCheckBox::clicked, this,
            then([&r](bool on) { r.setLeftPositive(on); }));
    connect(scroll_, &QCheckBox::clicked, this, then([&r](bool on) { r.setScroll(on); }));
    connect(eraseBar_, &QCheckBox::clicked, this, then([&r](bool on) { r.setEraseBar(on); }));
    connect(markActive_, &QCheckBox::clicked, this,
            then([&r](bool on) { r.setMarkActiveChannel(on); }));
    connect(stepBox_, &QLineEdit::textEdited, this,
            then([&r](const QString& t) { r.setStepText(str(t)); }));
    connect(clipboardButton_, &QToolButton::clicked, this, [&r](bool) { r.copyToClipboard(); });
    connect(spreadButton_, &QToolButton::clicked, this, then([&r](bool) { r.spreadTraces(); }));
    connect(fullScaleButton_, &QPushButton::clicked, this, then([&r](bool) { r.fullScale(); }));
}

void Window::chooseChannels() {
    recording::ChannelDialog dialog(recorder_->openChannelSelection(), parts_.dialogs,
                                    std::string(text::kMessageTitle), this);
    if (dialog.exec() == QDialog::Accepted) {
        recorder_->applyChannelSelection(dialog.flags());
    }
    refresh();
}

void Window::configureDyno() {
    ConfigDialog dialog(recorder_->linkSettings(), this);
    if (configHook_) {
        configHook_(dialog);
    }
    if (dialog.exec() == QDialog::Accepted) {
        recorder_->setLinkSettings(dialog.settings());
    }
    refresh();
}

void Window::afterEvent() {
    refresh();
    if (recorder_->view().quit) {
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chart_ && event->type() == QEvent::Resize && recorder_) {
        recorder_->setChartHeight(chart_->height());
        refresh();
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

void Window::refresh() {
    const View& v = recorder_->view();
    setWindowTitle(qs(v.title));
    channelFrame_->setTitle(qs(v.frameCaption));
    setText(maxBox_, v.editor.max);
    setText(minBox_, v.editor.min);
    setText(labelBox_, v.editor.label);
    setText(unitBox_, v.editor.unit);
    setText(annotationBox_, v.editor.annotation);
    for (QLineEdit* box : {maxBox_, minBox_, unitBox_}) {
        box->setEnabled(v.editorEnabled);
    }
    annotationBox_->setEnabled(v.annotationBoxEnabled);
    selectButton_->setEnabled(v.channelSelectEnabled);
    {
        const QSignalBlocker block(channelBox_);
        QStringList entries;
        for (const std::string& entry : v.channelBox) {
            entries << qs(entry);
        }
        QStringList shown;
        for (int i = 0; i < channelBox_->count(); ++i) {
            shown << channelBox_->itemText(i);
        }
        if (entries != shown) {
            channelBox_->clear();
            channelBox_->addItems(entries);
        }
        channelBox_->setCurrentIndex(v.channelBoxIndex);
    }
    setChecked(chartIt_, v.chartIt);
    chartIt_->setEnabled(v.chartItEnabled);

    configDyno_->setVisible(v.configDynoVisible);
    setChecked(leftPositive_, v.leftPositive);
    leftPositive_->setVisible(v.leftPositiveVisible);
    if (portList_->count() == 0) {
        fillPortList(portList_, qs(v.portList));
        fillBaudList(baudList_, qs(v.baudList));
    }
    comLabel_->setVisible(v.portListsVisible);
    portList_->setVisible(v.portListsVisible);
    baudList_->setVisible(v.portListsVisible);
    setText(status_, v.status);
    status_->setVisible(v.statusVisible);

    startButton_->setEnabled(v.startEnabled);
    stopButton_->setEnabled(v.stopEnabled);
    recordButton_->setEnabled(v.recordEnabled);
    recordButton_->setVisible(v.recordVisible);
    closeButton_->setEnabled(v.closeEnabled);
    closeButton_->setVisible(v.closeVisible);
    pauseButton_->setEnabled(v.pauseEnabled);
    pauseButton_->setToolTip(qs(v.pauseTip));
    spreadButton_->setEnabled(v.spreadEnabled);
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

}  // namespace dynamometer
