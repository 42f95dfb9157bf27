/*
 * Shows a Counter's state in a Qt main window and passes user and acquisition input to it. The
 * constructor builds the widgets and menus, then creates the Counter, attaches the acquisition
 * listener, loads the settings and places the window. Every button, menu entry, key and
 * double-click calls one Counter method and then refresh(), which copies the Counter's View into
 * the widgets, menu checks, colours, the always-on-top flag and the report timer. Acquisition
 * events go through a ListenerRelay to afterEvent(), which refreshes the window the same way.
 * Moves and resizes are written back to the Counter in twips, and closing the window calls the
 * Counter's exit() once.
 */
#include "tools/counter/window.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "common/ui/qt_colour.h"
#include "common/ui/qt_label.h"
#include "common/ui/qt_text.h"
#include "tools/counter/core/texts.h"

namespace counter {

using ui::qs;

namespace {

// The smallest window, in twips.
constexpr int kMinWidthTwips = 2000;
// At 96 dpi, where twipsPerPixel() is 15, these minimums come to 2000 / 15 = 133 by 1200 / 15 = 80
// pixels.
constexpr int kMinHeightTwips = 1200;

// The send indicator: a small arrow pointing out of the window, green, or
// red while the last send failed.
QPixmap indicatorPicture(bool failed = false) {
    // The transparent fill lets the panel background show around the arrow.
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    // The shaft runs from x 2 to 9 between y 6 and 12, and the head runs from x 9 to its tip at
    // (17, 9), spanning y 1 to 17.
    arrow.moveTo(2, 6);
    arrow.lineTo(9, 6);
    arrow.lineTo(9, 1);
    arrow.lineTo(17, 9);
    arrow.lineTo(9, 17);
    arrow.lineTo(9, 12);
    arrow.lineTo(2, 12);
    arrow.closeSubpath();
    p.fillPath(arrow, failed ? QColor(210, 0, 0) : QColor(0, 150, 0));
    return pixmap;
}

}  // namespace

// The relay's first lambda reads counter_ each time it is called, so it finds the Counter that is
// created further down, after the relay itself.
Window::Window(Parts parts, std::string station, QWidget* parent)
    : QMainWindow(parent),
      parts_(parts),
      events_(std::make_unique<acq::ListenerRelay>([this] { return counter_.get(); },
                                                   [this] { afterEvent(); })) {
    // The widgets and menus exist before the Counter does; their handlers capture only `this` and
    // read counter_ when a signal fires.
    build();
    buildMenus();
    counter_ = std::make_unique<Counter>(parts.ports, std::move(station));
    // The listener is attached only after counter_ is set, so the first event already has a
    // Counter to reach.
    parts.ports.acquisition.setListener(events_.get());
    counter_->load();

    // Stored twips become pixels: 6000 twips wide at 96 dpi gives 400 pixels, and a stored size
    // below the minimum is raised to the minimum.
    const double tpp = twipsPerPixel();
    const View& v = counter_->view();
    setMinimumSize(static_cast<int>(kMinWidthTwips / tpp), static_cast<int>(kMinHeightTwips / tpp));
    resize(std::max(static_cast<int>(v.width / tpp), minimumWidth()),
           std::max(static_cast<int>(v.height / tpp), minimumHeight()));
    move(static_cast<int>(v.left / tpp), static_cast<int>(v.top / tpp));
    // placed_ stays false until the window has been sized and moved, so storeGeometry() ignores
    // the move and resize events caused by placing it.
    placed_ = true;

    // The report timer is started and stopped only by refresh(), following the view's reportTimer
    // flag; each tick lets the Counter advance and then redraws.
    reportTimer_.setInterval(1000);
    connect(&reportTimer_, &QTimer::timeout, this, [this] {
        counter_->tick();
        refresh();
    });
    // The keys work wherever the focus is in the window.
    installEventFilter(this);
    // Only widgets that exist at this point get the filter, so this loop has to run after build().
    for (QWidget* w : findChildren<QWidget*>()) {
        w->installEventFilter(this);
    }
    // The first refresh draws the loaded view before the window is shown.
    refresh();
}

Window::~Window() {
    // The timer stops first so that no tick runs while the Counter is being destroyed, and the
    // acquisition loses its listener as the relay goes away.
    reportTimer_.stop();
    counter_.reset();
    parts_.ports.acquisition.setListener(nullptr);
}

double Window::twipsPerPixel() const {
    // There are 1440 twips per inch: 96 dpi gives 15 twips per pixel and 144 dpi gives 10. The
    // max() avoids a division by zero.
    return 1440.0 / std::max(logicalDpiX(), 1);
}

void Window::build() {
    central_ = new QWidget(this);
    central_->setObjectName("background");
    // Auto-fill makes the background colour that refresh() sets in the palette get painted.
    // Double-clicks on this widget go to doubleClickBackground().
    central_->setAutoFillBackground(true);
    setCentralWidget(central_);

    // Controls sit on the left; the display column on the right takes all extra width through its
    // stretch factor of 1.
    auto* row = new QHBoxLayout(central_);
    row->setContentsMargins(6, 4, 6, 4);
    auto* controls = new QVBoxLayout;
    controls->setSpacing(3);

    goButton_ = new QPushButton(qs(text::kGo), central_);
    goButton_->setObjectName("goButton");
    controls->addWidget(goButton_);

    conditionFrame_ = new QGroupBox(qs(text::kTriggerFrame), central_);
    conditionFrame_->setObjectName("conditionFrame");
    auto* options = new QVBoxLayout(conditionFrame_);
    options->setContentsMargins(4, 2, 4, 2);
    options->setSpacing(0);
    rising_ = new QRadioButton(qs(text::kRisingOption), conditionFrame_);
    rising_->setObjectName("rising");
    falling_ = new QRadioButton(qs(text::kFallingOption), conditionFrame_);
    falling_->setObjectName("falling");
    changing_ = new QRadioButton(qs(text::kChangingOption), conditionFrame_);
    changing_->setObjectName("changing");
    options->addWidget(rising_);
    options->addWidget(falling_);
    options->addWidget(changing_);
    controls->addWidget(conditionFrame_);

    auto* debounceRow = new QHBoxLayout;
    debounceRow->addWidget(new QLabel(qs(text::kDebouncingLabel), central_));
    debounceBox_ = new QLineEdit(central_);
    debounceBox_->setObjectName("debounceBox");
    debounceBox_->setMaximumWidth(52);
    debounceRow->addWidget(debounceBox_);
    controls->addLayout(debounceRow);
    controls->addStretch();
    row->addLayout(controls);

    auto* display = new QVBoxLayout;
    indicator_ = new QLabel(central_);
    indicator_->setObjectName("sendIndicator");
    indicator_->setPixmap(indicatorPicture());
    indicator_->setToolTip(QStringLiteral("Each new count is sent at every report"));
    display->addWidget(indicator_, 0, Qt::AlignRight);
    countLabel_ = new QLabel(QStringLiteral("0"), central_);
    countLabel_->setObjectName("countLabel");
    countLabel_->setAlignment(Qt::AlignCenter);
    countLabel_->setAutoFillBackground(true);
    countLabel_->setMinimumSize(20, 20);
    // With the Ignored policy the label's text does not set the layout's size; the font is fitted
    // to whatever space the label gets.
    countLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    display->addWidget(countLabel_, 1);
    sendStatus_ = new QLabel(central_);
    sendStatus_->setObjectName("sendStatus");
    sendStatus_->setWordWrap(true);
    sendStatus_->setStyleSheet(QStringLiteral("color: #b00000;"));
    // The status stays hidden until the view carries a send status.
    sendStatus_->hide();
    display->addWidget(sendStatus_);
    row->addLayout(display, 1);

    connect(goButton_, &QPushButton::clicked, this, [this] {
        (void)counter_->go();
        refresh();
    });
    // Each radio button calls setCondition() with the condition captured for it. clicked fires
    // only on user clicks, not when refresh() checks a button.
    const auto option = [this](QRadioButton* button, Condition condition) {
        connect(button, &QRadioButton::clicked, this, [this, condition] {
            counter_->setCondition(condition);
            refresh();
        });
    };
    option(rising_, Condition::Rising);
    option(falling_, Condition::Falling);
    option(changing_, Condition::Changing);
    connect(debounceBox_, &QLineEdit::textEdited, this,
            [this](const QString& t) { counter_->setDebounceText(t.toUtf8().toStdString()); });
}

void Window::buildMenus() {
    // Adds a menu entry that calls the given Counter member on the current counter_ and then
    // refreshes. It returns the action so refresh() can enable or check it.
    const auto action = [this](QMenu* menu, std::string_view caption, const char* name,
                               void (Counter::*handler)()) {
        QAction* a = menu->addAction(qs(caption));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, handler] {
            (counter_.get()->*handler)();
            refresh();
        });
        return a;
    };
    fileMenu_ = menuBar()->addMenu(qs(text::kFileMenu));
    QMenu* logMenu = fileMenu_->addMenu(qs(text::kLogFileMenu));
    action(logMenu, text::kLogFileName, "logFileName", &Counter::logFileName);
    logNow_ = action(logMenu, text::kOpen, "logNow", &Counter::logNow);
    reportInterval_ = action(fileMenu_, text::kReportIntervalMenu, "reportInterval",
                             &Counter::reportIntervalMenu);
    fileMenu_->addSeparator();
    sendToMenu_ = fileMenu_->addMenu(qs(text::kSendToMenu));
    sendToMenu_->setObjectName("sendTo");
    // The menu is rebuilt just before each showing, so it lists the chooser's current candidates.
    connect(sendToMenu_, &QMenu::aboutToShow, this, &Window::fillSendTo);

    setupMenu_ = menuBar()->addMenu(qs(text::kSetupMenu));
    triggerSourceMenu_ = setupMenu_->addMenu(qs(text::kTriggerSourceMenu));
    eventFlag_ = action(triggerSourceMenu_, text::kEventFlag, "eventFlag", &Counter::eventFlagMenu);
    analogChannel_ = action(triggerSourceMenu_, text::kAnalogChannel, "analogChannel",
                            &Counter::analogChannelMenu);
    triggerConditionMenu_ = setupMenu_->addMenu(qs(text::kTriggerConditionMenu));
    const auto condition = [this](std::string_view caption, const char* name, Condition c) {
        QAction* a = triggerConditionMenu_->addAction(qs(caption));
        a->setObjectName(name);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, c] {
            counter_->setCondition(c);
            refresh();
        });
        return a;
    };
    eventRising_ = condition(text::kEventRising, "eventRising", Condition::Rising);
    eventFalling_ = condition(text::kEventFalling, "eventFalling", Condition::Falling);
    eventChanging_ = condition(text::kEventChanging, "eventChanging", Condition::Changing);
    debouncing_ = setupMenu_->addAction(qs(text::kDebouncingMenu));
    debouncing_->setObjectName("debouncing");
    // setWindowFlag() hides a shown window, so show() brings it back without the flag. Because
    // onTop_ is now false, the refresh afterwards puts the flag back if the view still asks for
    // it.
    connect(debouncing_, &QAction::triggered, this, [this] {
        // The question comes out of the always-on-top layer; refresh()
        // puts the window back into it.
        if (onTop_) {
            onTop_ = false;
            setWindowFlag(Qt::WindowStaysOnTopHint, false);
            show();
        }
        counter_->debouncingMenu();
        refresh();
    });
    math_ = action(setupMenu_, text::kMathMenu, "math", &Counter::mathMenu);

    viewMenu_ = menuBar()->addMenu(qs(text::kViewMenu));
    colorMenu_ = viewMenu_->addMenu(qs(text::kColorMenu));
    action(colorMenu_, text::kForegroundMenu, "foreground", &Counter::foregroundMenu);
    action(colorMenu_, text::kBackgroundMenu, "background", &Counter::backgroundMenu);
    hideSetup_ = action(viewMenu_, text::kHideSetupMenu, "hideSetup", &Counter::toggleHideSetup);
    alwaysOnTop_ =
        action(viewMenu_, text::kAlwaysOnTopMenu, "alwaysOnTop", &Counter::toggleAlwaysOnTop);
    // These four are only checkable; refresh() sets their checks from the view.
    for (QAction* a : {eventFlag_, analogChannel_, hideSetup_, alwaysOnTop_}) {
        a->setCheckable(true);
    }
}

