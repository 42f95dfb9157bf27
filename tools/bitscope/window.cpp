/*
 * Builds the bitscope window around a Plotter and keeps the two in step: each control, bit-label
 * press and chart click calls a Plotter method, and then refresh() copies the Plotter's View onto
 * the widgets. The constructor's order matters: build() creates the chart the Plotter draws on,
 * then the Plotter is made, the relay is registered as the acquisition's listener, settings are
 * loaded, and only then are the controls connected and the window placed. Acquisition callbacks
 * and the 10 ms timer both end in afterEvent(), which refreshes and closes the window once the
 * view sets quit. Geometry is stored in twips, 1440 to the inch, so at 96 dpi one pixel is 15
 * twips.
 */
#include "tools/bitscope/window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QToolButton>

#include "common/ui/pictures.h"
#include "common/ui/qt_colour.h"
#include "common/ui/qt_text.h"

namespace bitscope {

using ui::qs;
using ui::str;

// The relay reaches the plotter through plotter_.get() at each call rather than a pointer taken
// now, because plotter_ is still empty at this point.
Window::Window(Parts parts, std::string station, std::vector<std::string> tokens, QWidget* parent)
    : QMainWindow(parent),
      parts_(parts),
      events_(std::make_unique<acq::ListenerRelay>([this] { return plotter_.get(); },
                                                   [this] { afterEvent(); })) {
    build();
    // chart_ must already exist, since the Plotter is given *chart_; this is why build() runs
    // first.
    plotter_ = std::make_unique<Plotter>(Ports{parts.acquisition, *chart_, parts.dialogs},
                                         std::move(station), std::move(tokens));
    // The relay becomes the listener only once the plotter it forwards to exists.
    parts.acquisition.setListener(events_.get());
    plotter_->load();
    connectControls();
    // The timer is not started here; refresh() starts or stops it to follow View::timerOn.
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, [this] {
        plotter_->tick();
        afterEvent();
    });
    const View& v = plotter_->view();
    // Twips per pixel; the max guards against a reported DPI of 0. At 96 dpi this is 15, so a
    // stored width of 5000 twips becomes 333 pixels.
    const double twips = 1440.0 / std::max(logicalDpiX(), 1);
    // A stored size below the layout minimum is raised to that minimum before it is converted.
    resize(static_cast<int>(std::max(v.windowWidth, Layout::kMinWidth) / twips),
           static_cast<int>(std::max(v.windowHeight, Layout::kMinHeight) / twips));
    move(static_cast<int>(v.windowLeft / twips), static_cast<int>(v.windowTop / twips));
    refresh();
}

Window::~Window() {
    // Unhooks the relay before events_ is destroyed with the other members, so the acquisition no
    // longer holds its address.
    parts_.acquisition.setListener(nullptr);
}

