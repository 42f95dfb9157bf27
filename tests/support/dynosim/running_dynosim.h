#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "common/serial/serial_link.h"

namespace support {

/// dynosim started as a child process for a test, with its log in a private
/// folder. Its pseudo-terminal is made serial port `port` of this process
/// (LUMBEX_COM<port>) for the object's lifetime; the destructor ends dynosim.
class RunningDynosim {
  public:
    /// Starts `dynosim --log <file> <options>` and waits for the terminal's
    /// path. A failure to start fails the running test (path() is then empty).
    explicit RunningDynosim(std::vector<std::string> options = {}, int port = 1);
    ~RunningDynosim();
    RunningDynosim(const RunningDynosim&) = delete;
    RunningDynosim& operator=(const RunningDynosim&) = delete;

    const std::string& path() const { return path_; }
    /// Sends one command line to dynosim's standard input ("silent", "quit"...).
    void command(const std::string& line);
    /// Ends dynosim and waits for it: the terminal goes away.
    void quit();
    /// The lines of dynosim's log so far.
    std::vector<std::string> logLines() const;
    /// Waits (events running) until the log has a line `line`; false after
    /// a generous limit.
    bool waitForLogLine(const std::string& line);

  private:
    QTemporaryDir dir_;
    QProcess process_;
    std::string path_;
    std::string variable_;
};

/// A serial port that passes everything to a real one, except that received
/// characters are pulled from it only when a test waits for them. Tests over
/// a real terminal wait for bytes, never for time.
class StagedSerialLink : public serial::SerialLink {
  public:
    explicit StagedSerialLink(serial::SerialLink& real) : real_(real) {}

    /// Runs the event loop until `count` bytes wait, the real port fails, or
    /// a generous limit passes. False unless `count` bytes wait.
    bool waitForBytes(std::size_t count);
    /// Runs the event loop until `count` line ends (CR LF) wait.
    bool waitForLineEnds(std::size_t count);
    /// Runs the event loop until every written byte has left.
    bool waitForSent();
    /// Writes the real port took.
    std::size_t writes() const { return writes_; }
    const std::string& staged() const { return staged_; }

    bool isOpen() const override { return real_.isOpen(); }
    bool open(int number, std::string_view settings) override;
    void close() override { real_.close(); }
    bool write(std::string_view bytes) override {
        const bool ok = real_.write(bytes);
        writes_ += ok ? 1 : 0;
        return ok;
    }
    std::size_t unsent() const override { return real_.unsent(); }
    void flush() override { real_.flush(); }
    bool takeReceived(std::string& out) override;

  private:
    serial::SerialLink& real_;
    std::string staged_;
    std::size_t writes_ = 0;
    bool failed_ = false;
};

}  // namespace support
