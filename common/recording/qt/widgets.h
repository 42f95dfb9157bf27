#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <string>
#include <string_view>

#include "common/recording/session.h"
#include "common/ui/pictures.h"
#include "common/ui/qt_text.h"

/// The small widget helpers of the recorders' windows: texts in and out,
/// the picture buttons, and updates that leave the user's typing alone.
namespace recording::widgets {

using ui::qs;
using ui::str;

using ui::Picture;
using ui::pictureButton;

QLineEdit* lineEdit(QWidget* parent, const char* name, std::string_view tip = {});
QCheckBox* checkBox(QWidget* parent, const char* name, std::string_view caption,
                    std::string_view tip = {});

/// Updates a widget's text or state only when it differs, so that typing is
/// not disturbed and no change signal fires.
void setText(QLineEdit* box, const std::string& text);
void setText(QLabel* label, const std::string& text);
void setChecked(QCheckBox* box, bool on);

/// The widget keeps its place in its layout while hidden, so that the
/// widgets beside it do not move under the mouse.
void keepPlaceWhenHidden(QWidget* widget);

/// The recording controls of a recorder's window.
struct RecordingWidgets {
    QAbstractButton* record = nullptr;
    QAbstractButton* close = nullptr;
    QAbstractButton* pause = nullptr;
    QLabel* fileLabel = nullptr;
    QLineEdit* fileBox = nullptr;
    QLineEdit* commentBox = nullptr;
    /// The notice about the latest Record, shown only when there is one.
    QLabel* fileNotice = nullptr;
};
/// Shows the recording part of a recorder's view in its controls: Record,
/// Close and Pause (with the pause tooltip), the file label, the file-name
/// box (read-only while a file is open) or the comment box, and the notice.
void showRecording(const RecordingWidgets& widgets, const RecordingView& view);

}  // namespace recording::widgets
