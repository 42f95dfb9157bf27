/*
 * Builds the alarm monitor's Qt window: a grid of nine rule rows, the math box, data window,
 * quick-reference and Start/Stop controls below it, and the message and watch lines. Every user
 * action is handed to the Monitor, and refresh redraws all widgets from the Monitor's View, the
 * only state the drawing reads. The window owns the cycle and repeat timers and a relay for
 * acquisition events, each created with a callback that redraws, so changes made outside user
 * actions appear too. Closing runs the monitor's exit once, unless the server has already closed.
 */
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
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/alarms/channel_condition.h"
#include "common/alarms/qt/condition_row_widgets.h"
#include "common/alarms/row_mode.h"
#include "common/expr/quick_reference.h"
#include "common/recording/qt/widgets.h"
#include "common/ui/qt_text.h"

namespace vigilii {

namespace {

using recording::widgets::setChecked;
using recording::widgets::setText;
using ui::qs;
using ui::str;

// Window limits in twips.
constexpr int kMinWidthTwips = 480;
constexpr int kMaxWidthTwips = 9240;
constexpr int kMaxHeightTwips = 5505;
constexpr int kInitialWidth = 600;

// Columns of the row grid.
enum Column {
    // The expression box and the channel box both start at column 1: the expression spans columns
    // 1 to 7 while the condition widgets fill the same cells, and visibility decides which is
    // shown.
    kLabelColumn = 0,
    kExpressionColumn = 1,  // spans the channel-condition columns
    kChannelColumn = 1,
    // "is", the condition, the first value, "and", the second value.
    kUnitAfterSecondColumn = 7,
    kModeColumn = 8,
    kIndicatorColumn = 9,
    kColumnCount = 10,
};

// The quick-reference button's picture: a small page of operators.
QIcon quickReferencePicture() {
    // Drawn 48 pixels square and shown at 20 by the button's icon size.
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

// A width of 0 or less leaves the box free to size with the layout.
QLineEdit* lineEdit(QWidget* parent, const QString& name, int width = 0) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    if (width > 0) {
        box->setFixedWidth(width);
    }
    return box;
}

}  // namespace

// The timers exist before the Monitor because its Ports hold references to them; the cycle timer
// is created with afterEvent, so a tick's effects and a quit are noticed, and the repeat timer
// with a plain refresh.
Window::Window(Parts parts, std::string station, QWidget* parent)
    : QMainWindow(parent),
      parts_(parts),
      cycleTimer_(std::make_unique<alarms::qt::FollowedTimer>([this] { afterEvent(); })),
      repeatTimer_(std::make_unique<alarms::qt::FollowedTimer>([this] { refresh(); })) {
    build();
    monitor_ = std::make_unique<Monitor>(Ports{parts.acquisition, parts.evaluator, parts.dialogs,
                                               parts.sound, *cycleTimer_, *repeatTimer_, clock_},
                                         std::move(station));
    // The relay asks for monitor_ at each event, so it reads the pointer at call time, and then
    // runs afterEvent.
    events_ = std::make_unique<acq::ListenerRelay>([this] { return monitor_.get(); },
                                                   [this] { afterEvent(); });
    // This replaces the registration the Monitor made in its own constructor, so events pass
    // through the relay.
    parts.acquisition.setListener(events_.get());
    connectControls();
    // load runs after the controls are connected and before the first refresh, so the first
    // drawing already shows the settings and device adaptations.
    monitor_->load();
    refresh();
    resize(kInitialWidth, sizeHint().height());
}

// The listener is cleared before the members are destroyed, so the acquisition keeps no pointer to
// the relay.
Window::~Window() {
    parts_.acquisition.setListener(nullptr);
}

void Window::build() {
    const alarms::qt::RowsFrame frame = alarms::qt::buildRowsFrame(*this);
    QWidget* central = frame.central;
    QVBoxLayout* outer = frame.column;
    grid_ = frame.grid;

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
        // The expression spans kUnitAfterSecondColumn - kExpressionColumn + 1 = 7 - 1 + 1 = 7
        // columns.
        grid_->addWidget(r.expression, i, kExpressionColumn, 1,
                         kUnitAfterSecondColumn - kExpressionColumn + 1);
        // The condition widgets are placed from the channel column, in the cells the expression
        // also spans.
        auto& c = r.condition.emplace(central, i, alarms::kRowModes);
        c.placeCondition(grid_, i, kChannelColumn);
        c.channel->setToolTip(
            QStringLiteral("0-based index to Lumbex's scanlist, ANY, ALL or None"));
        c.mode->setToolTip(qs(i == kSoundRow ? text::kSoundModeTip : text::kOutputModeTip));
        grid_->addWidget(c.mode, i, kModeColumn);
        grid_->addWidget(c.indicator, i, kIndicatorColumn);
    }
    // Column 7 takes all extra width.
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