void Window::fillSendTo() {
    sendToMenu_->clear();
    // The group makes the entries exclusive: checking one unchecks the others.
    auto* group = new QActionGroup(sendToMenu_);
    QAction* off = sendToMenu_->addAction(qs(text::kSendToNobody));
    off->setCheckable(true);
    group->addAction(off);
    toolctl::TargetChooser* chooser = parts_.chooser;
    // Without a chooser only the "nobody" entry appears, checked and disabled, so no target can be
    // picked.
    if (chooser == nullptr) {
        off->setChecked(true);
        off->setEnabled(false);
        return;
    }
    // A chosen id of 0 checks the "nobody" entry.
    off->setChecked(chooser->chosen() == 0);
    connect(off, &QAction::triggered, this, [this] {
        parts_.chooser->clearTarget();
        refresh();
    });
    sendToMenu_->addSeparator();
    for (const auto& candidate : chooser->candidates()) {
        QAction* a = sendToMenu_->addAction(qs(candidate.name));
        a->setCheckable(true);
        a->setChecked(candidate.id == chooser->chosen());
        group->addAction(a);
        // The id is copied so the handler does not refer to the loop's candidate after the loop
        // ends.
        const std::uint64_t id = candidate.id;
        connect(a, &QAction::triggered, this, [this, id] {
            (void)parts_.chooser->choose(id);
            refresh();
        });
    }
}

