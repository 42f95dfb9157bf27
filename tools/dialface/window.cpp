/*
 * Shows a Meter in a small Qt tool window and reports user actions back to it. The window owns the
 * Meter, a CycleTimer that redraws after each of the meter's ticks, and an acq::ListenerRelay that
 * forwards acquisition events to the meter and then redraws. refresh() is the single path from the
 * meter's View to the screen: label text, colour, tooltip, frame and z-order all come from it, and
 * it runs after every cycle tick, pointer poll, event and user action. Size and position changes
 * are converted from pixels to twips and reported to the meter only once placed_ is set, so the
 * constructor's own geometry does not overwrite the loaded settings. closeEvent closes the meter
 * once and then quits the application.
 */
#include "tools/dialface/window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

#include "common/ui/qt_colour.h"
#include "common/ui/qt_label.h"
#include "common/ui/qt_text.h"
#include "tools/dialface/core/texts.h"

namespace dialface {

namespace {

using ui::qs;
using ui::str;

// The configuration button's picture: three sliders.
QIcon configPicture() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const std::array<int, 3> knobs{4, 11, 7};
    for (int i = 0; i < 3; ++i) {
        const int y = 3 + i * 5;
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.drawLine(1, y, 15, y);
        p.setBrush(QColor(40, 110, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(knobs[static_cast<std::size_t>(i)], y), 2.5, 2.5);
    }
    return QIcon(pixmap);
}

// The pointer shows the configuration button within this many pixels right
// of the window's left edge.
constexpr int kButtonZone = 51;

void setTextColour(QLabel* label, ui::Colour colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui::toQColor(colour));
    label->setPalette(palette);
}

/// The "Dialface Configuration" dialog over a ConfigForm.
class ConfigDialog : public QDialog {
  public:
    // The dialog edits a copy of the form; colour picks are written straight into that copy, and
    // the text boxes are read back only by form().
    ConfigDialog(Meter& meter, const ConfigForm& form, QWidget* parent)
        : QDialog(parent), meter_(meter), form_(form) {
        setObjectName("configDialog");
        setWindowTitle(qs(text::kDialogTitle));
        // Above the other meters of a group, which stay on top.
        setWindowFlag(Qt::WindowStaysOnTopHint);
        auto* layout = new QVBoxLayout(this);

        auto* palette = new QGroupBox(qs(text::kPaletteFrame), this);
        auto* paletteGrid = new QGridLayout(palette);
        // These pointers, and the button lambdas that keep them, point into form_, a member of
        // this dialog, so they stay valid as long as the dialog exists.
        const std::array<std::pair<std::string_view, ui::Colour*>, 4> colours{{
            {text::kForeground, &form_.foreground},
            {text::kBackground, &form_.background},
            {text::kHighLimit, &form_.highColour},
            {text::kLowLimit, &form_.lowColour},
        }};
        const std::array<const char*, 4> names{"foreground", "background", "highColour",
                                               "lowColour"};
        for (std::size_t i = 0; i < colours.size(); ++i) {
            auto* button = new QPushButton(QStringLiteral("..."), palette);
            button->setObjectName(QString(names[i]) + "Button");
            button->setMaximumWidth(32);
            auto* label = new QLabel(qs(colours[i].first), palette);
            label->setObjectName(QString(names[i]) + "Label");
            setTextColour(label, *colours[i].second);
            ui::Colour* target = colours[i].second;
            connect(button, &QPushButton::clicked, this, [this, label, target] {
                *target = meter_.pickColour(*target);
                setTextColour(label, *target);
            });
            // Two rows by two pairs: foreground at (0,0), background at (1,0), high at (0,2), low
            // at (1,2), each label in the column to its right.
            const int row = static_cast<int>(i % 2);
            const int col = static_cast<int>(i / 2) * 2;
            paletteGrid->addWidget(button, row, col);
            paletteGrid->addWidget(label, row, col + 1);
        }
        layout->addWidget(palette);

        auto* alarm = new QGroupBox(qs(text::kVisualAlarmFrame), this);
        auto* alarmGrid = new QGridLayout(alarm);
        alarmBox_ = new QCheckBox(qs(text::kEnableVisualAlarm), alarm);
        alarmBox_->setObjectName("alarmBox");
        alarmBox_->setChecked(form_.alarm);
        alarmGrid->addWidget(alarmBox_, 0, 0, 1, 2);
        // Limits, window size and transparency are edited as plain text, and form() returns them
        // as typed.
        high_ = box(alarm, "highLimitBox", form_.highLimit);
        low_ = box(alarm, "lowLimitBox", form_.lowLimit);
        alarmGrid->addWidget(new QLabel(qs(text::kHighLimit), alarm), 1, 0);
        alarmGrid->addWidget(high_, 1, 1);
        alarmGrid->addWidget(new QLabel(qs(text::kLowLimit), alarm), 2, 0);
        alarmGrid->addWidget(low_, 2, 1);
        layout->addWidget(alarm);

        auto* method = new QGroupBox(qs(text::kDataMethodFrame), this);
        auto* methodGrid = new QGridLayout(method);
        // Shown disabled for information only; form() never reads it, so the channel comes back
        // unchanged from form_.
        auto* channel = box(method, "channelBox", std::to_string(form_.channel));
        channel->setEnabled(false);
        windowSize_ = box(method, "windowSizeBox", form_.windowSize);
        methodGrid->addWidget(new QLabel(qs(text::kChannelIndexLabel), method), 0, 0);
        methodGrid->addWidget(channel, 0, 1);
        methodGrid->addWidget(new QLabel(qs(text::kWindowSizeLabel), method), 0, 2);
        methodGrid->addWidget(windowSize_, 0, 3);
        // Index i is the Method value, None = 0 through AcRms = 5, laid out three per row on rows
        // 1 and 2; Math (6) has no caption, and its expression and unit boxes sit beside it on row
        // 3.
        const std::array<const char*, 6> captions{"None", "Min", "Max", "Ave", "RMS", "AC RMS"};
        for (std::size_t i = 0; i < captions.size(); ++i) {
            auto* option = new QRadioButton(QString::fromLatin1(captions[i]), method);
            option->setObjectName(QStringLiteral("method%1").arg(i));
            methods_[i] = option;
            methodGrid->addWidget(option, 1 + static_cast<int>(i / 3), static_cast<int>(i % 3));
        }
        auto* mathOption = new QRadioButton(method);
        mathOption->setObjectName("method6");
        methods_[6] = mathOption;
        math_ = box(method, "mathBox", form_.math);
        unit_ = box(method, "mathUnitBox", form_.mathUnit);
        auto* mathRow = new QHBoxLayout;
        mathRow->addWidget(mathOption);
        mathRow->addWidget(math_, 1);
        mathRow->addWidget(unit_);
        methodGrid->addLayout(mathRow, 3, 0, 1, 4);
        // Indexing methods_ needs form_.method within 0..6, the range the settings reader keeps.
        methods_[static_cast<std::size_t>(form_.method)]->setChecked(true);
        layout->addWidget(method);

        auto* display = new QGroupBox(qs(text::kDisplayFrame), this);
        auto* displayRow = new QHBoxLayout(display);
        showUnit_ = new QCheckBox(qs(text::kShowUnitBox), display);
        showUnit_->setObjectName("showUnitBox");
        showUnit_->setChecked(form_.showUnit);
        transparency_ = box(display, "transparencyBox", form_.transparency);
        displayRow->addWidget(showUnit_);
        displayRow->addWidget(new QLabel(qs(text::kTransparencyLabel), display));
        displayRow->addWidget(transparency_);
        layout->addWidget(display);

        auto* buttons = new QHBoxLayout;
        auto* ok = new QPushButton(qs(text::kOk), this);
        ok->setObjectName("okButton");
        ok->setDefault(true);
        auto* cancel = new QPushButton(qs(text::kCancel), this);
        cancel->setObjectName("cancelButton");
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }

