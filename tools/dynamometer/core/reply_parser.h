#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dynamometer {

/// One reading of the dynamometer: torque (sign convention applied) and speed.
struct Reading {
    double torque = 0;
    double speed = 0;
    bool operator==(const Reading&) const = default;
};

/// At most this many readings are taken from one block's worth of replies.
inline constexpr std::size_t kMaxReadings = 200;
/// A partial line kept for the next block is cut to its last characters.
inline constexpr std::size_t kRemainderLimit = 20;

/// The readings of one block: 1 to kMaxReadings of them, and whether they
/// are stale (some value was missing and carried from the last reading, or
/// no complete line came).
struct Collection {
    std::vector<Reading> readings;
    bool stale = false;
};

/// Turns the characters received from the controller into readings, once
/// per block. The controller answers each read command with a line
/// "S<speed>T<torque><L|R>" ended by CR LF; a line cut by the block's end
/// waits in the remainder for the next block.
///
/// Whatever bytes arrive, the parser never fails and keeps only the
/// remainder (at most kRemainderLimit characters) and the last reading from
/// one call to the next. A field with no number after its letter ("S", "T"),
/// or one too large for a double, counts as missing.
class ReplyParser {
  public:
    ReplyParser() { out_.readings.reserve(kMaxReadings); }

    /// Parses `received` after the remainder of the previous call. With
    /// `leftPositive` ("L+ R-") a line holding "R" negates its torque,
    /// otherwise a line holding "L" does. The result stays valid until the
    /// next call.
    const Collection& collect(std::string_view received, bool leftPositive);
    /// The block gets the last reading, marked stale (nothing could be taken
    /// from the port).
    const Collection& carryLast();

    /// Forgets a partial line (the link is started again).
    void clearRemainder() { remainder_.clear(); }
    const std::string& remainder() const { return remainder_; }
    /// The reading carried into blocks without a new one.
    const Reading& last() const { return last_; }
    void setLast(const Reading& reading) { last_ = reading; }

  private:
    void keepTail(std::string_view tail);
    void parsePart(std::string_view part, bool leftPositive);

    std::string remainder_;
    std::string text_;
    Reading last_;
    Collection out_;
};

}  // namespace dynamometer
