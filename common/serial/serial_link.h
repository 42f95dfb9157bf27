#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace serial {

/// A serial port as a tool's core uses it: open it by number with a settings
/// string, write text, and take whatever has been received so far. Nothing
/// blocks: writes are queued and leave while the window's event loop runs,
/// and received characters are buffered until taken.
class SerialLink {
  public:
    virtual ~SerialLink() = default;

    virtual bool isOpen() const = 0;
    /// Opens port `number` (1 for the first port) with `settings` of the form
    /// "<baud>,<parity n|e|o>,<data bits>,<stop bits>", for example
    /// "9600,n,8,1". False, with the port closed, when the port does not
    /// exist, cannot be opened or refuses the settings.
    virtual bool open(int number, std::string_view settings) = 0;
    /// Closing a closed port is harmless.
    virtual void close() = 0;

    /// Queues `bytes` for sending. False when the port is not open or has
    /// failed (a device that went away).
    virtual bool write(std::string_view bytes) = 0;
    /// Bytes queued by write() that have not left yet.
    virtual std::size_t unsent() const = 0;
    /// Blocks until the queued bytes have been handed to the device, the port
    /// fails, or a few seconds have passed; for the few places that must
    /// space commands in time while the window waits anyway.
    virtual void flush() = 0;
    /// Appends to `out` every character received since the previous call.
    /// The port keeps at most a bounded amount between calls; false when the
    /// port is not open or has failed.
    virtual bool takeReceived(std::string& out) = 0;
};

}  // namespace serial
