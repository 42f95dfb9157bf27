#pragma once

#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/acquisition/acquisition_control.h"
#include "common/datafile/data_file_writer.h"
#include "common/startup/station.h"
#include "common/ui/qt_dialogs.h"

class QWidget;

namespace acqchoose {
class ToolAcquisition;
}
namespace lbx {
class Writer;
}

namespace recording {

/// Whether a recorder program checks the decimal mark at start, and the
/// title of its message: "Compatibility Error", or none (the trigger
/// recorder).
enum class DecimalMark { Check, CheckUntitled, NoCheck };

/// The start-up decimal-mark check of a recorder on `formatted` (3.333 in
/// the user's number format): false, after the message, when the program
/// must end.
bool checkDecimalMark(DecimalMark mark, ui::Dialogs& dialogs, std::string_view formatted);

/// What every recorder's main() sets up before its window: the application,
/// the message boxes, the decimal-mark check, the station from the command
/// line, the acquisition (the server of the selected device, else the
/// built-in simulation) and the data-file writer.
///
///     recording::RecorderApp app(argc, argv, text::kDefaultStation, text::kSettingsFile);
///     if (!app.ready()) return 0;
///     Window window({app.acquisition(), ..., app.writer(), app.dialogs()},
///                   app.station(), app.dataDirectory());
///     return app.run(window);
class RecorderApp {
  public:
    using DecimalMark = recording::DecimalMark;

    RecorderApp(int& argc, char** argv, std::string_view defaultStation,
                std::string_view settingsFile, DecimalMark decimalMark = DecimalMark::Check);
    ~RecorderApp();
    RecorderApp(const RecorderApp&) = delete;
    RecorderApp& operator=(const RecorderApp&) = delete;

    /// False when the user declined at the decimal-mark check: end at once.
    bool ready() const { return ready_; }

    acq::AcquisitionControl& acquisition();
    datafile::DataFileWriter& writer();
    ui::Dialogs& dialogs() { return dialogs_; }
    const std::string& station() const { return station_.name; }
    /// USDIR + "/DATA/": the default data directory.
    std::string dataDirectory() const;

    /// Shows the window (with the simulation's title suffix) and runs the
    /// application until it ends; a termination signal closes the window as
    /// the user would.
    int run(QWidget& window);

  private:
    QApplication application_;
    ui::QtDialogs dialogs_;
    bool ready_ = false;
    startup::Station station_;
    std::unique_ptr<acqchoose::ToolAcquisition> acquisition_;
    std::unique_ptr<lbx::Writer> writer_;
};

}  // namespace recording
