#include "tools/vigilii/window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/alarms/channel_condition.h"
#include "common/alarms/row_mode.h"
#include "common/expr/quick_reference.h"
#include "common/recording/qt/widgets.h"
#include "common/ui/qt_colour.h"
#include "common/ui/qt_text.h"

namespace vigilii {

namespace {

using recording::widgets::setChecked;
using recording::widgets::setText;
using ui::qs;
using ui::str;

// Window limits in twips (15 per pixel at 96 dots per inch).
constexpr int kTwipsPerPixel = 15;
constexpr int kMinWidthTwips = 480;
constexpr int kMaxWidthTwips = 9240;
constexpr int kMaxHeightTwips = 5505;
constexpr int kIndicatorSize = 14;
constexpr int kInitialWidth = 600;

// Columns of the row grid.
enum Column {
    kLabelColumn = 0,
    kExpressionColumn = 1,  // spans the channel-condition columns
    kChannelColumn = 1,
    kIsColumn = 2,
    kConditionColumn = 3,
    kFirstColumn = 4,
    kAndColumn = 5,
    kSecondColumn = 6,
    kUnitAfterSecondColumn = 7,
    kModeColumn = 8,
    kIndicatorColumn = 9,
    kColumnCount = 10,
};

// The quick-reference button's picture: a small page of operators.
QIcon quickReferencePicture() {
    constexpr int kSize = 48;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(255, 252, 230));
    p.drawRoundedRect(QRect(6, 3, 36, 42), 3, 3);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(QColor(20, 60, 160));
    p.drawText(QRect(6, 5, 36, 20), Qt::AlignCenter, QStringLiteral("+ -"));
    p.drawText(QRect(6, 23, 36, 20), Qt::AlignCenter, QStringLiteral("× ÷"));
    return QIcon(pixmap);
}

QComboBox* listBox(QWidget* parent, const char* name, auto entries, int width) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // Typed texts stay: the rules read any text (an unknown mode acts as
    // "Reset", an unknown condition does nothing).
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string_view entry : entries) {
        box->addItem(qs(entry));
    }
    box->setFixedWidth(width);
    return box;
}

QLineEdit* lineEdit(QWidget* parent, const QString& name, int width = 0) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    if (width > 0) {
        box->setFixedWidth(width);
    }
    return box;
}

void setComboText(QComboBox* box, const std::string& text) {
    const QString q = qs(text);
    if (box->currentText() != q) {
        const QSignalBlocker block(box);
        const int index = box->findText(q, Qt::MatchExactly);
        if (index >= 0) {
            box->setCurrentIndex(index);
        }
        box->setEditText(q);
    }
}

void paintIndicator(QLabel* indicator, ui::Colour colour) {
    const QColor c = ui::toQColor(colour);
    indicator->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #606060; "
                                            "border-radius: %2px;")
                                 .arg(c.name())
                                 .arg(kIndicatorSize / 2));
}

}  // namespace

/// The acquisition's events, passed to the monitor and followed by a redraw.
class Window::Events : public acq::AcquisitionListener {
  public:
    explicit Events(Window& window) : window_(window) {}
    void onAcquisitionStopped() override {
        window_.monitor_->onAcquisitionStopped();
        window_.afterEvent();
    }
    void onServerClosed() override {
        window_.monitor_->onServerClosed();
        window_.afterEvent();
    }

  private:
    Window& window_;
};

/// A Qt timer whose every tick is followed by the window's redraw.
class Window::RedrawingTimer final : public clk::Timer {
  public:
    explicit RedrawingTimer(std::function<void()> after) : after_(std::move(after)) {}
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
        timer_.start(interval, [this, tick = std::move(tick)] {
            tick();
            after_();
        });
    }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.active(); }
    std::chrono::milliseconds interval() const override { return timer_.interval(); }

  private:
    clk::QtTimer timer_;
    std::function<void()> after_;
};

Window::Window(Parts parts, std::string station, QWidget* parent)
    : QMainWindow(parent),
      parts_(parts),
      events_(std::make_unique<Events>(*this)),
      cycleTimer_(std::make_unique<RedrawingTimer>([this] { afterEvent(); })),
      repeatTimer_(std::make_unique<RedrawingTimer>([this] { refresh(); })) {
    build();
    monitor_ = std::make_unique<Monitor>(Ports{parts.acquisition, parts.evaluator, parts.dialogs,
                                               parts.sound, *cycleTimer_, *repeatTimer_},
                                         std::move(station));
    parts.acquisition.setListener(events_.get());
    connectControls();
    monitor_->load();
    refresh();
    resize(kInitialWidth, sizeHint().height());
}

Window::~Window() {
    parts_.acquisition.setListener(nullptr);
}

