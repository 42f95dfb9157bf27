/*
 * Implements the Qt window that draws the Controller's View and forwards user actions to it. The
 * constructor builds ten columns, each with an equation button, a three-position slider and an
 * indicator, plus the side controls, status and watch lines, and the data-window box. It then
 * creates the Controller with the window's timers among its ports and routes acquisition events
 * through a ListenerRelay. Each action calls the Controller and then refresh(), which copies the
 * View into the widgets. A 40 ms timer and every acquisition event also run afterEvent(), which
 * refreshes the window and closes it once the View asks to quit.
 */
#include "tools/relaydrive/window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/alarms/qt/condition_row_widgets.h"
#include "common/expr/quick_reference.h"
#include "common/recording/qt/widgets.h"
#include "common/ui/pictures.h"
#include "common/ui/qt_text.h"

namespace relaydrive {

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
using alarms::qt::kIndicatorSize;
// Width in pixels of each row's button column.
constexpr int kColumnWidth = 38;
// Shared by the sliders and the TRUE/PROG/FALSE label block, so each word lines up with a slider
// position.
constexpr int kSwitchHeight = 66;
// Period of the timer that runs afterEvent(). Handlers that do not call refresh() themselves show
// their changes within one period.
constexpr std::chrono::milliseconds kRedrawPeriod{40};

// For example, row 3 gives "Logical Equation for Digital Output 3 (PROG Mode)". Rows 8 and 9 get
// the fixed sound and e-mail tips.
QString equationTip(int row) {
    if (row < kOutputRows) {
        return qs(std::string(text::kOutputTipPrefix) + std::to_string(row) +
                  std::string(text::kProgModeSuffix));
    }
    return qs(row == kSoundRow ? text::kSoundTip : text::kEmailTip);
}

}  // namespace

// The widgets are built first because the controller and the relay need them. The relay fetches
// controller_ through a lambda each time it is used, and load() must run before the view's saved
// position is read. The position is stored in twips, so 1000 twips moves the window to 66 pixels.
Window::Window(Parts parts, std::string station, QWidget* parent)
    : QMainWindow(parent), parts_(std::move(parts)) {
    build();
    Ports ports{parts_.acquisition, parts_.evaluator, parts_.dialogs,  parts_.sound,
                parts_.launcher,    parts_.keys,      parts_.clock,    cycleTimer_,
                repeatTimer_,       holdOffTimer_,    keepAliveTimer_, parts_.decimalMark};
    controller_ = std::make_unique<Controller>(ports, std::move(station));
    events_ = std::make_unique<acq::ListenerRelay>([this] { return controller_.get(); },
                                                   [this] { afterEvent(); });
    parts_.acquisition.setListener(events_.get());
    connectControls();
    // The window sees every key before its controls do.
    qApp->installEventFilter(this);
    controller_->load();
    const View& v = controller_->view();
    move(v.windowLeft / kTwipsPerPixel, v.windowTop / kTwipsPerPixel);
    redraw_.setInterval(kRedrawPeriod);
    connect(&redraw_, &QTimer::timeout, this, &Window::afterEvent);
    redraw_.start();
    refresh();
}

// Removes the key filter and the acquisition listener first, so no key or acquisition event
// reaches this window while its members are destroyed.
Window::~Window() {
    qApp->removeEventFilter(this);
    parts_.acquisition.setListener(nullptr);
}

