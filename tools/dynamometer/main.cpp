// dynamometer: a dynamometer's torque and speed, read over a serial port,
// charted and recorded beside chosen acquired channels.

#include <QThread>

#include "common/clock/clock.h"
#include "platform/serial/qt_serial_link.h"
#include "tools/dynamometer/core/texts.h"
#include "tools/dynamometer/window.h"
#include "tools/recorders/recorder_app.h"

int main(int argc, char** argv) {
    recording::RecorderApp app(argc, argv, dynamometer::text::kDefaultStation,
                               dynamometer::text::kSettingsFile);
    if (!app.ready()) {
        return 0;
    }
    clk::SteadyClock clock;
    serialport::QtSerialLink serial;
    // The waits between initialisation lines block the window, as Start does.
    dynamometer::Window window({app.acquisition(), app.writer(), app.dialogs(), serial, clock,
                                [](std::chrono::milliseconds d) {
                                    QThread::msleep(static_cast<unsigned long>(d.count()));
                                }},
                               app.station(), app.dataDirectory());
    return app.run(window);
}
