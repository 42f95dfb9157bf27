// latchbox: stores only the stretches of the acquisition between a trigger
// condition and an until condition, charted and recorded.

#include <QApplication>

#include "common/startup/command_line.h"
#include "common/startup/data_directory.h"
#include "common/startup/decimal_mark.h"
#include "common/startup/station.h"
#include "common/ui/qt_dialogs.h"
#include "platform/acquisition/choose.h"
#include "platform/evaluator/evaluator.h"
#include "platform/lbx/writer.h"
#include "tools/latchbox/core/texts.h"
#include "tools/latchbox/window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::QtDialogs dialogs;
    if (!startup::checkDecimalMark(dialogs)) {
        return 0;
    }
    const startup::Station station =
        startup::identify(startup::parseArguments(argc, argv), latchbox::text::kDefaultStation,
                          latchbox::text::kSettingsFile);

    acqchoose::ToolAcquisition acquisition(station.device);
    eval::Evaluator evaluator;
    lbx::Writer writer;

    latchbox::Window window({acquisition.control(), evaluator, writer, dialogs}, station.name,
                            startup::defaultDataDirectory());
    acquisition.showTitleSuffix(window);
    dialogs.setParent(&window);
    window.show();
    return QApplication::exec();
}
