// bitscope: the sixteen bits of the digital-input word as traces, scrolling,
// sweeping or triggered on an edge of one bit.

#include <QApplication>

#include "common/startup/command_line.h"
#include "common/startup/qt/close_on_signal.h"
#include "common/startup/station.h"
#include "common/ui/qt_dialogs.h"
#include "platform/acquisition/choose.h"
#include "tools/bitscope/core/texts.h"
#include "tools/bitscope/window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::QtDialogs dialogs;
    const startup::Station station =
        startup::identify(startup::parseArguments(argc, argv), bitscope::text::kDefaultStation,
                          bitscope::text::kSettingsFile);

    acqchoose::ToolAcquisition acquisition(station.device);

    bitscope::Window window({acquisition.control(), dialogs}, station.name, station.tokens);
    acquisition.showTitleSuffix(window);
    dialogs.setParent(&window);
    // A termination signal ends the program as closing the window does.
    const startup::CloseOnSignal ending(window);
    window.show();
    return QApplication::exec();
}