void Window::build() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(6, 4, 6, 4);
    outer->setSpacing(4);

    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    outer->addLayout(top);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);
    top->addLayout(grid);

    // The labels beside the switches: TRUE at the top, FALSE at the bottom.
    auto* labels = new QWidget(central);
    auto* labelColumn = new QVBoxLayout(labels);
    labelColumn->setContentsMargins(0, 0, 0, 0);
    for (const std::string_view word : {text::kSwitchTrue, text::kSwitchProg, text::kSwitchFalse}) {
        auto* l = new QLabel(qs(word), labels);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        l->setFont(f);
        labelColumn->addWidget(l);
    }
    labels->setFixedHeight(kSwitchHeight);
    // Grid column 0 holds the labels. Row i uses grid column i + 1, with the button in grid row 0,
    // the slider in row 1 and the indicator in row 2.
    grid->addWidget(labels, 1, 0);

    for (int i = 0; i < kRowCount; ++i) {
        Column& c = columns_[static_cast<std::size_t>(i)];
        const QString n = QString::number(i);
        c.button = new QPushButton(central);
        c.button->setObjectName("equation" + n);
        if (i < kOutputRows) {
            c.button->setText("D" + n);
        } else {
            c.button->setIcon(
                ui::pictureIcon(i == kSoundRow ? ui::Picture::Speaker : ui::Picture::Envelope));
            c.button->setIconSize(QSize(20, 20));
        }
        c.button->setToolTip(equationTip(i));
        c.button->setFixedWidth(kColumnWidth);
        grid->addWidget(c.button, 0, i + 1, Qt::AlignHCenter);

        c.switcher = new QSlider(Qt::Vertical, central);
        c.switcher->setObjectName("switch" + n);
        // Values 1 to 3 match kSwitchTrue to kSwitchFalse. The inverted appearance puts TRUE at
        // the top, next to its label.
        c.switcher->setRange(kSwitchTrue, kSwitchFalse);
        c.switcher->setInvertedAppearance(true);  // position 1 at the top
        c.switcher->setInvertedControls(true);
        c.switcher->setPageStep(1);
        c.switcher->setTickPosition(QSlider::TicksBothSides);
        c.switcher->setTickInterval(1);
        c.switcher->setFixedHeight(kSwitchHeight);
        c.switcher->setFocusPolicy(Qt::NoFocus);  // keys go to the switches' rows, not a slider
        grid->addWidget(c.switcher, 1, i + 1, Qt::AlignHCenter);

        c.indicator = new QLabel(central);
        c.indicator->setObjectName("indicator" + n);
        c.indicator->setFixedSize(kIndicatorSize, kIndicatorSize);
        // painted records the colour last drawn, so refresh() repaints an indicator only when its
        // colour changes.
        c.painted = alarms::kNeutral;
        alarms::qt::paintIndicator(c.indicator, c.painted);
        grid->addWidget(c.indicator, 2, i + 1, Qt::AlignHCenter);
    }

    auto* side = new QVBoxLayout();
    side->setSpacing(4);
    startStop_ = new QPushButton(central);
    startStop_->setObjectName(QStringLiteral("startStop"));
    startStop_->setMinimumWidth(80);
    side->addWidget(startStop_);
    globalKey_ = new QCheckBox(qs(text::kGlobalKey), central);
    globalKey_->setObjectName(QStringLiteral("globalKey"));
    globalKey_->setToolTip(qs(text::kGlobalKeyTip));
    globalKey_->setFocusPolicy(Qt::NoFocus);
    side->addWidget(globalKey_);
    auto* alarmButtons = new QHBoxLayout();
    soundConfig_ = ui::pictureButton(central, "soundConfiguration", ui::Picture::Speaker,
                                     text::kSoundConfigTip);
    emailConfig_ = ui::pictureButton(central, "emailConfiguration", ui::Picture::Envelope,
                                     text::kEmailConfigTip);
    alarmButtons->addWidget(soundConfig_);
    alarmButtons->addWidget(emailConfig_);
    alarmButtons->addStretch();
    side->addLayout(alarmButtons);
    side->addStretch();
    top->addLayout(side);
    top->addStretch();

    statusLine_ = alarms::qt::messageLine(central);
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    outer->addWidget(statusLine_);
    watchLines_.emplace(central, outer);

    // Shown in the taller window of the stopped controller.
    auto* bottom = new QHBoxLayout();
    dataWindow_ = new QLineEdit(central);
    dataWindow_->setObjectName(QStringLiteral("dataWindow"));
    dataWindow_->setFixedWidth(60);
    dataWindow_->setToolTip(qs(text::kDataWindowTip));
    bottom->addWidget(dataWindow_);
    quickReference_ = new QToolButton(central);
    quickReference_->setObjectName(QStringLiteral("quickReference"));
    quickReference_->setText(QStringLiteral("+-×÷"));
    quickReference_->setToolTip(qs(expr::kQuickReferenceTooltip));
    bottom->addWidget(quickReference_);
    bottom->addStretch();
    outer->addLayout(bottom);
    outer->addStretch();

    // Applies the twip limits to the window.
    alarms::qt::limitSize(*this, kMinWidthTwips, kMaxWidthTwips, kMaxHeightTwips);
}

void Window::connectControls() {
    for (int i = 0; i < kRowCount; ++i) {
        Column& c = columns_[static_cast<std::size_t>(i)];
        connect(c.button, &QPushButton::clicked, this, [this, i] {
            controller_->editEquation(i);
            refresh();
        });
        // refresh() moves a slider with its signals blocked, so only a move by the user reaches
        // moveSwitch.
        connect(c.switcher, &QSlider::valueChanged, this, [this, i](int position) {
            controller_->moveSwitch(i, position);
            refresh();
        });
    }
    connect(startStop_, &QPushButton::clicked, this, [this] {
        controller_->startStop();
        refresh();
    });
    // This handler and the ones below do not call refresh(). The redraw timer shows their effect.
    connect(globalKey_, &QCheckBox::clicked, this,
            [this](bool on) { controller_->setGlobalKey(on); });
    connect(soundConfig_, &QToolButton::clicked, this, [this] { controller_->configureSound(); });
    connect(emailConfig_, &QToolButton::clicked, this, [this] { controller_->configureEmail(); });
    connect(dataWindow_, &QLineEdit::textEdited, this,
            [this](const QString& t) { controller_->setDataWindowText(str(t)); });
    connect(quickReference_, &QToolButton::clicked, this,
            [this] { controller_->quickReference(); });
}

