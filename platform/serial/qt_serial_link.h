#pragma once

#include <QSerialPort>

#include <cstddef>
#include <optional>
#include <string>

#include "common/serial/serial_link.h"

namespace serialport {

/// The file a port number names: $LUMBEX_COM<n> when it is set and not
/// empty, else /dev/ttyS<n-1>. Nothing for numbers below 1.
std::optional<std::string> portPath(int number);

/// The parts of a settings string "9600,n,8,1"; nothing when it is malformed.
struct PortSettings {
    qint32 baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};
std::optional<PortSettings> parseSettings(std::string_view text);

/// The serial-link port on Qt Serial Port. Reads and writes move while the
/// calling thread's event loop runs. At most `kReceiveLimit` received bytes
/// wait between two takes; the rest stays with the device driver, so a
/// device that talks faster than it is read never grows the buffer.
class QtSerialLink final : public serial::SerialLink {
  public:
    static constexpr std::size_t kReceiveLimit = 64 * 1024;

    QtSerialLink();
    ~QtSerialLink() override;

    bool isOpen() const override;
    bool open(int number, std::string_view settings) override;
    void close() override;
    bool write(std::string_view bytes) override;
    std::size_t unsent() const override;
    void flush() override;
    bool takeReceived(std::string& out) override;

  private:
    QSerialPort port_;
    bool failed_ = false;
    unsigned generation_ = 0;  ///< counts opens
};

}  // namespace serialport
