/*
 * Builds the shared start-up of a recorder program. The constructor creates the Qt application and
 * runs the decimal-mark check. Only when the check passes does it parse the command line into a
 * station, create that station's device acquisition and the data-file writer, and set ready_.
 * acquisition() and writer() dereference those pointers, so callers must test ready() first. run()
 * parents the dialogs to the window, ties termination signals to closing it and then blocks in the
 * Qt event loop.
 */
#include "tools/recorders/recorder_app.h"

#include <QWidget>

#include "common/startup/command_line.h"
#include "common/startup/data_directory.h"
#include "common/startup/decimal_mark.h"
#include "common/startup/qt/close_on_signal.h"
#include "platform/acquisition/choose.h"
#include "platform/lbx/writer.h"

namespace recording {

bool checkDecimalMark(DecimalMark mark, ui::Dialogs& dialogs, std::string_view formatted) {
    switch (mark) {
        case DecimalMark::Check:
            return startup::checkDecimalMark(dialogs, startup::kDecimalMarkTitle, formatted);
        case DecimalMark::CheckUntitled:
            return startup::checkDecimalMark(dialogs, {}, formatted);
        case DecimalMark::NoCheck:
            break;
    }
    // NoCheck, and any passed check, let start-up go on.
    return true;
}

RecorderApp::RecorderApp(int& argc, char** argv, std::string_view defaultStation,
                         std::string_view settingsFile, DecimalMark decimalMark)
    : application_(argc, argv) {
    if (!checkDecimalMark(decimalMark, dialogs_, startup::formattedTestNumber())) {
        // Returning here leaves ready_ false and acquisition_ and writer_ empty.
        return;
    }
    station_ = startup::identify(startup::parseArguments(argc, argv), defaultStation, settingsFile);
    acquisition_ = std::make_unique<acqchoose::ToolAcquisition>(station_.device);
    writer_ = std::make_unique<lbx::Writer>();
    ready_ = true;
}

RecorderApp::~RecorderApp() = default;

acq::AcquisitionControl& RecorderApp::acquisition() {
    return acquisition_->control();
}

datafile::DataFileWriter& RecorderApp::writer() {
    return *writer_;
}

std::string RecorderApp::dataDirectory() const {
    return startup::defaultDataDirectory();
}

int RecorderApp::run(QWidget& window) {
    acquisition_->showTitleSuffix(window);
    dialogs_.setParent(&window);
    // A termination signal ends the program as closing the window does.
    const startup::CloseOnSignal ending(window);
    window.show();
    return QApplication::exec();
}

}  // namespace recording
