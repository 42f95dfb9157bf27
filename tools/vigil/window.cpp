#include "tools/vigil/window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "common/recording/qt/widgets.h"
#include "common/ui/qt_text.h"

namespace vigil {

namespace {

using recording::widgets::setText;
using ui::qs;

// Window limits in twips: width held between 480 and 9240, height at 5085
// at most.
constexpr int kMinWidthTwips = 480;
constexpr int kMaxWidthTwips = 9240;
constexpr int kMaxHeightTwips = 5085;

// Columns of a row's sentence, left to right; "is", the condition, the first
// value, "and" and the second value follow the channel box.
constexpr int kIndicatorAt = 0;
constexpr int kModeAt = 1;
constexpr int kLabelAt = 2;
constexpr int kChannelAt = 3;
constexpr int kUnitAfterSecondAt = kChannelAt + 6;

}  // namespace

Window::Window(Parts parts, std::string station, QWidget* parent)
    : QMainWindow(parent),
      parts_(parts),
      cycleTimer_(std::make_unique<alarms::qt::FollowedTimer>([this] { afterEvent(); })) {
    build();
    monitor_ = std::make_unique<Monitor>(
        Ports{parts.acquisition, parts.dialogs, *cycleTimer_, clock_}, std::move(station));
    events_ = std::make_unique<acq::ListenerRelay>([this] { return monitor_.get(); },
                                                   [this] { afterEvent(); });
    parts.acquisition.setListener(events_.get());
    for (int i = 0; i < kRowCount; ++i) {
        const auto to = [this, i](Field field) {
            return [this, i, field](std::string text) {
                monitor_->edit(i, field, std::move(text));
                refresh();
            };
        };
        rows_[static_cast<std::size_t>(i)]->connectEdits(
            this, {to(Field::Channel), to(Field::Condition), to(Field::First), to(Field::Second),
                   to(Field::Mode)});
    }
    connect(startStop_, &QPushButton::clicked, this, [this] {
        monitor_->startStop();
        refresh();
    });
    monitor_->load();
    refresh();
    resize(sizeHint());
}

Window::~Window() {
    parts_.acquisition.setListener(nullptr);
}

void Window::build() {
    const alarms::qt::RowsFrame frame = alarms::qt::buildRowsFrame(*this);
    grid_ = frame.grid;
    for (int i = 0; i < kRowCount; ++i) {
        auto& row =
            rows_[static_cast<std::size_t>(i)].emplace(frame.central, i, alarms::kSetResetModes);
        grid_->addWidget(row.indicator, i, kIndicatorAt);
        grid_->addWidget(row.mode, i, kModeAt);
        QLabel*& label = labels_[static_cast<std::size_t>(i)];
        label = new QLabel(frame.central);
        label->setObjectName("label" + QString::number(i));
        grid_->addWidget(label, i, kLabelAt);
        row.placeCondition(grid_, i, kChannelAt);
    }
    grid_->setColumnStretch(kUnitAfterSecondAt, 1);

    // The message line lies over rows 0 and 1, which are hidden when it shows.
    messageLine_ = alarms::qt::messageLine(frame.central);
    grid_->addWidget(messageLine_, 0, 0, 2, kUnitAfterSecondAt + 1);

    startStop_ = new QPushButton(frame.central);
    startStop_->setObjectName(QStringLiteral("startStop"));
    startStop_->setMinimumWidth(80);
    frame.column->addWidget(startStop_, 0, Qt::AlignLeft);
    // Below the rows, on lines of their own.
    watchLines_.emplace(frame.central, frame.column);
    frame.column->addStretch();

    alarms::qt::limitSize(*this, kMinWidthTwips, kMaxWidthTwips, kMaxHeightTwips);
}

void Window::refresh() {
    const View& v = monitor_->view();
    setWindowTitle(qs(v.title));
    for (int i = 0; i < kRowCount; ++i) {
        const RowView& view = v.rows[static_cast<std::size_t>(i)];
        auto& row = *rows_[static_cast<std::size_t>(i)];
        QLabel* label = labels_[static_cast<std::size_t>(i)];
        setText(label, view.label);
        row.draw(view, view.visible, view.visible, kUnitAfterSecondAt);
        label->setVisible(view.visible);
        row.mode->setVisible(view.visible);
        row.indicator->setVisible(view.visible);
    }
    startStop_->setText(qs(v.startCaption));
    setText(messageLine_, v.messageLine);
    messageLine_->setVisible(v.messageLineVisible);
    watchLines_->draw(v.watchLine, v.outputWord);
}

void Window::afterEvent() {
    refresh();
    // The server has gone: the window closes, after the acquisition's event.
    if (quitting()) {
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void Window::closeEvent(QCloseEvent* event) {
    // The settings are written at the first close only, and not at all once
    // the program is to quit.
    if (!std::exchange(closed_, true)) {
        monitor_->exit();
    }
    event->accept();
}

}  // namespace vigil