void Window::build() {
    central_ = new QWidget(this);
    setCentralWidget(central_);
    chart_ = new scopewidget::ScopeWidget(central_);
    chart_->setObjectName("chart");

    modeList_ = new QComboBox(central_);
    modeList_->setObjectName("modeList");
    modeList_->setEditable(true);
    // Items follow the kModes order, so an item's index is the mode number handed to chooseMode.
    for (auto mode : text::kModes) {
        modeList_->addItem(qs(mode));
    }
    const auto button = [this](const char* name, ui::Picture picture, std::string_view tip) {
        return ui::pictureButton(central_, name, picture, tip);
    };
    startButton_ = button("startButton", ui::Picture::Start, text::kStartTip);
    stopButton_ = button("stopButton", ui::Picture::Stop, text::kStopTip);
    redrawButton_ = button("redrawButton", ui::Picture::Redraw, "Redraw");
    hiRes_ = new QCheckBox("HiRes", central_);
    hiRes_->setObjectName("hiRes");
    hiRes_->setToolTip(qs(text::kHiResTip));
    valueLabel_ = new QLabel(central_);
    valueLabel_->setObjectName("valueLabel");
    valueLabel_->setFrameShape(QFrame::Panel);
    valueLabel_->setFrameShadow(QFrame::Sunken);
    statusLabel_ = new QLabel(central_);
    statusLabel_->setObjectName("statusLabel");
    enableCaption_ = new QLabel("Enable", central_);
    triggerCaption_ = new QLabel("Trigger", central_);

    auto* group = new QButtonGroup(this);
    // Each bit gets an enable box, a trigger radio button with id i in one group, and a label
    // beside the chart whose mouse presses this window filters.
    for (int i = 0; i < kBits; ++i) {
        const auto n = static_cast<std::size_t>(i);
        bitBoxes_[n] = new QCheckBox(QString::number(i), central_);
        bitBoxes_[n]->setObjectName(QString("bitBox%1").arg(i));
        bitBoxes_[n]->setToolTip(QString("Enable Bit %1").arg(i));
        bitBoxes_[n]->setAccessibleName(QString("Enable Bit %1").arg(i));
        options_[n] = new QRadioButton(QString::number(i), central_);
        options_[n]->setObjectName(QString("option%1").arg(i));
        options_[n]->setToolTip(QString("Trigger on Bit %1").arg(i));
        options_[n]->setAccessibleName(QString("Trigger on Bit %1").arg(i));
        group->addButton(options_[n], i);
        bitLabels_[n] = new QLabel(QString::number(i), central_);
        bitLabels_[n]->setObjectName(QString("bitLabel%1").arg(i));
        bitLabels_[n]->setAlignment(Qt::AlignCenter);
        bitLabels_[n]->installEventFilter(this);
    }
    // The minimum size goes from twips to pixels, the inverse of the constructor's conversion.
    setMinimumSize(static_cast<int>(Layout::kMinWidth * std::max(logicalDpiX(), 1) / 1440.0),
                   static_cast<int>(Layout::kMinHeight * std::max(logicalDpiX(), 1) / 1440.0));
}

void Window::connectControls() {
    Plotter& p = *plotter_;
    // then() wraps an action so that refresh() runs after it; the start and redraw buttons are
    // wired without it.
    const auto then = [this](auto action) {
        return [this, action](auto&&... args) {
            action(args...);
            refresh();
        };
    };
    connect(modeList_, &QComboBox::activated, this, then([&p](int i) { p.chooseMode(i); }));
    connect(modeList_->lineEdit(), &QLineEdit::textEdited, this,
            then([&p](const QString& t) { p.setModeText(str(t)); }));
    // Start goes through afterEvent(), so the window also closes when starting leaves the view
    // asking to quit; the result of start() is not used.
    connect(startButton_, &QToolButton::clicked, this, [this](bool) {
        (void)plotter_->start();
        afterEvent();
    });
    connect(stopButton_, &QToolButton::clicked, this, then([&p](bool) { p.stop(); }));
    // Redraw is followed by no refresh.
    connect(redrawButton_, &QToolButton::clicked, this, [&p](bool) { p.redraw(); });
    connect(hiRes_, &QCheckBox::clicked, this, then([&p](bool on) { p.setHiRes(on); }));
    for (int i = 0; i < kBits; ++i) {
        const auto n = static_cast<std::size_t>(i);
        connect(bitBoxes_[n], &QCheckBox::clicked, this,
                then([&p, i](bool on) { p.setBitEnabled(i, on); }));
        connect(options_[n], &QRadioButton::clicked, this,
                then([&p, i](bool) { p.selectTriggerBit(i); }));
    }
    chart_->onClick([this](std::int32_t point) {
        plotter_->chartClicked(point);
        refresh();
    });
}

