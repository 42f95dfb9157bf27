// dialface: one channel, a statistic of it or an expression shown as a large
// number coloured against two limits; "-i-1" opens one meter per channel.

#include <QApplication>

#include "common/clock/clock.h"
#include "common/startup/command_line.h"
#include "common/startup/qt/close_on_signal.h"
#include "common/startup/station.h"
#include "common/ui/qt_dialogs.h"
#include "platform/acquisition/choose.h"
#include "platform/evaluator/evaluator.h"
#include "platform/launcher/process_launcher.h"
#include "tools/dialface/core/texts.h"
#include "tools/dialface/window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::QtDialogs dialogs;
    const startup::Station station =
        startup::identify(startup::parseArguments(argc, argv), dialface::text::kDefaultStation,
                          dialface::text::kSettingsFile);

    clk::SteadyClock clock;
    acqchoose::ToolAcquisition acquisition(station.device);
    eval::Evaluator evaluator;
    // The further meters of a group run this very program.
    launch::ProcessLauncher launcher(QCoreApplication::applicationDirPath().toStdString());
    const std::string program = QCoreApplication::applicationFilePath().toStdString();

    dialface::Window window({acquisition.control(), evaluator, dialogs, launcher, clock},
                            station.name, station.tokens, program);
    acquisition.showTitleSuffix(window);
    dialogs.setParent(&window);
    // A termination signal ends the program as closing the window does.
    const startup::CloseOnSignal ending(window);
    window.showMeter();
    return QApplication::exec();
}
