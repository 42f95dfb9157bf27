#pragma once

#include <QApplication>

namespace support {

/// The application of a widget test, on the offscreen platform: made on the
/// first call and never destroyed, since a QApplication torn down among the
/// program's static objects at exit can crash.
QApplication& offscreenApp();

}  // namespace support
