/*
 * Drives a serial port through QSerialPort, picked by port number, with a settings text of the
 * form "baud,parity,bits,stop". portPath turns the number into a device path, parseSettings checks
 * the text, and open applies both to the port. A resource or permission error marks the link
 * failed; write, unsent and flush then leave the port alone, and takeReceived reports false once
 * nothing is left to read. A close is queued for the event loop and guarded by a generation
 * counter, so a close queued for an earlier opening never closes a later one.
 */
#include "platform/serial/qt_serial_link.h"

#include <charconv>
#include <cstdlib>

namespace serialport {

namespace {

std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    // The whole text must be the number: "9600x" and a leading '+' or space are rejected.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::string> portPath(int number) {
    if (number < 1) {
        return std::nullopt;
    }
    // Port 1 uses the path in LUMBEX_COM1 when that is set and not empty, and /dev/ttyS0
    // otherwise.
    const std::string variable = "LUMBEX_COM" + std::to_string(number);
    if (const char* path = std::getenv(variable.c_str()); path != nullptr && *path != '\0') {
        return std::string(path);
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::optional<PortSettings> parseSettings(std::string_view text) {
    std::string_view fields[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',');
        // Fields 0 to 2 must end in a comma and field 3 must not: "9600,n,8" fails at field 2 and
        // "9600,n,8,1,x" fails at field 3.
        if ((comma == std::string_view::npos) != (i == 3)) {
            return std::nullopt;
        }
        fields[i] = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    PortSettings s;
    const auto baud = wholeNumber(fields[0]);
    if (!baud || *baud <= 0) {
        return std::nullopt;
    }
    s.baud = *baud;
    if (fields[1] == "n" || fields[1] == "N") {
        s.parity = QSerialPort::NoParity;
    } else if (fields[1] == "e" || fields[1] == "E") {
        s.parity = QSerialPort::EvenParity;
    } else if (fields[1] == "o" || fields[1] == "O") {
        s.parity = QSerialPort::OddParity;
    } else {
        return std::nullopt;
    }
    const auto bits = wholeNumber(fields[2]);
    if (!bits || *bits < 5 || *bits > 8) {
        return std::nullopt;
    }
    // The checked range 5 to 8 matches QSerialPort's Data5 to Data8 values, so "9600,e,7,2" gives
    // Data7 with even parity and two stop bits.
    s.dataBits = static_cast<QSerialPort::DataBits>(*bits);
    if (fields[3] == "1") {
        s.stopBits = QSerialPort::OneStop;
    } else if (fields[3] == "2") {
        s.stopBits = QSerialPort::TwoStop;
    } else {
        return std::nullopt;
    }
    return s;
}

QtSerialLink::QtSerialLink() {
    // Limits how much received data QSerialPort buffers before it stops reading from the device.
    port_.setReadBufferSize(static_cast<qint64>(kReceiveLimit));
    QObject::connect(&port_, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
        // A device that went away (unplugged, its far end closed) stays failed
        // until the port is opened again. The port is closed once control is
        // back in the event loop, so that a hung-up line does not wake it
        // over and over.
        if (e == QSerialPort::ResourceError || e == QSerialPort::PermissionError) {
            failed_ = true;
            QMetaObject::invokeMethod(
                &port_,
                [this, generation = generation_] {
                    if (generation == generation_) {
                        close();
                    }
                },
                Qt::QueuedConnection);
        }
    });
}

QtSerialLink::~QtSerialLink() {
    close();
}

bool QtSerialLink::isOpen() const {
    return port_.isOpen();
}

bool QtSerialLink::open(int number, std::string_view settings) {
    close();
    // Moving to a new generation makes any close queued by an error from the previous opening do
    // nothing.
    ++generation_;
    failed_ = false;
    const auto path = portPath(number);
    const auto parsed = parseSettings(settings);
    if (!path || !parsed) {
        return false;
    }
    port_.setPortName(QString::fromStdString(*path));
    port_.setBaudRate(parsed->baud);
    port_.setParity(parsed->parity);
    port_.setDataBits(parsed->dataBits);
    port_.setStopBits(parsed->stopBits);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        return false;
    }
    // Clears a failure flagged while the port was being opened, so a port that opened starts out
    // usable.
    failed_ = false;
    return true;
}

void QtSerialLink::close() {
    if (port_.isOpen()) {
        port_.close();
    }
}

bool QtSerialLink::write(std::string_view bytes) {
    if (!port_.isOpen() || failed_) {
        return false;
    }
    const qint64 n = port_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // A write the port takes only in part counts as failed.
    return n == static_cast<qint64>(bytes.size());
}

std::size_t QtSerialLink::unsent() const {
    // Bytes for a device that went away never leave; they must not hold back
    // the write that reports the failure.
    return port_.isOpen() && !failed_ ? static_cast<std::size_t>(port_.bytesToWrite()) : 0;
}

void QtSerialLink::flush() {
    // At 300 baud a long line takes seconds; beyond five the device is not
    // taking it and the caller goes on.
    for (int i = 0; i < 5 && port_.isOpen() && !failed_ && port_.bytesToWrite() > 0; ++i) {
        // Each wait lasts up to one second; a timeout tries again, up to five times in all, while
        // any other error stops at once.
        if (!port_.waitForBytesWritten(1000) && port_.error() != QSerialPort::TimeoutError) {
            return;
        }
    }
}

bool QtSerialLink::takeReceived(std::string& out) {
    if (!port_.isOpen()) {
        return false;
    }
    const QByteArray bytes = port_.readAll();
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // After a failure this still returns true while bytes arrive, so data received before the
    // failure is handed out, and false once nothing is left.
    return !failed_ || !bytes.isEmpty();
}

}  // namespace serialport
