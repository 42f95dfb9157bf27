// vigil: watches the live acquisition against eight channel conditions and
// switches the digital outputs D0 to D7.

#include <QApplication>

#include "common/startup/command_line.h"
#include "common/startup/qt/close_on_signal.h"
#include "common/startup/station.h"
#include "common/ui/qt_dialogs.h"
#include "platform/acquisition/choose.h"
#include "tools/vigil/core/texts.h"
#include "tools/vigil/window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::QtDialogs dialogs;
    // The name option is taken as written, underscores included.
    const startup::Station station =
        startup::identify(startup::parseArguments(argc, argv), vigil::text::kDefaultStation,
                          vigil::text::kSettingsFile, startup::Underscores::Keep);

    acqchoose::ToolAcquisition acquisition(station.device);
    vigil::Window window({acquisition.control(), dialogs}, station.name);
    if (window.quitting()) {
        // A device without digital outputs: its message was shown at load.
        return 0;
    }
    acquisition.showTitleSuffix(window);
    dialogs.setParent(&window);
    // A termination signal ends the program as closing the window does.
    const startup::CloseOnSignal ending(window);
    window.show();
    return QApplication::exec();
}
