#pragma once

#include <QIcon>
#include <string_view>

class QToolButton;
class QWidget;

namespace ui {

/// The pictures of the tools' picture buttons, drawn rather than loaded.
enum class Picture {
    Start,
    Stop,
    Record,
    Pause,
    Close,
    Clipboard,
    Spread,
    Channels,
    Redraw,
    Speaker,
    Envelope
};

QIcon pictureIcon(Picture kind);

/// A picture button named `name` (for tests) with its tooltip.
QToolButton* pictureButton(QWidget* parent, const char* name, Picture kind, std::string_view tip);

}  // namespace ui
