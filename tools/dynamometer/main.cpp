// dynamometer: a dynamometer's torque and speed, read over a serial port,
// charted and recorded beside chosen acquired channels.

#include <QApplication>
#include <QThread>

#include "common/clock/clock.h"
#include "common/startup/command_line.h"
#include "common/startup/data_directory.h"
#include "common/startup/decimal_mark.h"
#include "common/startup/station.h"
#include "common/ui/qt_dialogs.h"
#include "platform/acquisition/qt_pump.h"
#include "platform/acquisition/sim_control.h"
#include "platform/lbx/writer.h"
#include "platform/serial/qt_serial_link.h"
#include "tools/dynamometer/core/texts.h"
#include "tools/dynamometer/window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::QtDialogs dialogs;
    if (!startup::checkDecimalMark(dialogs)) {
        return 0;
    }
    const startup::Station station =
        startup::identify(startup::parseArguments(argc, argv), dynamometer::text::kDefaultStation,
                          dynamometer::text::kSettingsFile);

    clk::SteadyClock clock;
    acqsim::SimControl acquisition(acqsim::settingsResolver(clock));
    if (station.device) {
        (void)acquisition.setDeviceSelection(*station.device);
    }
    acqsim::QtPump pump(acquisition);
    lbx::Writer writer;
    serialport::QtSerialLink serial;

    // The waits between initialisation lines block the window, as Start does.
    dynamometer::Window window({acquisition, writer, dialogs, serial, clock,
                                [](std::chrono::milliseconds d) {
                                    QThread::msleep(static_cast<unsigned long>(d.count()));
                                }},
                               station.name, startup::defaultDataDirectory());
    dialogs.setParent(&window);
    window.show();
    pump.start();
    const int status = QApplication::exec();
    pump.stop();
    return status;
}