    /// The form as the user left it.
    ConfigForm form() const {
        ConfigForm f = form_;
        f.alarm = alarmBox_->isChecked();
        f.highLimit = str(high_->text());
        f.lowLimit = str(low_->text());
        f.windowSize = str(windowSize_->text());
        // The radio buttons share one group box and are exclusive; if none is checked, f.method
        // keeps the value from form_.
        for (std::size_t i = 0; i < methods_.size(); ++i) {
            if (methods_[i]->isChecked()) {
                f.method = static_cast<Method>(i);
            }
        }
        f.math = str(math_->text());
        f.mathUnit = str(unit_->text());
        f.showUnit = showUnit_->isChecked();
        f.transparency = str(transparency_->text());
        return f;
    }

  private:
    static QLineEdit* box(QWidget* parent, const char* name, const std::string& value) {
        auto* edit = new QLineEdit(qs(value), parent);
        edit->setObjectName(name);
        return edit;
    }

    Meter& meter_;
    ConfigForm form_;
    QCheckBox* alarmBox_ = nullptr;
    QLineEdit* high_ = nullptr;
    QLineEdit* low_ = nullptr;
    QLineEdit* windowSize_ = nullptr;
    std::array<QRadioButton*, 7> methods_{};
    QLineEdit* math_ = nullptr;
    QLineEdit* unit_ = nullptr;
    QCheckBox* showUnit_ = nullptr;
    QLineEdit* transparency_ = nullptr;
};

}  // namespace

