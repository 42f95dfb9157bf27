/*
 * Draws each button picture in code onto a transparent 48-pixel square and wraps it as an icon;
 * pictureButton puts such an icon, shown at 22 pixels, on a named tool button with a tooltip. Most
 * pictures use fixed coordinates on the 48 grid, while Redraw, Speaker and Envelope are laid out
 * on a 32 grid and scaled by 1.5.
 */
#include "common/ui/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include "common/ui/qt_text.h"

namespace ui {

QIcon pictureIcon(Picture kind) {
    constexpr int kSize = 48;
    QPixmap pixmap(kSize, kSize);
    // Fill with transparency first: a new pixmap's pixels are undefined, and only the drawn shape
    // should show on the button.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // Antialiasing smooths the diagonal and curved edges, which would look jagged once the icon is
    // shown at 22 pixels.
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 40);
    switch (kind) {
        case Picture::Start: {
            QPainterPath path;
            // A right-pointing triangle centred on y 24: its tip is at x 40 and its base runs from
            // y 8 to 40 at x 12.
            path.moveTo(12, 8);
            path.lineTo(40, 24);
            path.lineTo(12, 40);
            path.closeSubpath();
            p.fillPath(path, QColor(0, 150, 0));
            break;
        }
        case Picture::Stop:
            p.fillRect(QRect(10, 10, 28, 28), ink);
            break;
        case Picture::Record:
            p.setBrush(QColor(210, 0, 0));
            p.setPen(Qt::NoPen);
            // A radius of 15 around the centre leaves a 9-pixel margin on every side of the 48
            // square.
            p.drawEllipse(QPoint(24, 24), 15, 15);
            break;
        case Picture::Pause:
            // Two 9-wide bars with a 6-pixel gap between them: x 12 to 21 and 27 to 36.
            p.fillRect(QRect(12, 9, 9, 30), ink);
            p.fillRect(QRect(27, 9, 9, 30), ink);
            break;
        case Picture::Close: {
            // A disk: saved and closed.
            p.setPen(QPen(QColor(20, 60, 140), 3));
            p.setBrush(QColor(60, 110, 200));
            p.drawRoundedRect(QRect(8, 8, 32, 32), 3, 3);
            // The white label at the top and the grey shutter at the bottom are filled over the
            // blue body, so they must come after it.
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
            // Three text lines at y 20, 26 and 32, inside the white sheet.
            for (int y = 20; y <= 32; y += 6) {
                p.drawLine(17, y, 31, y);
            }
            break;
        case Picture::Spread: {
            const QColor colours[] = {QColor(0, 120, 0), QColor(200, 0, 0), QColor(0, 0, 200),
                                      QColor(160, 0, 160)};
            // Four waves 10 pixels apart, starting at y 9, 19, 29 and 39.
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
            // The green arrow's head meets at x 28 and points right; the red arrow's head meets at
            // x 20 and points left.
            p.setPen(QPen(QColor(0, 120, 0), 3));
            p.drawLine(20, 19, 28, 19);
            p.drawLine(25, 15, 28, 19);
            p.drawLine(25, 23, 28, 19);
            p.setPen(QPen(QColor(200, 0, 0), 3));
            p.drawLine(20, 31, 28, 31);
            p.drawLine(23, 27, 20, 31);
            p.drawLine(23, 35, 20, 31);
            break;
        case Picture::Redraw: {
            // Drawn on a 32-point grid.
            p.scale(1.5, 1.5);
            p.setPen(QPen(QColor(30, 30, 120), 3));
            // Qt measures angles in sixteenths of a degree; starting at 30 degrees and sweeping
            // 300 leaves a 60-degree gap on the right, next to the arrow head at the top right.
            p.drawArc(QRect(6, 6, 20, 20), 30 * 16, 300 * 16);
            QPainterPath head;
            head.moveTo(24, 3);
            head.lineTo(28, 12);
            head.lineTo(19, 11);
            head.closeSubpath();
            p.fillPath(head, QColor(30, 30, 120));
            break;
        }
        case Picture::Speaker: {
            p.scale(1.5, 1.5);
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
            // Both sound arcs sweep from -60 to 60 degrees, facing right from the cone's open end
            // at x 17.
            p.drawArc(QRect(15, 10, 8, 12), -60 * 16, 120 * 16);
            p.drawArc(QRect(15, 6, 14, 20), -60 * 16, 120 * 16);
            break;
        }
        case Picture::Envelope:
            p.scale(1.5, 1.5);
            p.setPen(QPen(QColor(60, 60, 60), 2));
            p.setBrush(QColor(255, 250, 225));
            p.drawRect(QRect(4, 8, 24, 17));
            // The two lines from the top corners meet at (16, 18) and form the flap.
            p.drawLine(4, 8, 16, 18);
            p.drawLine(28, 8, 16, 18);
            break;
    }
    return QIcon(pixmap);
}

QToolButton* pictureButton(QWidget* parent, const char* name, Picture kind, std::string_view tip) {
    // With a parent, Qt's object tree deletes the button along with that parent; with a null
    // parent, the caller owns it.
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(pictureIcon(kind));
    // The button shows the 48-pixel drawing scaled down to 22 pixels.
    b->setIconSize(QSize(22, 22));
    b->setToolTip(qs(tip));
    return b;
}

}  // namespace ui
