// vigilii: watches the live acquisition against nine alarm rules and switches
// the digital outputs D0 to D7 and a repeating sound alarm.

#include <QApplication>

#include "common/clock/clock.h"
#include "common/startup/command_line.h"
#include "common/startup/station.h"
#include "common/ui/qt_dialogs.h"
#include "platform/acquisition/qt_pump.h"
#include "platform/acquisition/sim_control.h"
#include "platform/evaluator/evaluator.h"
#include "platform/sound/qt_sound.h"
#include "tools/vigilii/core/texts.h"
#include "tools/vigilii/window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::QtDialogs dialogs;
    // The name option is taken as written, underscores included.
    const startup::Station station =
        startup::identify(startup::parseArguments(argc, argv), vigilii::text::kDefaultStation,
                          vigilii::text::kSettingsFile, startup::Underscores::Keep);

    clk::SteadyClock clock;
    acqsim::SimControl acquisition(acqsim::settingsResolver(clock));
    if (station.device) {
        (void)acquisition.setDeviceSelection(*station.device);
    }
    acqsim::QtPump pump(acquisition);
    eval::Evaluator evaluator;
    qtsound::QtSound sound(qtsound::shippedAlarm());

    vigilii::Window window({acquisition, evaluator, dialogs, sound}, station.name);
    dialogs.setParent(&window);
    window.show();
    pump.start();
    const int status = QApplication::exec();
    pump.stop();
    return status;
}
