#pragma once

#include "common/ui/dialogs.h"

#include <string>
#include <string_view>

namespace startup {

/// What to change on this system: the numeric format of the locale.
inline constexpr std::string_view kDecimalMarkMessage =
    "Please set a numeric locale that writes the decimal mark as a period(.), for example "
    "LC_NUMERIC=C or LC_NUMERIC=en_US.UTF-8, and start the program again. ";
inline constexpr std::string_view kDecimalMarkTitle = "Compatibility Error";

/// 3.333 formatted with the user's numeric locale, read on purpose through
/// QLocale::system() (it needs no generated C library locale). This is the
/// only place where the user's number format is looked at.
std::string formattedTestNumber();

/// Whether a formatted number uses "." as its decimal mark.
bool hasDecimalPoint(std::string_view formatted);

/// The decimal-mark check on `formatted`: when it has no ".", shows the
/// compatibility message with the information icon and `title` (empty for
/// the tools that show none) and returns false; the tool then ends without
/// opening its window.
bool checkDecimalMark(ui::Dialogs& dialogs, std::string_view title, std::string_view formatted);

/// The check on the user's own number format.
bool checkDecimalMark(ui::Dialogs& dialogs, std::string_view title = kDecimalMarkTitle);

}  // namespace startup
