// bitscope: the sixteen bits of the digital-input word as traces, scrolling,
// sweeping or triggered on an edge of one bit.

#include <QApplication>

#include "common/clock/clock.h"
#include "common/startup/command_line.h"
#include "common/startup/station.h"
#include "common/ui/qt_dialogs.h"
#include "platform/acquisition/qt_pump.h"
#include "platform/acquisition/sim_control.h"
#include "tools/bitscope/core/texts.h"
#include "tools/bitscope/window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::QtDialogs dialogs;
    const startup::Station station =
        startup::identify(startup::parseArguments(argc, argv), bitscope::text::kDefaultStation,
                          bitscope::text::kSettingsFile);

    clk::SteadyClock clock;
    acqsim::SimControl acquisition(acqsim::settingsResolver(clock));
    if (station.device) {
        (void)acquisition.setDeviceSelection(*station.device);
    }
    acqsim::QtPump pump(acquisition);

    bitscope::Window window({acquisition, dialogs}, station.name, station.tokens);
    dialogs.setParent(&window);
    window.show();
    pump.start();
    const int status = QApplication::exec();
    pump.stop();
    return status;
}
