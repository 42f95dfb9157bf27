/*
 * Drives widgets found by object name under a root, using QTest input events, and fails the test
 * when a widget is missing.
 */
#include "tests/support/qtapp/widget_probe.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

namespace support {

void clickButton(const QObject& root, const QString& name) {
    auto* button = child<QAbstractButton>(root, name);
    // ASSERT_TRUE returns from this void function on failure, so a missing, disabled or hidden
    // button is never clicked.
    ASSERT_TRUE(button && button->isEnabled() && button->isVisible()) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

void typeInto(const QObject& root, const QString& name, const QString& text) {
    auto* box = child<QLineEdit>(root, name);
    ASSERT_NE(box, nullptr);
    // Selecting everything first makes the typed keys replace the old text instead of adding to
    // it.
    box->selectAll();
    QTest::keyClicks(box, text);
}

}  // namespace support
