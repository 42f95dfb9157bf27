#pragma once

#include "common/ui/dialogs.h"

#include <QColor>

namespace ui {

/// The Qt colour of a stored colour value; a system colour (top bit set)
/// comes from the application palette: 0x8000000F is the button face.
QColor toQColor(Colour colour);

/// The stored colour value (0x00BBGGRR) of a Qt colour.
Colour fromQColor(const QColor& colour);

}  // namespace ui