void Window::build() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(6, 4, 6, 4);
    outer->setSpacing(3);

    grid_ = new QGridLayout();
    grid_->setHorizontalSpacing(4);
    grid_->setVerticalSpacing(2);
    outer->addLayout(grid_);

    for (int i = 0; i < kRowCount; ++i) {
        Row& r = rows_[static_cast<std::size_t>(i)];
        const QString n = QString::number(i);
        if (i == kSoundRow) {
            // The sound row is introduced by the "Alarm" button and " if".
            auto* intro = new QWidget(central);
            auto* h = new QHBoxLayout(intro);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            r.alarm = new QPushButton(qs(text::kAlarmButton), intro);
            r.alarm->setObjectName(QStringLiteral("alarm"));
            r.label = new QLabel(intro);
            h->addWidget(r.alarm);
            h->addWidget(r.label);
            h->addStretch();
            grid_->addWidget(intro, i, kLabelColumn);
        } else {
            r.label = new QLabel(central);
            grid_->addWidget(r.label, i, kLabelColumn);
        }
        r.label->setObjectName("label" + n);
        r.expression = lineEdit(central, "expression" + n);
        grid_->addWidget(r.expression, i, kExpressionColumn, 1,
                         kUnitAfterSecondColumn - kExpressionColumn + 1);
        r.channel = lineEdit(central, "channel" + n, 44);
        r.channel->setToolTip(
            QStringLiteral("0-based index to Lumbex's scanlist, ANY, ALL or None"));
        grid_->addWidget(r.channel, i, kChannelColumn);
        r.is = new QLabel(qs(alarms::kIsWord), central);
        grid_->addWidget(r.is, i, kIsColumn);
        r.condition = listBox(central, "condition", alarms::kConditions, 86);
        r.condition->setObjectName("condition" + n);
        grid_->addWidget(r.condition, i, kConditionColumn);
        r.first = lineEdit(central, "first" + n, 54);
        grid_->addWidget(r.first, i, kFirstColumn);
        r.andWord = new QLabel(qs(alarms::kAndWord), central);
        grid_->addWidget(r.andWord, i, kAndColumn);
        r.second = lineEdit(central, "second" + n, 54);
        grid_->addWidget(r.second, i, kSecondColumn);
        r.unit = new QLabel(central);
        r.unit->setObjectName("unit" + n);
        r.unit->setMinimumWidth(30);
        r.mode = listBox(central, "mode", alarms::kRowModes, 100);
        r.mode->setObjectName("mode" + n);
        r.mode->setToolTip(qs(i == kSoundRow ? text::kSoundModeTip : text::kOutputModeTip));
        grid_->addWidget(r.mode, i, kModeColumn);
        r.indicator = new QLabel(central);
        r.indicator->setObjectName("indicator" + n);
        r.indicator->setFixedSize(kIndicatorSize, kIndicatorSize);
        r.painted = alarms::kNeutral;
        paintIndicator(r.indicator, r.painted);
        grid_->addWidget(r.indicator, i, kIndicatorColumn);
    }
    grid_->setColumnStretch(kUnitAfterSecondColumn, 1);
    // The label column holds the longest label in either rule kind.
    grid_->setColumnMinimumWidth(kLabelColumn,
                                 fontMetrics().horizontalAdvance(QStringLiteral("D7 when chn ")));

    auto* controls = new QHBoxLayout();
    controls->setSpacing(6);
    mathBox_ = new QCheckBox(qs(text::kMathExpressionBox), central);
    mathBox_->setObjectName(QStringLiteral("mathExpression"));
    controls->addWidget(mathBox_);
    dataWindow_ = lineEdit(central, QStringLiteral("dataWindow"), 56);
    dataWindow_->setToolTip(qs(text::kDataWindowTip));
    controls->addWidget(dataWindow_);
    quickReference_ = new QToolButton(central);
    quickReference_->setObjectName(QStringLiteral("quickReference"));
    quickReference_->setIcon(quickReferencePicture());
    quickReference_->setIconSize(QSize(20, 20));
    quickReference_->setToolTip(qs(expr::kQuickReferenceTooltip));
    controls->addWidget(quickReference_);
    controls->addStretch();
    startStop_ = new QPushButton(central);
    startStop_->setObjectName(QStringLiteral("startStop"));
    startStop_->setMinimumWidth(80);
    controls->addWidget(startStop_);
    outer->addLayout(controls);

    messageLine_ = new QLabel(central);
    messageLine_->setObjectName(QStringLiteral("messageLine"));
    messageLine_->setWordWrap(true);
    messageLine_->setStyleSheet(QStringLiteral("color: #a00000;"));
    outer->addWidget(messageLine_);
    outer->addStretch();

    // Width held between 480 and 9240 twips, height at 5505 twips at most.
    setMinimumWidth(kMinWidthTwips / kTwipsPerPixel);
    setMaximumWidth(kMaxWidthTwips / kTwipsPerPixel);
    setMaximumHeight(kMaxHeightTwips / kTwipsPerPixel);
}

