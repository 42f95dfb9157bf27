#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/acquisition/acquisition_control.h"

class QObject;

namespace acqchoose {

/// The acquisition a tool runs on, chosen once as it starts: the acquisition
/// server of the selected device when one runs, else the built-in simulation
/// (then the tool's window title says "(simulated)" after the station name).
/// Every tool's main.cpp makes this choice through this one class:
///
///     QApplication app(argc, argv);
///     ... decimal-mark check, station = startup::identify(...) ...
///     acqchoose::ToolAcquisition acquisition(station.device);
///     Window window({acquisition.control(), ...}, station.name, ...);
///     acquisition.showTitleSuffix(window);  // display only
///     window.show();
///     return QApplication::exec();
///
/// The device selection (the text after "-d", nothing for none) follows the
/// syntax of device_selection.h: a device number looks for that device's
/// server, "sim" and "sim:<file>" take the built-in simulation at once. The
/// selection is already put when the constructor returns; a tool need not put
/// it again (putting the same text again is harmless).
///
/// Events reach the tool's listener on the thread that made this object
/// (the window's), from the Qt event loop: the object drives the built-in
/// simulation with a timer, or listens to the server's socket. It needs a
/// QCoreApplication (or QApplication) to exist, and must outlive the window
/// that uses control() (declare it before the window).
class ToolAcquisition {
  public:
    static constexpr const char* kSimulatedSuffix = "(simulated)";

    explicit ToolAcquisition(const std::optional<std::string>& device);
    ~ToolAcquisition();
    ToolAcquisition(const ToolAcquisition&) = delete;
    ToolAcquisition& operator=(const ToolAcquisition&) = delete;

    /// The control to hand to the tool's core or window.
    acq::AcquisitionControl& control();

    /// True on the built-in simulation, false on an acquisition server.
    bool simulated() const;

    /// "(simulated)" on the built-in simulation, empty on a server; with the
    /// notice when a server was found but could not be used
    /// ("(simulated: <notice>)"). For the window title only: the station name
    /// stays the settings section and the name in messages.
    const std::string& titleSuffix() const;

    /// Why a server found for the device could not be used (it does not
    /// answer, is not this user's, ...); empty when none was found or it is
    /// used.
    const std::string& notice() const;

    /// Keeps " " + titleSuffix() at the end of `window`'s title (a QWidget,
    /// through its "windowTitle" property), also after the window sets its
    /// title again, and shows the notice on the window's status bar when it
    /// has one. Never a box to click away: a group of tools would show one
    /// each. Does nothing on a server.
    void showTitleSuffix(QObject& window);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace acqchoose
