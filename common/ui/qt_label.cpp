/*
 * Sizes a bold label font to the label: first from its height, then shrunk in proportion when the
 * text would overflow the allowed share of its width.
 */
#include "common/ui/qt_label.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace ui {

void fitLabelFont(QLabel& label, int heightPercent, int widthPercent, int minimumPixels) {
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(std::max(label.height() * heightPercent / 100, minimumPixels));
    const int advance = QFontMetrics(font).horizontalAdvance(label.text());
    const int room = label.width() * widthPercent / 100;
    if (advance > room && advance > 0) {
        // For example, text 200 pixels wide in 150 pixels of room scales a 40-pixel font to 40 *
        // 150 / 200 = 30 pixels.
        font.setPixelSize(std::max(font.pixelSize() * room / advance, minimumPixels));
    }
    label.setFont(font);
}

}  // namespace ui