void Window::connectControls() {
    for (int i = 0; i < kRowCount; ++i) {
        Row& r = rows_[static_cast<std::size_t>(i)];
        connect(r.expression, &QLineEdit::textEdited, this,
                [this, i](const QString& t) { monitor_->setExpression(i, str(t)); });
        connect(r.channel, &QLineEdit::textEdited, this, [this, i](const QString& t) {
            monitor_->setChannel(i, str(t));
            refresh();
        });
        connect(r.first, &QLineEdit::textEdited, this,
                [this, i](const QString& t) { monitor_->setFirstValue(i, str(t)); });
        connect(r.second, &QLineEdit::textEdited, this,
                [this, i](const QString& t) { monitor_->setSecondValue(i, str(t)); });
        connect(r.condition, &QComboBox::currentTextChanged, this, [this, i](const QString& t) {
            monitor_->setCondition(i, str(t));
            refresh();
        });
        connect(r.mode, &QComboBox::currentTextChanged, this,
                [this, i](const QString& t) { monitor_->setMode(i, str(t)); });
    }
    connect(rows_[kSoundRow].alarm, &QPushButton::clicked, this, [this] {
        monitor_->configureAlarm();
        refresh();
    });
    connect(mathBox_, &QCheckBox::clicked, this, [this](bool on) {
        monitor_->setMathExpression(on);
        refresh();
    });
    connect(dataWindow_, &QLineEdit::textEdited, this,
            [this](const QString& t) { monitor_->setDataWindowText(str(t)); });
    connect(quickReference_, &QToolButton::clicked, this, [this] { monitor_->quickReference(); });
    connect(startStop_, &QPushButton::clicked, this, [this] {
        monitor_->startStop();
        refresh();
    });
}

void Window::refreshRow(int i) {
    const RowView& v = monitor_->view().rows[static_cast<std::size_t>(i)];
    Row& r = rows_[static_cast<std::size_t>(i)];

    setText(r.label, v.label);
    setText(r.expression, v.expression);
    setText(r.channel, v.rule.channel);
    setComboText(r.condition, v.rule.condition);
    setText(r.first, v.rule.first);
    setText(r.second, v.rule.second);
    setText(r.unit, v.unit);
    setComboText(r.mode, v.mode);

    // The unit stands in the place of "and", or right of the second value.
    const int unitColumn = v.unitAfterSecond ? kUnitAfterSecondColumn : kAndColumn;
    if (unitColumn != r.unitColumn) {
        grid_->addWidget(r.unit, i, unitColumn);
        r.unitColumn = unitColumn;
    }

    const bool shown = v.visible;
    r.label->setVisible(shown);
    if (r.alarm != nullptr) {
        r.alarm->setVisible(shown);
        r.alarm->setEnabled(v.labelEnabled);
    }
    r.expression->setVisible(shown && v.expressionVisible);
    for (QWidget* w : {static_cast<QWidget*>(r.channel), static_cast<QWidget*>(r.is),
                       static_cast<QWidget*>(r.condition), static_cast<QWidget*>(r.first)}) {
        w->setVisible(shown && v.conditionVisible);
    }
    r.andWord->setVisible(shown && v.secondVisible);
    r.second->setVisible(shown && v.secondVisible);
    r.unit->setVisible(shown && v.unitVisible);
    r.mode->setVisible(shown);
    r.indicator->setVisible(shown && v.indicatorVisible);

    r.label->setEnabled(v.labelEnabled);
    r.expression->setEnabled(v.expressionEnabled);
    for (QWidget* w : {static_cast<QWidget*>(r.channel), static_cast<QWidget*>(r.is),
                       static_cast<QWidget*>(r.condition), static_cast<QWidget*>(r.first),
                       static_cast<QWidget*>(r.andWord), static_cast<QWidget*>(r.second),
                       static_cast<QWidget*>(r.unit)}) {
        w->setEnabled(v.conditionEnabled);
    }
    r.mode->setEnabled(v.modeEnabled);

    // Repainted only when the colour changed.
    const ui::Colour colour = v.indicator.colour();
    if (colour != r.painted) {
        r.painted = colour;
        paintIndicator(r.indicator, colour);
    }
}

void Window::refresh() {
    const View& v = monitor_->view();
    setWindowTitle(qs(v.title));
    for (int i = 0; i < kRowCount; ++i) {
        refreshRow(i);
    }
    setChecked(mathBox_, v.mathExpression);
    mathBox_->setEnabled(v.mathExpressionEnabled);
    setText(dataWindow_, v.dataWindow);
    dataWindow_->setVisible(v.dataWindowVisible);
    dataWindow_->setEnabled(v.dataWindowEnabled);
    quickReference_->setVisible(v.quickReferenceVisible);
    quickReference_->setEnabled(v.quickReferenceEnabled);
    startStop_->setText(qs(v.startCaption));
    setText(messageLine_, v.messageLine);
    messageLine_->setVisible(v.messageLineVisible);
}

void Window::afterEvent() {
    refresh();
    if (monitor_->view().quit) {
        // Not from inside the acquisition's own event.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void Window::closeEvent(QCloseEvent* event) {
    if (!exited_) {
        exited_ = true;
        // After the server closed the program ends without writing settings.
        if (!monitor_->view().quit) {
            monitor_->exit();
        }
    }
    event->accept();
}

}  // namespace vigilii
