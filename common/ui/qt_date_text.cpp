/*
 * Formats a wall-clock time as the system locale's short date, a space, and its short time, in
 * local time, taken from milliseconds since the epoch.
 */
#include "common/ui/qt_date_text.h"

#include <QDateTime>
#include <QLocale>

#include <chrono>

namespace ui {

std::string QtDateText::dateTime(clk::Clock::WallTime when) const {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    const QLocale locale = QLocale::system();
    const QString text = locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(local.time(), QLocale::ShortFormat);
    return text.toUtf8().toStdString();
}

}  // namespace ui
