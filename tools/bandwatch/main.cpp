// bandwatch: one waveform calculated per scan, drawn under auxiliary lines
// read from a file, to check by eye that it stays inside an envelope.

#include <QApplication>
#include <cstdlib>

#include "common/settings/profile.h"
#include "common/startup/command_line.h"
#include "common/startup/decimal_mark.h"
#include "common/startup/qt/close_on_signal.h"
#include "common/startup/station.h"
#include "common/ui/qt_dialogs.h"
#include "platform/acquisition/choose.h"
#include "platform/evaluator/evaluator.h"
#include "platform/launcher/process_launcher.h"
#include "tools/bandwatch/core/texts.h"
#include "tools/bandwatch/file_source.h"
#include "tools/bandwatch/window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::QtDialogs dialogs;
    // The decimal-mark check can end the program before anything else is set up.
    if (!startup::checkDecimalMark(dialogs, "")) {
        return 0;
    }
    // The station name and acquisition device come from the command line, with the defaults from
    // the texts file.
    const startup::Station station =
        startup::identify(startup::parseArguments(argc, argv), bandwatch::text::kDefaultStation,
                          bandwatch::text::kSettingsFile);

    acqchoose::ToolAcquisition acquisition(station.device);
    eval::Evaluator evaluator;
    const std::string programDirectory = QCoreApplication::applicationDirPath().toStdString();
    launch::ProcessLauncher launcher(programDirectory);
    bandwatch::DiskFiles files;
    // Environment lookup as a function: an unset variable gives nothing, and a set one is copied
    // into a string.
    const launch::Environment environment =
        [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };

    // Acquisition, evaluator, launcher, files and environment are declared before the window, so
    // they are destroyed after it and outlive its Checker as `Ports` requires.
    bandwatch::Window window(
        {acquisition.control(), evaluator, dialogs, launcher, files, environment}, station.name,
        programDirectory, settings::settingsDirectory().string());
    acquisition.showTitleSuffix(window);
    // The dialogs only get the window as parent once the window exists, since they were created
    // before it.
    dialogs.setParent(&window);
    // A termination signal ends the program as closing the window does.
    const startup::CloseOnSignal ending(window);
    window.show();
    // Runs the event loop until the window has closed.
    return QApplication::exec();
}
