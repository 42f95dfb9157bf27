/*
 * Builds named line edits and check boxes, and updates widgets only when their text or state
 * differs. Line edits and check boxes have their signals blocked during the change, so an update
 * made by the program is not taken for user input. showRecording copies one RecordingView into the
 * recording controls.
 */
#include "common/recording/qt/widgets.h"

#include <QSignalBlocker>
#include <QSizePolicy>
#include <QToolButton>

namespace recording::widgets {

QLineEdit* lineEdit(QWidget* parent, const char* name, std::string_view tip) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    // An empty tip leaves the tooltip unset.
    if (!tip.empty()) {
        box->setToolTip(qs(tip));
    }
    return box;
}

QCheckBox* checkBox(QWidget* parent, const char* name, std::string_view caption,
                    std::string_view tip) {
    auto* box = new QCheckBox(qs(caption), parent);
    box->setObjectName(name);
    if (!tip.empty()) {
        box->setToolTip(qs(tip));
    }
    return box;
}

void setText(QLineEdit* box, const std::string& text) {
    const QString q = qs(text);
    if (box->text() != q) {
        // The blocker lasts until the end of this scope, so the box's change signals do not fire
        // for this update.
        const QSignalBlocker block(box);
        box->setText(q);
    }
}

void setText(QLabel* label, const std::string& text) {
    const QString q = qs(text);
    if (label->text() != q) {
        label->setText(q);
    }
}

void setChecked(QCheckBox* box, bool on) {
    if (box->isChecked() != on) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
}

void keepPlaceWhenHidden(QWidget* widget) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

void showRecording(const RecordingWidgets& w, const RecordingView& v) {
    w.record->setEnabled(v.recordEnabled);
    w.record->setVisible(v.recordVisible);
    w.close->setEnabled(v.closeEnabled);
    w.close->setVisible(v.closeVisible);
    w.pause->setEnabled(v.pauseEnabled);
    w.pause->setToolTip(qs(v.pauseTip));
    // The caption and the button style change only when the caption differs; an empty caption
    // makes a tool button show only its icon.
    if (w.pause->text() != qs(v.pauseCaption)) {
        w.pause->setText(qs(v.pauseCaption));
        if (auto* tool = qobject_cast<QToolButton*>(w.pause)) {
            tool->setToolButtonStyle(v.pauseCaption.empty() ? Qt::ToolButtonIconOnly
                                                            : Qt::ToolButtonTextBesideIcon);
        }
    }
    setText(w.fileLabel, v.fileLabel);
    setText(w.fileBox, v.fileBox);
    // A read-only box still lets its text be selected.
    w.fileBox->setReadOnly(v.fileBoxLocked);
    w.fileBox->setVisible(v.fileBoxVisible);
    setText(w.commentBox, v.comment);
    w.commentBox->setVisible(v.commentVisible);
    setText(w.fileNotice, v.fileNotice);
    // The notice is hidden exactly when its text is empty.
    w.fileNotice->setVisible(!v.fileNotice.empty());
}

}  // namespace recording::widgets
