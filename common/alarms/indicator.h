#pragma once

#include "common/ui/dialogs.h"

namespace alarms {

/// Indicator colours of the output and alarm tools: red for an output on or
/// a rule true, green for off or false, the button face for neutral.
inline constexpr ui::Colour kRed = 255;
inline constexpr ui::Colour kGreen = 49152;
inline constexpr ui::Colour kNeutral = 0x8000000F;

/// A row's coloured disc. It is repainted only when its colour changes, so
/// a cycle that paints every row every 10 ms redraws nothing while the
/// colours hold.
class Indicator {
  public:
    /// Paints `colour`; true when that changed the colour (a repaint).
    bool paint(ui::Colour colour) {
        if (colour == colour_) {
            return false;
        }
        colour_ = colour;
        ++repaints_;
        return true;
    }
    /// Red for true, green for false.
    bool paint(bool lit) { return paint(lit ? kRed : kGreen); }

    ui::Colour colour() const { return colour_; }
    /// How many times the colour changed since the indicator was made.
    int repaints() const { return repaints_; }

  private:
    ui::Colour colour_ = kNeutral;
    int repaints_ = 0;
};

}  // namespace alarms
