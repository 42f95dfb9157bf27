/*
 * The Qt side of the envelope checker. `Window` builds the widgets, creates the `Checker` on top
 * of the chart widget and passes acquisition events to it through a listener relay. After each
 * user action or relayed event, `refresh` copies the checker's `View` into the widgets, so the
 * widgets hold no state of their own beyond layout and the lock size. Geometry is kept in twips
 * and converted with the logical DPI. `AuxLinesDialog` shows the rows that the checker reads from
 * the auxiliary-line file.
 */
#include "tools/bandwatch/window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/ui/pictures.h"
#include "common/ui/qt_text.h"

namespace bandwatch {

using ui::qs;
using ui::str;

namespace {

// The designed window size, in twips, kept while the settings say "X".
constexpr int kDesignedWidth = 9600;
constexpr int kDesignedHeight = 6600;

double twipsPerPixel(const QWidget* w) {
    // There are 1440 twips to an inch, so at 96 DPI one pixel is 15 twips. The max guards against
    // a DPI of 0.
    return 1440.0 / std::max(w->logicalDpiX(), 1);
}

void setText(QLineEdit* box, const std::string& text) {
    const QString q = qs(text);
    // Skipping equal text keeps the cursor where the user is typing, since setText moves it to the
    // end. The blocker stops the programmatic change from emitting signals.
    if (box->text() != q) {
        const QSignalBlocker block(box);
        box->setText(q);
    }
}

}  // namespace

AuxLinesDialog::AuxLinesDialog(Checker& checker, QWidget* parent)
    : QDialog(parent), checker_(checker) {
    setWindowTitle(qs(text::kDialogTitle));
    setObjectName("auxLinesDialog");
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName("auxList");
    list_->setRootIsDecorated(false);
    list_->setColumnCount(5);
    QStringList titles;
    for (auto title : text::kColumns) {
        titles << qs(title);
    }
    list_->setHeaderLabels(titles);
    list_->header()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(list_);
    label_ = new QLabel(this);
    label_->setObjectName("auxLabel");
    layout->addWidget(label_);
    auto* buttons = new QHBoxLayout;
    auto* read = new QPushButton("Read Config File", this);
    read->setObjectName("readButton");
    auto* edit = new QPushButton("Edit Config File", this);
    edit->setObjectName("editButton");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("okButton");
    buttons->addWidget(read);
    buttons->addWidget(edit);
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(read, &QPushButton::clicked, this, [this] { reload(); });
    // The result is dropped and the list is not reread after editing; "Read Config File" shows the
    // new lines.
    connect(edit, &QPushButton::clicked, this, [this] { (void)checker_.editAuxFile(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    resize(520, 300);
    reload();
}

void AuxLinesDialog::reload() {
    // The old rows go first. A failed read comes back as a single row holding the error text.
    list_->clear();
    const AuxDialog dialog = checker_.readAuxDialog();
    label_->setText(qs(dialog.label));
    for (const AuxLine& row : dialog.rows) {
        auto* item = new QTreeWidgetItem(list_);
        for (int c = 0; c < 5; ++c) {
            item->setText(c, qs(row[static_cast<std::size_t>(c)]));
        }
    }
}

// Order matters here: `build` makes `chart_` before the Checker takes a reference to it, and the
// listener is only set once the checker exists. The relay's lambda returns `checker_.get()`, which
// is null until then.
Window::Window(Parts parts, std::string station, std::string programDirectory,
               std::string settingsDirectory, QWidget* parent)
    : QMainWindow(parent),
      parts_(std::move(parts)),
      events_(std::make_unique<acq::ListenerRelay>([this] { return checker_.get(); },
                                                   [this] { afterEvent(); })) {
    build();
    checker_ = std::make_unique<Checker>(
        Ports{parts_.acquisition, parts_.evaluator, *chart_, parts_.dialogs, parts_.launcher,
              parts_.files, parts_.environment},
        std::move(station), std::move(programDirectory), std::move(settingsDirectory));
    parts_.acquisition.setListener(events_.get());
    checker_->load();
    connectControls();
    const View& v = checker_->view();
    const double t = twipsPerPixel(this);
    // The stored size, or the designed one, no smaller than the minimum. At 96 DPI the designed
    // 9600 by 6600 twips become 640 by 440 pixels.
    resize(static_cast<int>(std::max(v.width.value_or(kDesignedWidth), Layout::kMinWidth) / t),
           static_cast<int>(std::max(v.height.value_or(kDesignedHeight), Layout::kMinHeight) / t));
    // The window is moved only when a position was stored. A missing coordinate is taken as 0.
    if (v.top || v.left) {
        move(static_cast<int>(v.left.value_or(0) / t), static_cast<int>(v.top.value_or(0) / t));
    }
    // The size the lock restores.
    remembered_ = size();
    refresh();
}

Window::~Window() {
    // The listener is detached first, so that no event reaches the checker while members are being
    // destroyed.
    parts_.acquisition.setListener(nullptr);
}

void Window::build() {
    central_ = new QWidget(this);
    setCentralWidget(central_);
    chart_ = new scopewidget::ScopeWidget(central_);
    chart_->setObjectName("chart");
    const auto box = [this](const char* name, std::string_view tip) {
        auto* b = new QLineEdit(central_);
        b->setObjectName(name);
        if (!tip.empty()) {
            b->setToolTip(qs(tip));
        }
        return b;
    };
    expressionBox_ = box("expressionBox", text::kExpressionTip);
    ceilingBox_ = box("ceilingBox", text::kCeilingTip);
    bottomBox_ = box("bottomBox", text::kBottomTip);
    skipBox_ = box("skipBox", {});
    skipLabel_ = new QLabel("Skip", central_);
    const auto button = [this](const char* name, ui::Picture picture, std::string_view tip) {
        return ui::pictureButton(central_, name, picture, tip);
    };
    startButton_ = button("startButton", ui::Picture::Start, "Start");
    stopButton_ = button("stopButton", ui::Picture::Stop, "Stop");
    clipboardButton_ = button("clipboardButton", ui::Picture::Clipboard, text::kClipboardTip);
    auxButton_ = new QPushButton("Aux Lines", central_);
    auxButton_->setObjectName("auxButton");
    lockBox_ = new QCheckBox(central_);
    lockBox_->setObjectName("lockBox");
    lockBox_->setToolTip(qs(text::kLockTip));
    maxTimeLabel_ = new QLabel(central_);
    maxTimeLabel_->setObjectName("maxTimeLabel");
    maxTimeLabel_->setToolTip(qs(text::kMaxTimeTip));
    maxTimeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    readingLabel_ = new QLabel(central_);
    readingLabel_->setObjectName("readingLabel");
    readingLabel_->setAlignment(Qt::AlignCenter);
    const double t = twipsPerPixel(this);
    // At 96 DPI the minimum of 8565 by 5400 twips comes to 571 by 360 pixels.
    setMinimumSize(static_cast<int>(Layout::kMinWidth / t),
                   static_cast<int>(Layout::kMinHeight / t));
}

void Window::connectControls() {
    Checker& c = *checker_;
    // Wraps an action so that `refresh` runs after it. The clipboard and "Aux Lines" connections
    // are not wrapped; `openAuxLines` refreshes on its own.
    const auto then = [this](auto action) {
        return [this, action](auto&&... args) {
            action(args...);
            refresh();
        };
    };
    // `textEdited` fires only on user edits, not on the setText in `refresh`, so the two cannot
    // feed each other.
    connect(expressionBox_, &QLineEdit::textEdited, this,
            then([&c](const QString& t) { c.setExpression(str(t)); }));
    connect(ceilingBox_, &QLineEdit::textEdited, this,
            then([&c](const QString& t) { c.setCeiling(str(t)); }));
    connect(bottomBox_, &QLineEdit::textEdited, this,
            then([&c](const QString& t) { c.setBottom(str(t)); }));
    connect(skipBox_, &QLineEdit::textEdited, this,
            then([&c](const QString& t) { c.setSkip(str(t)); }));
    connect(startButton_, &QToolButton::clicked, this, then([&c](bool) { (void)c.start(); }));
    connect(stopButton_, &QToolButton::clicked, this, then([&c](bool) { c.stop(); }));
    connect(clipboardButton_, &QToolButton::clicked, this, [&c](bool) { c.copyToClipboard(); });
    connect(auxButton_, &QPushButton::clicked, this, [this](bool) { openAuxLines(); });
    connect(lockBox_, &QCheckBox::clicked, this, [this](bool on) { toggleLock(on); });
}

void Window::openAuxLines() {
    // A modal dialog on the stack. The hook lets a test work it before `exec` blocks.
    AuxLinesDialog dialog(*checker_, this);
    if (hook_) {
        hook_(dialog);
    }
    dialog.exec();
    refresh();
}

void Window::toggleLock(bool locked) {
    checker_->setLocked(locked);
    // The minimize and maximize buttons go while the chart area is locked.
    const bool visible = isVisible();
    // Changing window flags hides a shown window, so it is shown again below.
    setWindowFlag(Qt::WindowMinimizeButtonHint, !locked);
    setWindowFlag(Qt::WindowMaximizeButtonHint, !locked);
    if (visible) {
        show();
    }
    refresh();
}

void Window::afterEvent() {
    refresh();
    if (checker_->view().quit) {
        // The close is put off to the next turn of the event loop, so that it happens after the
        // relayed event has returned.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void Window::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Resizes during construction come before `checker_` exists. A minimized window keeps its
    // stored size.
    if (!checker_ || isMinimized()) {
        return;
    }
    if (checker_->view().locked && remembered_.isValid() && size() != remembered_) {
        // While locked, any other size is undone on the next turn of the loop, and `remembered_`
        // stays as it was.
        QTimer::singleShot(0, this, [this] { resize(remembered_); });
        return;
    }
    remembered_ = size();
    // The chart first: during a run the time span reads its new points across.
    layOut();
    const double t = twipsPerPixel(this);
    // Pixels to twips, rounded: 640 pixels at 96 DPI give 9600.
    checker_->resized(static_cast<int>(height() * t + 0.5), static_cast<int>(width() * t + 0.5));
    refresh();
}

void Window::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (checker_) {
        const double t = twipsPerPixel(this);
        // y is the top and x the left, matching `moved(top, left)`.
        checker_->moved(static_cast<int>(y() * t + 0.5), static_cast<int>(x() * t + 0.5));
    }
}

void Window::layOut() {
    const double t = twipsPerPixel(this);
    const auto px = [t](int tw) { return static_cast<int>(tw / t + 0.5); };
    // `layoutFor` gives the chart size in twips. At 96 DPI the strip is px(1350) - 6 = 84 pixels.
    const Layout l = layoutFor(static_cast<int>(width() * t), static_cast<int>(height() * t));
    const int column = px(1350) - 6;  // the strip left of the chart
    // The chart never goes past the central widget and is never smaller than 40 pixels either way.
    const int chartWidth = std::max(std::min(px(l.chartWidth), central_->width() - column - 8), 40);
    const int chartHeight = std::max(std::min(px(l.chartHeight), central_->height() - 66), 40);
    const int top = 4;
    chart_->setGeometry(column + 4, top, chartWidth, chartHeight);
    const int row = 24;
    ceilingBox_->setGeometry(4, top, column - 4, row);
    bottomBox_->setGeometry(4, top + chartHeight - row, column - 4, row);
    // The reading sits centered on the chart's middle, two rows high.
    readingLabel_->setGeometry(2, top + chartHeight / 2 - 2 * row / 2, column, 2 * row);
    int y = top + chartHeight + 6;
    const int right = central_->width() - 4;
    skipLabel_->setGeometry(4, y, 30, row);
    skipBox_->setGeometry(36, y, column - 36, row);
    maxTimeLabel_->setGeometry(right - 260, y, 260, row);
    // The expression box runs from the chart's left edge to 264 pixels short of the right edge,
    // with a minimum of 60.
    expressionBox_->setGeometry(column + 4, y, std::max(right - 264 - column - 8, 60), row);
    y += row + 4;
    int x = column + 4;
    for (QWidget* w : {static_cast<QWidget*>(startButton_), static_cast<QWidget*>(stopButton_)}) {
        w->setGeometry(x, y, 30, row + 2);
        x += 34;
    }
    auxButton_->setGeometry(x, y, 80, row + 2);
    x += 84;
    clipboardButton_->setGeometry(x, y, 30, row + 2);
    x += 36;
    lockBox_->setGeometry(x, y, 24, row + 2);
    // Refreshing here refits the reading label's font to its new width.
    refresh();
}

void Window::refresh() {
    const View& v = checker_->view();
    setWindowTitle(qs(v.title));
    setText(expressionBox_, v.expression);
    setText(ceilingBox_, v.ceiling);
    setText(bottomBox_, v.bottom);
    setText(skipBox_, v.skip);
    for (QLineEdit* b : {expressionBox_, ceilingBox_, bottomBox_, skipBox_}) {
        b->setEnabled(v.boxesEnabled);
    }
    startButton_->setEnabled(v.startEnabled);
    stopButton_->setEnabled(v.stopEnabled);
    auxButton_->setEnabled(v.auxLinesEnabled);
    maxTimeLabel_->setText(qs(v.maxTime));
    // The font is refitted only when the text changes. It starts at the application's size and
    // drops by half a point until the text fits or 6 points is reached.
    if (readingLabel_->text() != qs(v.reading)) {
        // The value in its general form can be long: the font shrinks to fit the strip.
        QFont font = readingLabel_->font();
        font.setPointSizeF(QApplication::font().pointSizeF());
        while (font.pointSizeF() > 6 &&
               QFontMetrics(font).horizontalAdvance(qs(v.reading)) > readingLabel_->width()) {
            font.setPointSizeF(font.pointSizeF() - 0.5);
        }
        readingLabel_->setFont(font);
        readingLabel_->setText(qs(v.reading));
    }
    // Brought into step with the view under a blocker, so setting it does not run `toggleLock`.
    if (lockBox_->isChecked() != v.locked) {
        const QSignalBlocker block(lockBox_);
        lockBox_->setChecked(v.locked);
    }
}

void Window::closeEvent(QCloseEvent* event) {
    // `exited_` makes sure the settings are written once, even when a second close arrives.
    if (!exited_) {
        exited_ = true;
        // The server's close ends the program at once, without saving.
        if (!checker_->view().quit) {
            // The run stops before `exit` writes the settings.
            checker_->stop();
            checker_->exit();
        }
    }
    event->accept();
}

}  // namespace bandwatch
