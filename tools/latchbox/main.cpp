// latchbox: stores only the stretches of the acquisition between a trigger
// condition and an until condition, charted and recorded.

#include <QApplication>

#include "common/clock/clock.h"
#include "common/startup/command_line.h"
#include "common/startup/data_directory.h"
#include "common/startup/decimal_mark.h"
#include "common/startup/station.h"
#include "common/ui/qt_dialogs.h"
#include "platform/acquisition/qt_pump.h"
#include "platform/acquisition/sim_control.h"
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

    clk::SteadyClock clock;
    acqsim::SimControl acquisition(acqsim::settingsResolver(clock));
    if (station.device) {
        (void)acquisition.setDeviceSelection(*station.device);
    }
    acqsim::QtPump pump(acquisition);
    eval::Evaluator evaluator;
    lbx::Writer writer;

    latchbox::Window window({acquisition, evaluator, writer, dialogs}, station.name,
                            startup::defaultDataDirectory());
    dialogs.setParent(&window);
    window.show();
    pump.start();
    const int status = QApplication::exec();
    pump.stop();
    return status;
}
