#pragma once

#include <string>

#include "common/clock/clock.h"

namespace clk {

/// Writes calendar times for people to read: the date, one blank and the
/// time, in the user's short date and time formats (logs that a user opens
/// in a spreadsheet). Production formats through the user's locale; tests
/// use a fixed form.
class DateText {
  public:
    virtual ~DateText() = default;
    virtual std::string dateTime(Clock::WallTime when) const = 0;
};

}  // namespace clk
