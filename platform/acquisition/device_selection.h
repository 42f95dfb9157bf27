#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace acqsim {

/// The text after "-d" on a tool's command line, and the device string a tool
/// reads back, share one syntax (docs/acquisition-server.md):
///
///     [<name>@]<target>
///
/// <target> is a device number ("1", "2", ...: the acquisition server of that
/// device when one runs, else the built-in simulation of "acqsim.ini"),
/// "sim" (the built-in simulation of "acqsim.ini", no server looked for) or
/// "sim:<file>" (the built-in simulation of <file>). An empty or unrecognised
/// target means device 1. <name> is the acquisition's own name (the
/// "DeviceString" of its configuration, whose third character tells the tools
/// about the device); it is ignored on the way in (everything up to the first
/// "@", unless the text begins with "sim:"), so a device string read back
/// from a tool and passed to "-d" selects the same acquisition.
struct DeviceSelection {
    static constexpr int kDefaultDevice = 1;
    static constexpr int kMaxDevice = 999;

    enum class Kind { Device, Simulation };
    Kind kind = Kind::Device;
    /// The device number (Kind::Device).
    int device = kDefaultDevice;
    /// The configuration file ("acqsim.ini" unless "sim:<file>" named another).
    std::string file = "acqsim.ini";
    /// "sim:<file>" named a file that is not a plain file name.
    bool invalidFile = false;

    /// The target in its canonical form: the device number, "sim" or "sim:<file>".
    std::string target() const;
};

/// Parses a device selection; never fails (see DeviceSelection::invalidFile).
DeviceSelection parseDeviceSelection(std::string_view selection);

/// The device string reported for an acquisition called `name` reached by
/// `target`: "<name>@<target>", with every blank, control character, "@" and
/// ":" of the name made "_" so that the string stays one command-line token,
/// parses back to `target`, and the name's third character keeps its place.
std::string composeDeviceString(std::string_view name, std::string_view target);

/// The name made safe as composeDeviceString does.
std::string deviceName(std::string_view name);

}  // namespace acqsim
