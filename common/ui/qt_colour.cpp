/*
 * Converts between the settings' 0x00BBGGRR values and Qt colours; system colours are resolved
 * through the application palette.
 */
#include "common/ui/qt_colour.h"

#include <QApplication>
#include <QPalette>

namespace ui {

QColor toQColor(Colour colour) {
    if (isSystemColour(colour)) {
        const QPalette palette = QApplication::palette();
        // Only the low byte selects the system colour; for example, 0x80000005 gives the palette's
        // base colour and 0x8000000F the button face.
        switch (colour & 0xFF) {
            case 5:  // window background
                return palette.color(QPalette::Base);
            case 8:   // window text
            case 18:  // button text
                return palette.color(QPalette::WindowText);
            default:  // 15, the button face, and anything unknown
                return palette.color(QPalette::Button);
        }
    }
    return QColor(redOf(colour), greenOf(colour), blueOf(colour));
}

Colour fromQColor(const QColor& colour) {
    const QColor rgbColour = colour.toRgb();
    return rgb(rgbColour.red(), rgbColour.green(), rgbColour.blue());
}

}  // namespace ui
