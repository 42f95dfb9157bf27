#pragma once

#include <cstdint>
#include <string_view>

namespace acq {

/// How outputs D0 to D7 sit in the 16-bit value written to the
/// digital-output port: Byte puts Di at bit i; Word puts Di at bit i + 8
/// (D7 at bit 15) and leaves bits 0 to 7 clear.
enum class OutputLayout { Byte, Word };

/// Word layout when the device string's third character is "7".
constexpr OutputLayout outputLayout(std::string_view deviceString) {
    return deviceString.size() >= 3 && deviceString[2] == '7' ? OutputLayout::Word
                                                              : OutputLayout::Byte;
}

/// The bit of output `output` (0 to 7) in a layout; 0 for any other output.
constexpr std::uint16_t outputBit(int output, OutputLayout layout) {
    if (output < 0 || output > 7) {
        return 0;
    }
    return static_cast<std::uint16_t>(1u << (layout == OutputLayout::Word ? output + 8 : output));
}

/// The state of outputs D0 to D7 kept in both layouts at once, so a tool can
/// write whichever its device uses. Starts with every output off.
class OutputImage {
  public:
    /// Switches output `output` (0 to 7) on or off; other numbers are ignored.
    constexpr void set(int output, bool on) {
        byte_ = apply(byte_, outputBit(output, OutputLayout::Byte), on);
        word_ = apply(word_, outputBit(output, OutputLayout::Word), on);
    }
    constexpr bool isOn(int output) const {
        const std::uint16_t bit = outputBit(output, OutputLayout::Byte);
        return bit != 0 && (byte_ & bit) != 0;
    }

    /// The 16-bit value to write in a layout (D7 in word layout makes it negative).
    constexpr std::int16_t value(OutputLayout layout) const {
        return static_cast<std::int16_t>(layout == OutputLayout::Word ? word_ : byte_);
    }
    constexpr std::int16_t byteImage() const { return value(OutputLayout::Byte); }
    constexpr std::int16_t wordImage() const { return value(OutputLayout::Word); }

    constexpr bool operator==(const OutputImage&) const = default;

  private:
    static constexpr std::uint16_t apply(std::uint16_t image, std::uint16_t bit, bool on) {
        return static_cast<std::uint16_t>(on ? image | bit : image & ~bit);
    }

    std::uint16_t byte_ = 0;
    std::uint16_t word_ = 0;
};

}  // namespace acq
