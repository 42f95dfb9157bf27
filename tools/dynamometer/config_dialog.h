#pragma once

#include <QDialog>

#include "tools/dynamometer/core/link_settings.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace dynamometer {

/// "Dyno Configuration": the serial link's settings, edited as they stand.
/// "OK" takes the five values without any check; closing the dialog any
/// other way changes nothing.
class ConfigDialog : public QDialog {
    Q_OBJECT

  public:
    explicit ConfigDialog(const LinkSettings& settings, QWidget* parent = nullptr);

    /// The settings given, with the five values as the boxes hold them
    /// (line breaks of the initialisation box as CR LF).
    LinkSettings settings() const;

    QPlainTextEdit* initBox() const { return init_; }
    QLineEdit* readBox() const { return read_; }
    QLineEdit* intervalBox() const { return interval_; }
    QComboBox* baudList() const { return baud_; }
    QComboBox* portList() const { return port_; }
    QPushButton* okButton() const { return ok_; }

  private:
    LinkSettings settings_;
    QPlainTextEdit* init_;
    QLineEdit* read_;
    QLineEdit* interval_;
    QComboBox* baud_;
    QComboBox* port_;
    QPushButton* ok_;
};

/// Fills `list` with the choices a port or baud list offers and shows `value`
/// (also when it is none of them).
void fillPortList(QComboBox* list, const QString& value);
void fillBaudList(QComboBox* list, const QString& value);

}  // namespace dynamometer
