/*
 * Starts dynosim as a child process, reads the pseudo-terminal path it prints as its first output
 * line, and publishes that path in the environment variable LUMBEX_COM<port> until the destructor
 * quits dynosim and removes the variable. StagedSerialLink wraps a real port and pulls received
 * bytes into its staged buffer only inside its wait calls, which pump the Qt event loop.
 * takeReceived then hands over exactly what was staged. Every wait here shares the same 20-second
 * limit.
 */
#include "tests/support/dynosim/running_dynosim.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cstdlib>
#include <fstream>

namespace support {

namespace {
// Limits for waits on another process: generous, so that a loaded machine
// never fails a test; a test that reaches one has found a fault.
constexpr int kLimitMs = 20000;

// Handles pending events for up to 10 ms, then sleeps 1 ms, so the polling loops below let the
// port receive without spinning the CPU.
void pumpEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
}
}  // namespace

RunningDynosim::RunningDynosim(std::vector<std::string> options, int port) {
    // The log file sits in the temporary folder and comes ahead of the caller's options.
    QStringList args{"--log", dir_.filePath("dynosim.log")};
    for (const auto& o : options) {
        args << QString::fromStdString(o);
    }
    // dynosim's standard error goes straight to the test's, so its standard output carries only
    // the terminal line and command replies.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(DYNOSIM_PATH), args);
    if (!process_.waitForStarted(kLimitMs)) {
        ADD_FAILURE() << "dynosim did not start";
        return;
    }
    QDeadlineTimer deadline(kLimitMs);
    // Polls in 100 ms steps for a whole line; on expiry readLine returns whatever arrived,
    // possibly nothing, which the empty check reports.
    while (!process_.canReadLine() && !deadline.hasExpired()) {
        process_.waitForReadyRead(100);
    }
    path_ = process_.readLine().trimmed().toStdString();
    if (path_.empty()) {
        ADD_FAILURE() << "dynosim printed no terminal";
        return;
    }
    // Set only after a path was read, so the destructor unsets only a variable this object set;
    // port 1 gives LUMBEX_COM1.
    variable_ = "LUMBEX_COM" + std::to_string(port);
    ::setenv(variable_.c_str(), path_.c_str(), 1);
}

RunningDynosim::~RunningDynosim() {
    quit();
    if (!variable_.empty()) {
        ::unsetenv(variable_.c_str());
    }
}

void RunningDynosim::command(const std::string& line) {
    process_.write((line + "\n").c_str());
    process_.waitForBytesWritten(kLimitMs);
}

// Returns at once if dynosim never started or already ended; otherwise it gets the limit to obey
// "quit" before being killed.
void RunningDynosim::quit() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    command("quit");
    if (!process_.waitForFinished(kLimitMs)) {
        process_.kill();
        process_.waitForFinished(kLimitMs);
    }
}

// Reads the file afresh on each call, so lines written since the last call appear; a missing file
// gives an empty list.
std::vector<std::string> RunningDynosim::logLines() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_.filePath("dynosim.log").toStdString());
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Needs an exact whole-line match, rereading the full log on every pass.
bool RunningDynosim::waitForLogLine(const std::string& line) {
    QDeadlineTimer deadline(kLimitMs);
    while (!deadline.hasExpired()) {
        for (const auto& l : logLines()) {
            if (l == line) {
                return true;
            }
        }
        pumpEvents();
    }
    return false;
}

bool StagedSerialLink::open(int number, std::string_view settings) {
    // A reopen starts with nothing staged and no remembered failure.
    staged_.clear();
    failed_ = false;
    return real_.open(number, settings);
}

// A failed take from the real port sets failed_, which the next takeReceived reports.
bool StagedSerialLink::waitForBytes(std::size_t count) {
    QDeadlineTimer deadline(kLimitMs);
    while (staged_.size() < count && !deadline.hasExpired()) {
        pumpEvents();
        if (!real_.takeReceived(staged_)) {
            failed_ = true;
            break;
        }
    }
    return staged_.size() >= count;
}

bool StagedSerialLink::waitForLineEnds(std::size_t count) {
    const auto lineEnds = [this] {
        std::size_t n = 0;
        // Counts CR LF pairs, resuming after each; "a\r\nb\r\n" gives 2.
        for (std::size_t at = staged_.find("\r\n"); at != std::string::npos;
             at = staged_.find("\r\n", at + 2)) {
            ++n;
        }
        return n;
    };
    QDeadlineTimer deadline(kLimitMs);
    while (lineEnds() < count && !deadline.hasExpired()) {
        pumpEvents();
        if (!real_.takeReceived(staged_)) {
            failed_ = true;
            break;
        }
    }
    return lineEnds() >= count;
}

// Only waits for output; it pulls no received bytes.
bool StagedSerialLink::waitForSent() {
    QDeadlineTimer deadline(kLimitMs);
    while (real_.unsent() > 0 && !deadline.hasExpired()) {
        pumpEvents();
    }
    return real_.unsent() == 0;
}

bool StagedSerialLink::takeReceived(std::string& out) {
    // Staged bytes are handed over even when a failure is then reported.
    out += staged_;
    staged_.clear();
    if (failed_) {
        return false;
    }
    // A port that went away says so here, as the real one would.
    std::string more;
    if (!real_.takeReceived(more)) {
        return false;
    }
    staged_ = std::move(more);  // not yet waited for: kept for the next take
    return true;
}

}  // namespace support
