#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QToolButton>
#include <string>
#include <string_view>

#include "common/recording/session.h"

/// The small widget helpers of the recorders' windows: texts in and out,
/// the drawn pictures of the picture buttons, and updates that leave the
/// user's typing alone.
namespace recording::widgets {

QString qs(std::string_view text);
std::string str(const QString& text);

/// The pictures of the picture buttons, drawn rather than loaded.
enum class Picture { Start, Stop, Record, Pause, Close, Clipboard, Spread, Channels };
QIcon picture(Picture kind);

QToolButton* pictureButton(QWidget* parent, const char* name, Picture kind, std::string_view tip);
QLineEdit* lineEdit(QWidget* parent, const char* name, std::string_view tip = {});
QCheckBox* checkBox(QWidget* parent, const char* name, std::string_view caption,
                    std::string_view tip = {});

/// Updates a widget's text or state only when it differs, so that typing is
/// not disturbed and no change signal fires.
void setText(QLineEdit* box, const std::string& text);
void setText(QLabel* label, const std::string& text);
void setChecked(QCheckBox* box, bool on);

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
/// box or the comment box, and the notice.
void showRecording(const RecordingWidgets& widgets, const RecordingView& view);

}  // namespace recording::widgets
