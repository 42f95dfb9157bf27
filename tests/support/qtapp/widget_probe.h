#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

namespace support {

/// The child `name` of `root`; a missing one fails the test and is null.
template <typename T>
T* child(const QObject& root, const QString& name) {
    T* found = root.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

/// Clicks the button `name` of `root` with the mouse; the button must be
/// there, enabled and shown.
void clickButton(const QObject& root, const QString& name);

/// Selects all of the line box `name` of `root` and types `text` over it.
void typeInto(const QObject& root, const QString& name, const QString& text);

}  // namespace support
