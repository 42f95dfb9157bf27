#pragma once

#include "common/clock/date_text.h"

namespace ui {

/// Calendar times in the user's short date and time formats (the system
/// locale), in local time: "date time".
class QtDateText final : public clk::DateText {
  public:
    std::string dateTime(clk::Clock::WallTime when) const override;
};

}  // namespace ui