/// The meter's 200 ms cycle on a Qt timer; every tick is followed by a redraw.
class Window::CycleTimer : public clk::Timer {
  public:
    explicit CycleTimer(Window& window) : window_(window) {}
    // Wraps the meter's tick so that the window redraws right after each tick runs.
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
        timer_.start(interval, [this, tick = std::move(tick)] {
            tick();
            window_.refresh();
        });
    }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.active(); }
    std::chrono::milliseconds interval() const override { return timer_.interval(); }

  private:
    Window& window_;
    clk::QtTimer timer_;
};

Window::Window(Parts parts, std::string station, std::vector<std::string> tokens,
               std::string program, QWidget* parent)
    : QWidget(parent, Qt::Tool),
      parts_(parts),
      cycleTimer_(std::make_unique<CycleTimer>(*this)),
      events_(std::make_unique<acq::ListenerRelay>([this] { return meter_.get(); },
                                                   [this] { refresh(); })) {
    setObjectName("meterWindow");
    // The window lives on main's stack, so closing must not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    label_ = new QLabel(this);
    label_->setObjectName("valueLabel");
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_->setAutoFillBackground(true);
    label_->setMargin(3);
    // Lets eventFilter catch double-clicks on the label, which covers the whole window.
    label_->installEventFilter(this);
    configButton_ = new QToolButton(this);
    configButton_->setObjectName("configButton");
    configButton_->setIcon(configPicture());
    configButton_->setToolTip(qs(text::kDialogTitle));
    // A 20 × 20 button in the top-left corner, hidden until the pointer comes near the left edge.
    configButton_->setGeometry(0, 0, 20, 20);
    configButton_->hide();
    connect(configButton_, &QToolButton::clicked, this, &Window::configure);

    meter_ = std::make_unique<Meter>(Ports{parts.acquisition, parts.evaluator, parts.dialogs,
                                           *cycleTimer_, parts.launcher, parts.clock},
                                     std::move(station), std::move(tokens), std::move(program));
    parts.acquisition.setListener(events_.get());
    // Settings must be loaded before the view is read below for colours, size and position.
    meter_->load();

    const View& v = meter_->view();
    const double tpp = twipsPerPixel();
    QPalette background = palette();
    background.setColor(QPalette::Window, ui::toQColor(v.background));
    setPalette(background);
    setAutoFillBackground(true);
    QPalette labelPalette = label_->palette();
    labelPalette.setColor(QPalette::Window, ui::toQColor(v.background));
    label_->setPalette(labelPalette);
    // At 96 dpi one pixel is 15 twips, so a width of 3000 twips gives 200 px; the max keeps at
    // least 1 px.
    const auto pixels = [tpp](int twips) { return static_cast<int>(std::lround(twips / tpp)); };
    resize(std::max(pixels(v.width), 1), std::max(pixels(v.height), 1));
    // Moves only when the settings hold a position; a missing coordinate keeps the current x() or
    // y().
    if (v.top || v.left) {
        move(v.left ? pixels(*v.left) : x(), v.top ? pixels(*v.top) : y());
    }
    // Starting from the opposite state makes applyFrame see a change and set the window flags
    // once.
    framed_ = !v.framed;  // applied below
    applyFrame();
    applyOnTop();
    // From here on, moves and resizes are reported back to the meter.
    placed_ = true;

    // Polls the pointer every 100 ms to show or hide the configuration button, then redraws.
    pointerTimer_.setInterval(100);
    connect(&pointerTimer_, &QTimer::timeout, this, [this] {
        followPointer(QCursor::pos().x());
        refresh();
    });
    pointerTimer_.start();
    refresh();
}