// Called through the relay after each acquisition event.
void Window::afterEvent() {
    refresh();
    if (counter_->view().quit) {
        // Not from inside the acquisition's own event.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void Window::refresh() {
    const View& v = counter_->view();
    setWindowTitle(qs(v.title));
    // The font is refitted only when the text changes, not at every refresh.
    if (countLabel_->text() != qs(v.countText)) {
        countLabel_->setText(qs(v.countText));
        fitLabelFont();
    }
    goButton_->setText(qs(v.goCaption));
    conditionFrame_->setEnabled(v.conditionFrameEnabled);
    {
        const QSignalBlocker a(rising_), b(falling_), c(changing_);
        rising_->setChecked(v.condition == Condition::Rising);
        falling_->setChecked(v.condition == Condition::Falling);
        changing_->setChecked(v.condition == Condition::Changing);
    }
    // The menu's condition entries mirror the radio buttons; setChecked() does not emit triggered,
    // so this calls no handler.
    eventRising_->setChecked(v.condition == Condition::Rising);
    eventFalling_->setChecked(v.condition == Condition::Falling);
    eventChanging_->setChecked(v.condition == Condition::Changing);
    // The text is rewritten only when it differs, so refreshes during typing leave the text and
    // cursor of an accepted entry untouched.
    if (debounceBox_->text() != qs(v.debounceText)) {
        const QSignalBlocker block(debounceBox_);
        debounceBox_->setText(qs(v.debounceText));
    }
    indicator_->setVisible(v.sendIndicator);
    // The arrow is redrawn only when the failed state flips.
    if (indicatorFailed_ != v.sendFailed) {
        indicatorFailed_ = v.sendFailed;
        indicator_->setPixmap(indicatorPicture(v.sendFailed));
    }
    sendStatus_->setText(qs(v.sendStatus));
    sendStatus_->setVisible(!v.sendStatus.empty());
    logNow_->setText(qs(v.logCaption));
    // The setup entries share one enable flag; the trigger condition menu follows the radio
    // frame's flag instead.
    reportInterval_->setEnabled(v.setupEntriesEnabled);
    triggerSourceMenu_->menuAction()->setEnabled(v.setupEntriesEnabled);
    debouncing_->setEnabled(v.setupEntriesEnabled);
    math_->setEnabled(v.setupEntriesEnabled);
    colorMenu_->menuAction()->setEnabled(v.setupEntriesEnabled);
    triggerConditionMenu_->menuAction()->setEnabled(v.conditionFrameEnabled);
    eventFlag_->setChecked(v.eventFlagMarked);
    analogChannel_->setChecked(v.analogMarked);
    hideSetup_->setChecked(v.hideSetupMarked);
    alwaysOnTop_->setChecked(v.alwaysOnTop);
    setupMenu_->menuAction()->setVisible(v.setupMenuVisible);
    menuBar()->setVisible(v.menusVisible);

    // These palette colours show because both widgets were set to fill their background in
    // build().
    QPalette background = central_->palette();
    background.setColor(QPalette::Window, ui::toQColor(v.background));
    central_->setPalette(background);
    QPalette label = countLabel_->palette();
    label.setColor(QPalette::Window, ui::toQColor(v.background));
    label.setColor(QPalette::WindowText, ui::toQColor(v.foreground));
    countLabel_->setPalette(label);

    // The flag changes only on a difference from onTop_. setWindowFlag() hides a visible window,
    // so it is shown again only if it was visible; before the first show() it stays hidden.
    if (v.alwaysOnTop != onTop_) {
        onTop_ = v.alwaysOnTop;
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop_);  // keeps position and size
        if (shown) {
            show();
        }
    }
    // start() is called only on an idle timer, since starting a running QTimer would restart its
    // one-second count at every refresh.
    if (v.reportTimer && !reportTimer_.isActive()) {
        reportTimer_.start();
    } else if (!v.reportTimer && reportTimer_.isActive()) {
        reportTimer_.stop();
    }
}

