#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ui {

/// UTF-8 text of the cores as Qt text, and back.
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string str(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace ui
