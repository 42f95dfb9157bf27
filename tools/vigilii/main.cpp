// vigilii: watches the live acquisition against nine alarm rules and switches
// the digital outputs D0 to D7 and a repeating sound alarm.

#include <QApplication>

#include "common/startup/command_line.h"
#include "common/startup/qt/close_on_signal.h"
#include "common/startup/station.h"
#include "common/ui/qt_dialogs.h"
#include "platform/acquisition/choose.h"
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

    acqchoose::ToolAcquisition acquisition(station.device);
    eval::Evaluator evaluator;
    qtsound::QtSound sound(qtsound::shippedAlarm());

    vigilii::Window window({acquisition.control(), evaluator, dialogs, sound}, station.name);
    acquisition.showTitleSuffix(window);
    dialogs.setParent(&window);
    // A termination signal ends the program as closing the window does.
    const startup::CloseOnSignal ending(window);
    window.show();
    return QApplication::exec();
}