// The meter is destroyed before the cycle timer it was given, and the listener is detached before
// the relay is destroyed after this body.
Window::~Window() {
    pointerTimer_.stop();
    meter_.reset();
    cycleTimer_.reset();
    parts_.acquisition.setListener(nullptr);
}

double Window::twipsPerPixel() const {
    // 1440 twips per inch, so 96 dpi gives 15; the max avoids a division by zero.
    return 1440.0 / std::max(logicalDpiX(), 1);
}

void Window::showMeter() {
    // The further meters of a group come up without taking the focus.
    setAttribute(Qt::WA_ShowWithoutActivating, meter_->view().showWithoutFocus);
    show();
    // Corrects the position first, so the place stored next is the visible one.
    placeOnScreen();
    rememberPlace();
}

void Window::rememberPlace() {
    // Also where the platform put the window and no move followed: the
    // settings get the real place, never the "X" they were read with.
    if (meter_ && isVisible()) {
        const double tpp = twipsPerPixel();
        // windowMoved takes top then left, in twips: x = 200 px at 15 twips per pixel gives 3000.
        meter_->windowMoved(static_cast<int>(std::lround(y() * tpp)),
                            static_cast<int>(std::lround(x() * tpp)));
    }
}

void Window::placeOnScreen() {
    // A position edited by hand (or left from another screen layout) must
    // not put the meter where nobody sees it.
    const QRect frame = frameGeometry();
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The frame is shrunk by 8 px on each side, so an overlap of 8 px or less along an edge
        // does not count as visible.
        if (screen->availableGeometry().intersects(frame.adjusted(8, 8, -8, -8))) {
            return;
        }
    }
    // Otherwise the window goes 20 px inside the primary screen's free area and shrinks to fit
    // that area.
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        const QRect area = primary->availableGeometry();
        move(area.topLeft() + QPoint(20, 20));
        if (width() > area.width() || height() > area.height()) {
            resize(std::min(width(), area.width()), std::min(height(), area.height()));
        }
    }
}

void Window::applyFrame() {
    const View& v = meter_->view();
    // Skipped when nothing changed, because setting the flags below re-creates the window and
    // would make it flicker.
    if (v.framed == framed_) {
        return;
    }
    framed_ = v.framed;
    const bool shown = isVisible();
    // Changing window flags hides a shown widget, so its visibility and position are saved here
    // and restored below.
    const QPoint at = pos();
    Qt::WindowFlags flags = Qt::Tool;
    if (!framed_) {
        flags |= Qt::FramelessWindowHint;
    }
    // Keeps the on-top state, which setWindowFlags would otherwise clear.
    if (onTop_) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    setWindowFlags(flags);
    // Only a frameless window is translucent: a transparency of 100 gives an opacity of about
    // 0.39.
    setWindowOpacity(framed_ ? 1.0 : v.transparency / 255.0);
    if (!framed_) {
        // followPointer stops updating the button while the window is frameless, so the button is
        // hidden here.
        configButton_->hide();
    }
    if (shown) {
        move(at);
        show();
    }
}

