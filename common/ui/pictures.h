#pragma once

#include <QIcon>

namespace ui {

/// The pictures of the tools' picture buttons, drawn rather than loaded.
enum class Picture { Start, Stop, Redraw, Clipboard };

QIcon pictureIcon(Picture kind);

}  // namespace ui
