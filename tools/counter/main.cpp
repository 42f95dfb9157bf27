// counter: counts events on a channel with debouncing, logs the counts at
// intervals and can hand the count to another window.

#include <QApplication>

#include "common/clock/clock.h"
#include "common/startup/command_line.h"
#include "common/startup/data_directory.h"
#include "common/startup/qt/close_on_signal.h"
#include "common/startup/station.h"
#include "common/ui/qt_date_text.h"
#include "common/ui/qt_dialogs.h"
#include "platform/acquisition/choose.h"
#include "platform/evaluator/evaluator.h"
#include "platform/logfile/posix_log_files.h"
#include "platform/toolcontrol/keyboard_wedge.h"
#include "tools/counter/core/texts.h"
#include "tools/counter/window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::QtDialogs dialogs;
    const startup::Station station =
        startup::identify(startup::parseArguments(argc, argv), counter::text::kDefaultStation,
                          counter::text::kSettingsFile);

    clk::SteadyClock clock;
    acqchoose::ToolAcquisition acquisition(station.device);
    eval::Evaluator evaluator;
    logfile::PosixLogFiles logFiles(startup::defaultDataDirectory());
    ui::QtDateText dateText;
    toolctl::KeyboardWedge wedge;

    counter::Window window(
        {{acquisition.control(), evaluator, dialogs, logFiles, clock, dateText, wedge}, &wedge},
        station.name);
    acquisition.showTitleSuffix(window);
    dialogs.setParent(&window);
    // A termination signal ends the program as closing the window does.
    const startup::CloseOnSignal ending(window);
    window.show();
    return QApplication::exec();
}
