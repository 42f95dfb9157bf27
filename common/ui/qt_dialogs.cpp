/*
 * Runs each dialog of the port as a Qt standard dialog with exec(), modal to the stored parent.
 * Incoming UTF-8 texts become Qt strings, and message and prompt texts also have their CR and CR
 * LF breaks turned into LF.
 */
#include "common/ui/qt_dialogs.h"

#include "common/ui/qt_colour.h"

#include <QColorDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QString>

namespace ui {
namespace {

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The tools break lines in their texts with CR, CR LF or LF.
QString displayText(std::string_view s) {
    QString text = fromUtf8(s);
    // CR LF is replaced before a lone CR, so each CR LF pair becomes one line break rather than
    // two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
        case Icon::Information:
            return QMessageBox::Information;
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Error:
            return QMessageBox::Critical;
        case Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void QtDialogs::message(std::string_view text, std::string_view title, Icon icon) {
    // The box offers only OK, so the result of exec() carries nothing and is ignored.
    QMessageBox box(qtIcon(icon), fromUtf8(title), displayText(text), QMessageBox::Ok, parent_);
    box.exec();
}

std::optional<std::string> QtDialogs::input(std::string_view title, std::string_view prompt,
                                            std::string_view defaultText) {
    QInputDialog dialog(parent_);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(fromUtf8(title));
    dialog.setLabelText(displayText(prompt));
    dialog.setTextValue(fromUtf8(defaultText));
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QString answer = dialog.textValue();
    // An accepted but empty answer is reported like a cancel, as the interface promises.
    if (answer.isEmpty()) {
        return std::nullopt;
    }
    return answer.toStdString();
}

std::optional<Colour> QtDialogs::chooseColour(Colour initial) {
    QColorDialog dialog(toQColor(initial), parent_);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // The result is always a plain RGB value with the top bit clear, never a system colour, even
    // when the preset was one.
    return fromQColor(dialog.selectedColor());
}

}  // namespace ui
