// lbxview: looks at a recording, the whole run or a single scan, however
// long it is.
#include <QApplication>

#include "platform/lbxview/window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    lbxview::Window window;
    const QStringList args = QApplication::arguments();
    window.show();
    if (args.size() > 1) {
        window.open(args.at(1));
    }
    return QApplication::exec();
}
