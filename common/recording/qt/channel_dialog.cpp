/*
 * Puts a ChannelSelection's available and included lists on screen as two multi-select lists, with
 * Add, Remove and OK between them. Add and Remove first copy the user's picks from the list they
 * act on into the selection. The selection then moves the entries, and both lists are rebuilt from
 * it. OK closes the dialog only when the selection accepts.
 */
#include "common/recording/qt/channel_dialog.h"
#include "common/recording/qt/widgets.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace recording {

namespace {

using widgets::qs;

// Places a multi-select list in a group box, filling the box's own vertical layout; the frame is
// the parent of both.
QListWidget* listIn(QGroupBox* frame, std::string_view tip) {
    auto* list = new QListWidget(frame);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setToolTip(qs(tip));
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(list);
    return list;
}

}  // namespace

ChannelDialog::ChannelDialog(ChannelSelection selection, ui::Dialogs& dialogs, std::string title,
                             QWidget* parent)
    : QDialog(parent),
      selection_(std::move(selection)),
      dialogs_(dialogs),
      title_(std::move(title)) {
    // The window title is the fixed selection title; title_ is passed only to the OK check.
    setWindowTitle(qs(kSelectionTitle));
    setModal(true);
    auto* leftFrame = new QGroupBox(qs(kAvailableFrame), this);
    auto* rightFrame = new QGroupBox(qs(kIncludedFrame), this);
    left_ = listIn(leftFrame, kAvailableTip);
    left_->setObjectName("availableList");
    right_ = listIn(rightFrame, kIncludedTip);
    right_->setObjectName("includedList");
    add_ = new QPushButton(qs(kAddCaption), this);
    add_->setObjectName("addButton");
    add_->setToolTip(qs(kAddTip));
    remove_ = new QPushButton(qs(kRemoveCaption), this);
    remove_->setObjectName("removeButton");
    remove_->setToolTip(qs(kRemoveTip));
    ok_ = new QPushButton(qs(kOkCaption), this);
    ok_->setObjectName("okButton");
    ok_->setDefault(true);

    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(add_);
    middle->addWidget(remove_);
    middle->addStretch();
    middle->addWidget(ok_);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(leftFrame);
    layout->addLayout(middle);
    layout->addWidget(rightFrame);

    connect(add_, &QPushButton::clicked, this, &ChannelDialog::onAdd);
    connect(remove_, &QPushButton::clicked, this, &ChannelDialog::onRemove);
    connect(ok_, &QPushButton::clicked, this, &ChannelDialog::onOk);
    // Both lists start filled from the selection passed in.
    fill();
}

// Copies only as many flags as both the list and the selection hold, so with a length mismatch the
// extra flags keep their values. current becomes the list's current row, which Qt gives as -1 when
// there is none.
void ChannelDialog::pull(const QListWidget* from, SelectionList& to) const {
    for (int i = 0; i < from->count() && i < static_cast<int>(to.selected.size()); ++i) {
        to.selected[static_cast<std::size_t>(i)] = from->item(i)->isSelected();
    }
    to.current = from->currentRow();
}

// clear() also drops the list's selection and current row, so every pick starts again from nothing
// after a move.
void ChannelDialog::push(const SelectionList& from, QListWidget* to) const {
    to->clear();
    for (const std::string& entry : from.entries) {
        to->addItem(qs(entry));
    }
}

void ChannelDialog::fill() {
    push(selection_.available(), left_);
    push(selection_.includedList(), right_);
}

void ChannelDialog::onAdd() {
    pull(left_, selection_.available());
    selection_.add();
    fill();
}

void ChannelDialog::onRemove() {
    pull(right_, selection_.includedList());
    selection_.remove();
    fill();
}

void ChannelDialog::onOk() {
    if (selection_.accept(dialogs_, title_)) {
        accept();
    }
}

}  // namespace recording
