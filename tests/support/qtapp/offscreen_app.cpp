/*
 * Builds the single offscreen QApplication on the first call; the static lambda runs only once and
 * the object is never deleted.
 */
#include "tests/support/qtapp/offscreen_app.h"

namespace support {

QApplication& offscreenApp() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // These are static because QApplication keeps references to argc and argv for its whole
        // life.
        static int argc = 1;
        static char name[] = "lumbex_widget_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace support
