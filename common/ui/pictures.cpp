#include "common/ui/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include "common/ui/qt_text.h"

namespace ui {

QIcon pictureIcon(Picture kind) {
    constexpr int kSize = 32;
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
        case Picture::Start: {
            QPainterPath path;
            path.moveTo(8, 5);
            path.lineTo(27, 16);
            path.lineTo(8, 27);
            path.closeSubpath();
            p.fillPath(path, QColor(0, 140, 0));
            break;
        }
        case Picture::Stop:
            p.fillRect(QRect(7, 7, 18, 18), QColor(170, 0, 0));
            break;
        case Picture::Redraw: {
            p.setPen(QPen(QColor(30, 30, 120), 3));
            p.drawArc(QRect(6, 6, 20, 20), 30 * 16, 300 * 16);
            QPainterPath head;
            head.moveTo(24, 3);
            head.lineTo(28, 12);
            head.lineTo(19, 11);
            head.closeSubpath();
            p.fillPath(head, QColor(30, 30, 120));
            break;
        }
        case Picture::Clipboard:
            p.setPen(QPen(QColor(60, 60, 60), 2));
            p.drawRect(QRect(7, 6, 18, 22));
            p.fillRect(QRect(12, 3, 8, 6), QColor(60, 60, 60));
            p.drawLine(11, 15, 21, 15);
            p.drawLine(11, 20, 21, 20);
            break;
        case Picture::Speaker: {
            QPainterPath cone;
            cone.moveTo(4, 12);
            cone.lineTo(10, 12);
            cone.lineTo(17, 5);
            cone.lineTo(17, 27);
            cone.lineTo(10, 20);
            cone.lineTo(4, 20);
            cone.closeSubpath();
            p.fillPath(cone, QColor(70, 70, 70));
            p.setPen(QPen(QColor(70, 70, 70), 2));
            p.drawArc(QRect(15, 10, 8, 12), -60 * 16, 120 * 16);
            p.drawArc(QRect(15, 6, 14, 20), -60 * 16, 120 * 16);
            break;
        }
        case Picture::Envelope:
            p.setPen(QPen(QColor(60, 60, 60), 2));
            p.setBrush(QColor(255, 250, 225));
            p.drawRect(QRect(4, 8, 24, 17));
            p.drawLine(4, 8, 16, 18);
            p.drawLine(28, 8, 16, 18);
            break;
    }
    return QIcon(pixmap);
}

QToolButton* pictureButton(QWidget* parent, const char* name, Picture kind, std::string_view tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(pictureIcon(kind));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(qs(tip));
    return b;
}

}  // namespace ui
