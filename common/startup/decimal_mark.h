#pragma once

#include "common/ui/dialogs.h"

#include <string>
#include <string_view>

namespace startup {

inline constexpr std::string_view kDecimalMarkMessage =
    "Please open Regional and Language Options under Windows' Control Panel and change the "
    "decimal mark to period(.) ";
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