void Window::fitLabelFont() {
    // As large as the label's height allows, made smaller when the text
    // would not fit its width.
    ui::fitLabelFont(*countLabel_, 70, 95, 8);
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    // Keys go to the Counter only while it exists and is running; otherwise they pass on to the
    // watched widget.
    if (event->type() == QEvent::KeyPress && counter_ && counter_->running()) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // A single-character text leaves out keys with no text; toLatin1() turns characters
        // outside Latin-1 into 0, which matches none of the four letters.
        if (typed.size() == 1) {
            const char c = typed.at(0).toLatin1();
            if (c == 'W' || c == 'w' || c == 'P' || c == 'p') {
                counter_->key(c);
                refresh();
                // Returning true consumes the key so the focused widget does not also act on it.
                return true;
            }
        }
    } else if (event->type() == QEvent::KeyRelease && counter_) {
        // A "W" refused while Shift was down goes when it comes up.
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Modifier releases are passed on to the Counter but not consumed.
        if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
            key == Qt::Key_Meta || key == Qt::Key_AltGr) {
            counter_->modifiersReleased();
            refresh();
        }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == countLabel_) {
            counter_->doubleClickLabel();
            refresh();
            return true;
        }
        if (watched == central_) {
            counter_->doubleClickBackground();
            refresh();
            return true;
        }
    } else if (watched == countLabel_ && event->type() == QEvent::Resize) {
        // A label resize, from the window or the layout, refits the count's font to the new size.
        fitLabelFont();
    }
    return QMainWindow::eventFilter(watched, event);
}