void Window::applyOnTop() {
    const bool onTop = meter_->view().onTop;
    if (onTop == onTop_) {
        return;
    }
    onTop_ = onTop;
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop_);  // keeps position and size
    if (shown) {
        // Changing the flag hides a shown window, so it is shown again.
        show();
    }
}

void Window::refresh() {
    const View& v = meter_->view();
    setWindowTitle(qs(v.title));
    // The font is refitted only when the text changes, not on every tick.
    if (label_->text() != qs(v.text)) {
        label_->setText(qs(v.text));
        fitLabel();
    }
    QPalette palette = label_->palette();
    QColor colour = ui::toQColor(v.textColour);
    if (v.stale) {
        // Not a current reading: the digits fade halfway into the background.
        const QColor back = ui::toQColor(v.background);
        // Each channel is averaged: black digits on a white background become (127, 127, 127).
        colour = QColor((colour.red() + back.red()) / 2, (colour.green() + back.green()) / 2,
                        (colour.blue() + back.blue()) / 2);
    }
    // The palette is set only when the colour changed, to avoid needless repaints.
    if (palette.color(QPalette::WindowText) != colour) {
        palette.setColor(QPalette::WindowText, colour);
        label_->setPalette(palette);
    }
    if (label_->toolTip() != qs(v.staleWhy)) {
        label_->setToolTip(qs(v.staleWhy));
    }
    applyFrame();
    applyOnTop();
    // exited_ stops the close from being posted once closeEvent has run.
    if (v.quit && !exited_) {
        // Not from inside the acquisition's own event.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void Window::followPointer(int x) {
    if (!framed_) {
        return;  // frameless: the timer changes nothing
    }
    // Only the horizontal distance counts: with the frame at x = 300, a pointer at x = 340 gives
    // dx = 40 and shows the button.
    const int dx = x - frameGeometry().x();
    configButton_->setVisible(dx >= 0 && dx <= kButtonZone);
}

void Window::fitLabel() {
    // The number fills the window's height, made smaller when it would not
    // fit its width.
    ui::fitLabelFont(*label_, 75, 96, 6);
}

void Window::configure() {
    // applyOnTop reads the view again right after beginConfiguration, so the z-order follows it
    // before the dialog opens.
    ConfigForm form = meter_->beginConfiguration();
    applyOnTop();
    ConfigDialog dialog(*meter_, form, this);
    std::optional<ConfigForm> accepted;
    if (dialog.exec() == QDialog::Accepted) {
        accepted = dialog.form();
    }
    // Always called, with no form when the dialog was cancelled, so each beginConfiguration has a
    // matching end.
    meter_->endConfiguration(accepted);
    refresh();
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_ && event->type() == QEvent::MouseButtonDblClick) {
        meter_->toggleFrame();
        refresh();
        // The double-click is consumed so the label does not handle it too.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The label always covers the whole window, and the button is raised again to stay on top of
    // it.
    label_->setGeometry(rect());
    configButton_->raise();
    fitLabel();
    if (placed_ && meter_) {
        const double tpp = twipsPerPixel();
        // windowResized takes height then width, in twips, like windowMoved.
        meter_->windowResized(static_cast<int>(std::lround(height() * tpp)),
                              static_cast<int>(std::lround(width() * tpp)));
    }
}

void Window::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (placed_) {
        rememberPlace();
    }
}

void Window::closeEvent(QCloseEvent* event) {
    // A second close event does not save the place again or close the meter a second time.
    if (!exited_) {
        exited_ = true;
        pointerTimer_.stop();
        rememberPlace();
        meter_->close();
    }
    event->accept();
    // The program ends with its meter, whatever its window type.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

}  // namespace dialface