// Filters keys for every widget in this window through one application-wide filter. The base class
// result is returned, so the event is still delivered as usual.
bool Window::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == this) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // A key a widget leaves is passed on to its parents: the same
            // event again, which is taken once. A new key may come in an
            // event made at the same address, to the same widget (a text box
            // that keeps the focus): that one is new, and taken.
            const bool seen = event == lastKey_ && lastReceiver_ != nullptr &&
                              widget != lastReceiver_ && widget->isAncestorOf(lastReceiver_) &&
                              key->key() == lastKeyCode_ && type == lastKeyType_ &&
                              key->timestamp() == lastKeyTime_;
            // The key is recorded whether or not it was seen before, so the next parent in the
            // chain compares against its nearest child.
            lastKey_ = event;
            lastReceiver_ = widget;
            lastKeyCode_ = key->key();
            lastKeyType_ = type;
            lastKeyTime_ = key->timestamp();
            if (!seen) {
                // Auto-repeats are skipped, so the key-state callback gets one press and one
                // release per stroke. The callback is empty when the X server's keymap is used.
                if (parts_.keyEvents && !key->isAutoRepeat()) {
                    parts_.keyEvents(key->key(), type == QEvent::KeyPress);
                }
                // Only a single ASCII character, in upper case, goes to the controller. Keys with
                // no text or with longer text are not passed on.
                if (type == QEvent::KeyPress && key->text().size() == 1) {
                    const QChar ch = key->text().at(0).toUpper();
                    if (ch.unicode() < 128) {
                        controller_->keyTyped(static_cast<char>(ch.unicode()));
                        refresh();
                    }
                }
            }
        }
    } else if (type == QEvent::ApplicationDeactivate && parts_.keyEvents) {
        // While another program is active its releases never arrive here, so every held key is
        // released at once.
        parts_.keyEvents(-1, false);  // every key let go
    }
    return QMainWindow::eventFilter(watched, event);
}

// Controls are changed only where the view differs, which keeps repeated refreshes from the timer
// cheap and keeps slider signals from firing.
void Window::refresh() {
    const View& v = controller_->view();
    setWindowTitle(qs(v.title));
    for (int i = 0; i < kRowCount; ++i) {
        const RowView& r = v.rows[static_cast<std::size_t>(i)];
        Column& c = columns_[static_cast<std::size_t>(i)];
        if (c.switcher->value() != r.switchPosition) {
            const QSignalBlocker block(c.switcher);
            c.switcher->setValue(r.switchPosition);
        }
        c.switcher->setEnabled(r.switchEnabled);
        c.button->setEnabled(r.buttonEnabled);
        c.indicator->setVisible(r.indicatorVisible);
        const ui::Colour colour = r.indicator.colour();
        if (colour != c.painted) {
            c.painted = colour;
            alarms::qt::paintIndicator(c.indicator, colour);
        }
    }
    startStop_->setText(qs(v.startCaption));
    setChecked(globalKey_, v.globalKey);
    emailConfig_->setEnabled(v.emailConfigEnabled);
    setText(dataWindow_, v.dataWindow);
    dataWindow_->setEnabled(v.dataWindowEnabled);
    quickReference_->setEnabled(v.quickReferenceEnabled);
    setText(statusLine_, v.statusLine);
    statusLine_->setVisible(!v.statusLine.empty());
    watchLines_->draw(v.watchLine, v.outputWord);
    // Height is applied only when the view's value changes, and never below the layout's minimum.
    // For example, 3450 twips gives 230 pixels.
    if (v.heightTwips != appliedHeight_) {
        appliedHeight_ = v.heightTwips;
        resize(width(), std::max(v.heightTwips / kTwipsPerPixel, minimumSizeHint().height()));
    }
}

void Window::afterEvent() {
    refresh();
    // exited_ makes the close happen only once, even though the timer and acquisition events keep
    // calling this.
    if (controller_->view().quit && !exited_) {
        exited_ = true;  // the settings are written already
        redraw_.stop();
        // Not from inside the acquisition's own event.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void Window::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Stores the position back in twips, top first. For example, x 66 gives 990 twips.
    controller_->setWindowPosition(y() * kTwipsPerPixel, x() * kTwipsPerPixel);
}

void Window::closeEvent(QCloseEvent* event) {
    // After the quit path has set exited_, the controller's exit is not called a second time.
    if (!exited_) {
        exited_ = true;
        redraw_.stop();
        controller_->exit();
    }
    event->accept();
}

}  // namespace relaydrive
