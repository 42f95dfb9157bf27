/*
 * Builds the modal dynamometer configuration dialog from a LinkSettings copy and reads the edited
 * values back. The constructor fills the initialisation box, the read command and interval boxes,
 * and editable baud and port lists from the given settings; OK only accepts the dialog. settings()
 * starts from the stored copy, so fields the dialog does not show pass through unchanged, and
 * overwrites the five edited values from the widgets. Line breaks are turned from CR LF into LF
 * for the box and back on the way out.
 */
#include "tools/dynamometer/config_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ui/qt_text.h"

namespace dynamometer {

namespace {

// The initialisation box shows one line per line; in memory lines end in CR LF.
QString toBox(std::string_view text) {
    QString s = ui::qs(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// Every LF in the box becomes CR LF, whatever put it there, e.g. "A\nB" gives "A\r\nB".
std::string fromBox(const QString& text) {
    QString s = text;
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return s.toStdString();
}

// Editable so that a value outside the choices can be typed and kept; setCurrentText after
// addItems shows `value` even when it matches no item.
void fillList(QComboBox* list, const QStringList& choices, const QString& value) {
    list->clear();
    list->setEditable(true);
    list->addItems(choices);
    list->setCurrentText(value);
}

}  // namespace

// Offers ports 1 to 16 as plain numbers; settings() reads back whatever text the list holds, so a
// port outside that range survives.
void fillPortList(QComboBox* list, const QString& value) {
    QStringList ports;
    for (int i = 1; i <= 16; ++i) {
        ports << QString::number(i);
    }
    fillList(list, ports, value);
}

void fillBaudList(QComboBox* list, const QString& value) {
    fillList(list, {"300", "1200", "2400", "4800", "9600", "19200"}, value);
}

// settings_ keeps the whole struct, including fields this dialog does not edit, for settings() to
// copy.
ConfigDialog::ConfigDialog(const LinkSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setWindowTitle(QStringLiteral("Dyno Configuration"));
    setModal(true);

    auto* initFrame = new QGroupBox(QStringLiteral("Dyno Initialization"), this);
    init_ = new QPlainTextEdit(initFrame);
    init_->setPlainText(toBox(settings.init));
    (new QVBoxLayout(initFrame))->addWidget(init_);

    auto* readFrame = new QGroupBox(QStringLiteral("Dyno Reading"), this);
    read_ = new QLineEdit(ui::qs(settings.read), readFrame);
    interval_ = new QLineEdit(ui::qs(settings.interval), readFrame);
    auto* readRow = new QHBoxLayout(readFrame);
    readRow->addWidget(read_, 2);
    readRow->addWidget(new QLabel(QStringLiteral("every"), readFrame));
    readRow->addWidget(interval_, 1);
    readRow->addWidget(new QLabel(QStringLiteral("ms"), readFrame));

    baud_ = new QComboBox(this);
    fillBaudList(baud_, ui::qs(settings.baud));
    baud_->setToolTip(QStringLiteral("Output Baud Rate of Dynamometer"));
    port_ = new QComboBox(this);
    fillPortList(port_, ui::qs(settings.com));
    port_->setToolTip(QStringLiteral("COM port the dynamometer connected to"));
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setDefault(true);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(baud_);
    bottom->addWidget(new QLabel(QStringLiteral("COM"), this));
    bottom->addWidget(port_);
    bottom->addStretch(1);
    bottom->addWidget(ok_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(initFrame);
    layout->addWidget(readFrame);
    layout->addLayout(bottom);

    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

// Built from a fresh copy on each call, so it reflects the widgets at that moment and can be
// called any number of times.
LinkSettings ConfigDialog::settings() const {
    LinkSettings s = settings_;
    s.init = fromBox(init_->toPlainText());
    s.read = read_->text().toStdString();
    s.interval = interval_->text().toStdString();
    s.baud = baud_->currentText().toStdString();
    s.com = port_->currentText().toStdString();
    return s;
}

}  // namespace dynamometer
