#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

/// The icon of a message box.
enum class Icon { None, Information, Warning, Error };

/// A colour value as the settings store it: 0x00BBGGRR (red 255, green
/// 49152). A value with the top bit set names a system colour instead
/// (0x8000000F is the button face).
using Colour = std::uint32_t;

constexpr Colour rgb(int red, int green, int blue) {
    return static_cast<Colour>(red & 0xFF) | (static_cast<Colour>(green & 0xFF) << 8) |
           (static_cast<Colour>(blue & 0xFF) << 16);
}
constexpr int redOf(Colour c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int greenOf(Colour c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int blueOf(Colour c) {
    return static_cast<int>((c >> 16) & 0xFF);
}
constexpr bool isSystemColour(Colour c) {
    return (c & 0x80000000u) != 0;
}

/// The modal dialogs a tool shows. Each call returns when the user has closed
/// the dialog. Texts are UTF-8; a carriage return in a text breaks the line.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    /// A message box with an OK button.
    virtual void message(std::string_view text, std::string_view title, Icon icon) = 0;

    /// An input box showing `prompt`, preset with `defaultText`. An empty
    /// answer and a cancel both come back as nothing entered.
    virtual std::optional<std::string> input(std::string_view title, std::string_view prompt,
                                             std::string_view defaultText) = 0;

    /// The colour picker, preset with `initial`; nothing when cancelled.
    virtual std::optional<Colour> chooseColour(Colour initial) = 0;
};

}  // namespace ui