    messageLine_ = alarms::qt::messageLine(central);
    outer->addWidget(messageLine_);
    watchLines_.emplace(central, outer);
    outer->addStretch();

    // Width held between 480 and 9240 twips, height at 5505 twips at most.
    alarms::qt::limitSize(*this, kMinWidthTwips, kMaxWidthTwips, kMaxHeightTwips);
}

void Window::connectControls() {
    for (int i = 0; i < kRowCount; ++i) {
        Row& r = rows_[static_cast<std::size_t>(i)];
        // textEdited fires only for user edits, not for the setText calls in refresh, so redrawing
        // does not feed back into the Monitor.
        connect(r.expression, &QLineEdit::textEdited, this,
                [this, i](const QString& t) { monitor_->setExpression(i, str(t)); });
        // Only channel and condition edits redraw at once, since only those change units or
        // layout; the other texts are just stored.
        r.condition->connectEdits(
            this, {[this, i](std::string t) {
                       monitor_->setChannel(i, std::move(t));
                       refresh();
                   },
                   [this, i](std::string t) {
                       monitor_->setCondition(i, std::move(t));
                       refresh();
                   },
                   [this, i](std::string t) { monitor_->setFirstValue(i, std::move(t)); },
                   [this, i](std::string t) { monitor_->setSecondValue(i, std::move(t)); },
                   [this, i](std::string t) { monitor_->setMode(i, std::move(t)); }});
    }
    // The alarm button exists only on the sound row.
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

    // visible gates every widget of the row, so a hidden row shows nothing whatever its other
    // flags say; enabling follows the flags either way.
    const bool shown = v.visible;
    r.condition->draw(v, shown && v.conditionVisible, shown && v.unitVisible,
                      kUnitAfterSecondColumn);
    r.label->setVisible(shown);
    // Only the sound row has an alarm button to show or enable.
    if (r.alarm != nullptr) {
        r.alarm->setVisible(shown);
        r.alarm->setEnabled(v.labelEnabled);
    }
    r.expression->setVisible(shown && v.expressionVisible);
    r.condition->mode->setVisible(shown);
    r.condition->indicator->setVisible(shown && v.indicatorVisible);

    r.label->setEnabled(v.labelEnabled);
    r.expression->setEnabled(v.expressionEnabled);
    r.condition->enableCondition(v.conditionEnabled);
    r.condition->mode->setEnabled(v.modeEnabled);
}

void Window::refresh() {
    // Reads nothing but the View, so it can run after any action or event.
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
    watchLines_->draw(v.watchLine, v.outputWord);
}

void Window::afterEvent() {
    refresh();
    // quit is set by the Monitor when the server closes.
    if (monitor_->view().quit) {
        // Not from inside the acquisition's own event.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void Window::closeEvent(QCloseEvent* event) {
    // exited_ makes repeated close events run this at most once; when quit is set the Monitor
    // already ran exit from onServerClosed, so it is not called again. The event is always
    // accepted.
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