void Window::storeGeometry() {
    // Minimized or maximized sizes are not stored, so the last normal geometry is kept.
    if (!placed_ || isMinimized() || isMaximized()) {
        return;
    }
    // The position is the frame's, as move() places it at load; the size is
    // the client area's, as resize() sets it. Mixing the two would move the
    // window down by its title bar at every start.
    const double tpp = twipsPerPixel();
    // Pixels become whole twips: x = 100 at 15 twips per pixel stores 1500, and 133 pixels stores
    // 1995.
    const auto tw = [tpp](int p) { return static_cast<int>(std::lround(p * tpp)); };
    counter_->setGeometry(tw(y()), tw(x()), tw(height()), tw(width()));
}

void Window::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Resize and move events can arrive while build() runs, before the Counter exists.
    if (counter_) {
        storeGeometry();
    }
}

void Window::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Same guard as in resizeEvent(): no Counter yet while build() runs.
    if (counter_) {
        storeGeometry();
    }
}

void Window::closeEvent(QCloseEvent* event) {
    // exited_ makes exit() run only once, even when a second close reaches this handler. The timer
    // stops before the geometry is stored, so no tick follows exit().
    if (!exited_) {
        exited_ = true;
        reportTimer_.stop();
        storeGeometry();
        counter_->exit();
    }
    event->accept();
}

}  // namespace counter