void Window::afterEvent() {
    refresh();
    if (plotter_->view().quit) {
        // The close is queued on the event loop, so it runs after the current tick or listener
        // callback has returned, not inside it.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        for (int i = 0; i < kBits; ++i) {
            if (watched == bitLabels_[static_cast<std::size_t>(i)]) {
                plotter_->clickBitLabel(i);
                refresh();
                // Returning true consumes the press, so the label itself never sees it.
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Window::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layOut();
    storeGeometry();
}

void Window::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    storeGeometry();
}

void Window::storeGeometry() {
    // Kept current, so that the server's end saves where the window was.
    if (!plotter_ || isMinimized() || isMaximized()) {
        // Minimized or maximized geometry is not stored, so the saved values stay those of the
        // normal window; events that arrive before plotter_ exists are dropped.
        return;
    }
    const double twips = 1440.0 / std::max(logicalDpiX(), 1);
    // Rounded to the nearest twip: x = 100 pixels at 96 dpi gives 1500.
    const auto tw = [twips](int p) { return static_cast<int>(p * twips + 0.5); };
    // The argument order is top, left, height, width.
    plotter_->setWindowGeometry(tw(y()), tw(x()), tw(height()), tw(width()));
}

void Window::layOut() {
    if (!plotter_ || isMinimized()) {
        return;
    }
    const double twips = 1440.0 / std::max(logicalDpiX(), 1);
    const auto px = [twips](int t) { return static_cast<int>(t / twips + 0.5); };
    // layoutFor works in twips; its sizes are turned back into pixels and then held to the space
    // the central widget has.
    const Layout l =
        layoutFor(static_cast<int>(width() * twips), static_cast<int>(height() * twips));
    // The 34-pixel strip left of the chart where the bit labels sit.
    const int labelColumn = 34;
    const int top = 6;
    // The chart is at least 40 pixels wide and never wider than the central width less the label
    // column and a 6-pixel margin.
    const int chartWidth =
        std::max(std::min(px(l.chartWidth), central_->width() - labelColumn - 6), 40);
    // 96 pixels are kept below the chart for the two bit rows and the control row.
    const int chartHeight = std::max(std::min(px(l.chartHeight), central_->height() - 96), 40);
    chart_->setGeometry(labelColumn, top, chartWidth, chartHeight);

    const int rowHeight = 24;
    int y = top + chartHeight + 6;
    const int captionWidth = 52;
    // Each bit gets an equal share of the width right of the caption, never under 30 pixels: an
    // 800-pixel chart gives (34 + 800 − 52) / 16 = 48.
    const int cell = std::max((labelColumn + chartWidth - captionWidth) / kBits, 30);
    enableCaption_->setGeometry(2, y, captionWidth, rowHeight);
    triggerCaption_->setGeometry(2, y + rowHeight, captionWidth, rowHeight);
    // Bit 15 at the left, as the word is written.
    for (int i = 0; i < kBits; ++i) {
        const auto n = static_cast<std::size_t>(i);
        // With a 48-pixel cell, bit 15 sits at x = 52 and bit 0 at 52 + 15 × 48 = 772.
        const int x = captionWidth + (kBits - 1 - i) * cell;
        bitBoxes_[n]->setGeometry(x, y, cell, rowHeight);
        options_[n]->setGeometry(x, y + rowHeight, cell, rowHeight);
    }
    y += 2 * rowHeight + 4;
    modeList_->setGeometry(labelColumn, y, 100, rowHeight + 2);
    startButton_->setGeometry(labelColumn + 106, y, 30, rowHeight + 2);
    stopButton_->setGeometry(labelColumn + 140, y, 30, rowHeight + 2);
    redrawButton_->setGeometry(labelColumn + 174, y, 30, rowHeight + 2);
    hiRes_->setGeometry(labelColumn + 212, y, 70, rowHeight + 2);
    valueLabel_->setGeometry(labelColumn + 286, y, 150, rowHeight + 2);
    // The status label takes what remains of the row, at least 40 pixels.
    statusLabel_->setGeometry(labelColumn + 442, y,
                              std::max(central_->width() - labelColumn - 446, 40), rowHeight + 2);
    // The plotter learns the chart's new top and height before refresh() places the bit labels
    // from the view.
    plotter_->resized(top, chartHeight);
    refresh();
}

void Window::refresh() {
    const View& v = plotter_->view();
    setWindowTitle(qs(v.title));
    // The box is touched only when its text differs, with all its signals blocked while the index
    // and text are set.
    if (modeList_->currentText() != qs(v.modeText)) {
        const QSignalBlocker block(modeList_);
        const int index = modeList_->findText(qs(v.modeText));
        // A typed text that matches no item keeps the current index and only shows the text.
        if (index >= 0) {
            modeList_->setCurrentIndex(index);
        }
        modeList_->setEditText(qs(v.modeText));
    }
    startButton_->setEnabled(v.startEnabled);
    stopButton_->setEnabled(v.stopEnabled);
    if (hiRes_->isChecked() != v.hiRes) {
        hiRes_->setChecked(v.hiRes);
    }
    valueLabel_->setText(qs(v.valueLabel));
    statusLabel_->setText(qs(v.statusLabel));
    triggerCaption_->setVisible(v.triggerOptionsVisible);
    for (int i = 0; i < kBits; ++i) {
        const auto n = static_cast<std::size_t>(i);
        // Boxes are set only when they differ from the view, with their own signals blocked.
        if (bitBoxes_[n]->isChecked() != v.bitEnabled[n]) {
            const QSignalBlocker block(bitBoxes_[n]);
            bitBoxes_[n]->setChecked(v.bitEnabled[n]);
        }
        bitBoxes_[n]->setEnabled(v.bitBoxesEnabled);
        options_[n]->setVisible(v.triggerOptionsVisible);
        options_[n]->setEnabled(v.optionEnabled[n]);
        // Only a button whose check differs from the view's trigger bit is changed.
        if (options_[n]->isChecked() != (v.triggerBit == i)) {
            const QSignalBlocker block(options_[n]);
            options_[n]->setAutoExclusive(false);
            options_[n]->setChecked(v.triggerBit == i);
            options_[n]->setAutoExclusive(true);
        }
        const BitLabel& label = v.labels[n];
        QLabel* w = bitLabels_[n];
        w->setVisible(label.visible);
        const int h = 18;
        // Each label is centred on its trace's top from the view, inside the label column.
        w->setGeometry(4, label.top - h / 2, 26, h);
        // A style sheet set again is parsed and the label repolished even
        // when nothing changed: at every 10 ms tick that was most of the
        // window's time.
        const QString sheet = QString("color: %1; %2")
                                  .arg(ui::toQColor(label.colour).name(),
                                       label.border ? "border: 1px solid black;" : "border: none;");
        if (w->styleSheet() != sheet) {
            w->setStyleSheet(sheet);
        }
    }
    // start() would restart a running timer and push back its next tick, so it is called only on a
    // stopped timer.
    if (v.timerOn && !timer_.isActive()) {
        timer_.start();
    } else if (!v.timerOn && timer_.isActive()) {
        timer_.stop();
    }
}

void Window::closeEvent(QCloseEvent* event) {
    // Stopped first, so that no tick runs while the plotter exits.
    timer_.stop();
    // exited_ lets the geometry handover and exit() happen once, however many times close is asked
    // for.
    if (!exited_) {
        exited_ = true;
        // The program ends at once when no digital channel exists; after
        // the server's end the plotter has written the settings already.
        if (!plotter_->view().quit) {
            const double twips = 1440.0 / std::max(logicalDpiX(), 1);
            const auto tw = [twips](int p) { return static_cast<int>(p * twips + 0.5); };
            // Unlike storeGeometry(), this hands over the current geometry even when the window is
            // maximized or minimized.
            plotter_->setWindowGeometry(tw(y()), tw(x()), tw(height()), tw(width()));
            plotter_->exit();
        }
    }
    // The close is accepted in every case.
    event->accept();
}

}  // namespace bitscope
