/*
 * Formats 3.333 with the system locale and accepts that format only when it contains ".";
 * otherwise it shows the locale message and reports failure.
 */
#include "common/startup/decimal_mark.h"

#include <QLocale>
#include <QString>

namespace startup {

std::string formattedTestNumber() {
    return QLocale::system().toString(3.333).toStdString();
}

bool hasDecimalPoint(std::string_view formatted) {
    // "3,333" fails this test.
    return formatted.find('.') != std::string_view::npos;
}

bool checkDecimalMark(ui::Dialogs& dialogs, std::string_view title, std::string_view formatted) {
    if (hasDecimalPoint(formatted)) {
        return true;
    }
    dialogs.message(kDecimalMarkMessage, title, ui::Icon::Information);
    return false;
}

bool checkDecimalMark(ui::Dialogs& dialogs, std::string_view title) {
    return checkDecimalMark(dialogs, title, formattedTestNumber());
}

}  // namespace startup
