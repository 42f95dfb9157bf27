#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/clock/clock.h"
#include "common/clock/timer.h"
#include "common/serial/serial_link.h"
#include "common/ui/dialogs.h"
#include "tools/dynamometer/core/link_settings.h"
#include "tools/dynamometer/core/reply_parser.h"

namespace dynamometer {

/// The outside pieces the link works through. All must outlive it.
struct LinkPorts {
    serial::SerialLink& port;
    const clk::Clock& clock;
    /// The polling timer.
    clk::Timer& timer;
    /// Blocks the window for the given time (between initialisation lines).
    std::function<void(std::chrono::milliseconds)> wait;
    ui::Dialogs& dialogs;
};

/// The serial link to the dynamometer's controller: opening the port and
/// sending the initialisation lines at Start, polling the read command on a
/// timer, collecting the replies once per block, and the "Dyno error!"
/// status when no good reading came for too long.
///
/// Every member runs on the window's thread; none throws.
class Link {
  public:
    /// `title` is the title of the link's message boxes.
    Link(LinkPorts ports, std::string title);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    /// Opens the port for `settings` and sends the initialisation lines
    /// whole, 200 ms apart (interval not negative), or keeps them for
    /// character-by-character sending. False when the port cannot be opened
    /// or written; the port is then closed.
    bool open(const LinkSettings& settings);
    /// Starts the polling timer with the period of the settings given to open().
    void startPolling();
    /// Stops polling and closes the port. The last reading and the status stay.
    void stop();

    /// One polling tick: the read command, or one character (character mode).
    /// A tick whose previous write has not left yet sends nothing, so a slow
    /// line never piles up commands.
    void onTick();

    /// Takes the characters received since the previous block and turns them
    /// into this block's readings (1 to 200). Updates the status.
    const Collection& collect();

    /// The sign convention, "L+ R-".
    bool leftPositive() const { return leftPositive_; }
    void setLeftPositive(bool on) { leftPositive_ = on; }

    /// "Dyno error!" or empty.
    const std::string& status() const { return status_; }
    bool characterMode() const { return characterMode_; }
    std::chrono::milliseconds period() const { return period_; }
    const Reading& last() const { return parser_.last(); }
    void setLast(const Reading& reading) { parser_.setLast(reading); }
    const std::string& remainder() const { return parser_.remainder(); }

  private:
    bool write(std::string_view bytes);

    LinkPorts ports_;
    std::string title_;
    ReplyParser parser_;
    std::string received_;
    bool leftPositive_ = true;

    std::string read_;
    std::size_t readPos_ = 0;  ///< next character of the read command (0-based)
    std::vector<std::string> initLines_;
    std::size_t nextLine_ = 0;
    long long linesLeft_ = -1;  ///< lines still to send, minus one
    std::size_t linePos_ = 0;   ///< next character of the current line (0-based)
    bool characterMode_ = false;
    std::chrono::milliseconds period_{40};

    clk::Clock::TimePoint lastGood_{};
    std::string status_;
    /// A failed write was reported; quiet until a write succeeds again.
    bool writeFailureShown_ = false;
};

}  // namespace dynamometer
