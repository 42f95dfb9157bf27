#include "common/recording/qt/widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>

namespace recording::widgets {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string str(const QString& text) {
    return text.toUtf8().toStdString();
}

QIcon picture(Picture kind) {
    constexpr int kSize = 48;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 40);
    switch (kind) {
        case Picture::Start: {
            QPainterPath path;
            path.moveTo(12, 8);
            path.lineTo(40, 24);
            path.lineTo(12, 40);
            path.closeSubpath();
            p.fillPath(path, QColor(0, 150, 0));
            break;
        }
        case Picture::Stop:
            p.fillRect(QRect(10, 10, 28, 28), QColor(40, 40, 40));
            break;
        case Picture::Record:
            p.setBrush(QColor(210, 0, 0));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPoint(24, 24), 15, 15);
            break;
        case Picture::Pause:
            p.fillRect(QRect(12, 9, 9, 30), ink);
            p.fillRect(QRect(27, 9, 9, 30), ink);
            break;
        case Picture::Close: {
            // A disk: saved and closed.
            p.setPen(QPen(QColor(20, 60, 140), 3));
            p.setBrush(QColor(60, 110, 200));
            p.drawRoundedRect(QRect(8, 8, 32, 32), 3, 3);
            p.fillRect(QRect(15, 8, 18, 11), Qt::white);
            p.fillRect(QRect(14, 27, 20, 13), QColor(230, 230, 230));
            break;
        }
        case Picture::Clipboard:
            p.setPen(QPen(ink, 2));
            p.setBrush(QColor(190, 140, 80));
            p.drawRoundedRect(QRect(10, 8, 28, 34), 3, 3);
            p.setBrush(Qt::white);
            p.drawRect(QRect(14, 14, 20, 24));
            p.setBrush(QColor(120, 120, 120));
            p.drawRect(QRect(18, 5, 12, 6));
            for (int y = 20; y <= 32; y += 6) {
                p.drawLine(17, y, 31, y);
            }
            break;
        case Picture::Spread: {
            const QColor colours[] = {QColor(0, 120, 0), QColor(200, 0, 0), QColor(0, 0, 200),
                                      QColor(160, 0, 160)};
            for (int i = 0; i < 4; ++i) {
                p.setPen(QPen(colours[i], 3));
                QPainterPath wave;
                const int y = 9 + i * 10;
                wave.moveTo(5, y);
                wave.cubicTo(15, y - 5, 25, y + 5, 43, y);
                p.drawPath(wave);
            }
            break;
        }
        case Picture::Channels:
            p.setPen(QPen(ink, 2));
            p.setBrush(Qt::white);
            p.drawRect(QRect(4, 8, 14, 32));
            p.drawRect(QRect(30, 8, 14, 32));
            for (int y = 14; y <= 34; y += 6) {
                p.drawLine(7, y, 15, y);
            }
            p.setPen(QPen(QColor(0, 120, 0), 3));
            p.drawLine(20, 19, 28, 19);
            p.drawLine(25, 15, 28, 19);
            p.drawLine(25, 23, 28, 19);
            p.setPen(QPen(QColor(200, 0, 0), 3));
            p.drawLine(20, 31, 28, 31);
            p.drawLine(23, 27, 20, 31);
            p.drawLine(23, 35, 20, 31);
            break;
    }
    return QIcon(pixmap);
}

QToolButton* pictureButton(QWidget* parent, const char* name, Picture kind, std::string_view tip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(picture(kind));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(qs(tip));
    button->setAutoRaise(false);
    return button;
}

QLineEdit* lineEdit(QWidget* parent, const char* name, std::string_view tip) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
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

void showRecording(const RecordingWidgets& w, const RecordingView& v) {
    w.record->setEnabled(v.recordEnabled);
    w.record->setVisible(v.recordVisible);
    w.close->setEnabled(v.closeEnabled);
    w.close->setVisible(v.closeVisible);
    w.pause->setEnabled(v.pauseEnabled);
    w.pause->setToolTip(qs(v.pauseTip));
    setText(w.fileLabel, v.fileLabel);
    setText(w.fileBox, v.fileBox);
    w.fileBox->setVisible(v.fileBoxVisible);
    setText(w.commentBox, v.comment);
    w.commentBox->setVisible(v.commentVisible);
    setText(w.fileNotice, v.fileNotice);
    w.fileNotice->setVisible(!v.fileNotice.empty());
}

}  // namespace recording::widgets
