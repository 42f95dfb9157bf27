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
#include "platform/acquisition/choose.h"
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
    acqchoose::ToolAcquisition acquisition(station.device);
    lbx::Writer writer;
    serialport::QtSerialLink serial;

    // The waits between initialisation lines block the window, as Start does.
    dynamometer::Window window({acquisition.control(), writer, dialogs, serial, clock,
                                [](std::chrono::milliseconds d) {
                                    QThread::msleep(static_cast<unsigned long>(d.count()));
                                }},
                               station.name, startup::defaultDataDirectory());
    acquisition.showTitleSuffix(window);
    dialogs.setParent(&window);
    window.show();
    return QApplication::exec();
}
