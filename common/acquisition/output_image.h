#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/acquisition/acquisition_control.h"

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

/// What an attempt to bring the device's outputs up to date did.
enum class WriteOutcome {
    NotNeeded,  ///< the device already has the image; nothing written
    Written,
    Failed,  ///< the write was refused; it is not repeated by itself
};

/// The output image of one rule set with its write rules: the value last
/// written in each layout and the force-write flag. Everything starts at 0
/// and off; nothing here ever clears the image by itself.
///
/// Two write rules use it:
/// - request(): one output changes and is written at once (channel
///   conditions): only a change of the output writes, and then only when
///   forced or when the value differs from the one last written.
/// - set() for any number of outputs, then flush() once (math expressions,
///   logical equations): flush() writes when forced or when the value
///   differs from the one last written, and clears the flag either way.
///
/// A failed write counts as written: it is remembered as the last written
/// value, so it is not repeated at once (nor every cycle) but at the next
/// change of the image or the next forced write.
class OutputPort {
  public:
    explicit OutputPort(OutputLayout layout = OutputLayout::Byte) : layout_(layout) {}

    /// The layout the device takes; fixed when a tool loads.
    void setLayout(OutputLayout layout) { layout_ = layout; }
    OutputLayout layout() const { return layout_; }

    const OutputImage& image() const { return image_; }
    bool isOn(int output) const { return image_.isOn(output); }
    /// The value last written in `layout` (0 before the first write).
    std::int16_t lastWritten(OutputLayout layout) const {
        return last_[layout == OutputLayout::Word ? 1 : 0];
    }

    /// The force-write flag: the next write happens even when the image did
    /// not change. Tools set it at every Start and Stop.
    void forceNextWrite() { force_ = true; }
    bool forcePending() const { return force_; }

    /// Sets or clears one output (0 to 7) in the image without writing.
    void set(int output, bool on) { image_.set(output, on); }

    /// Writes the image of the layout when forced or changed since the last
    /// write; clears the force-write flag in either case.
    WriteOutcome flush(AcquisitionControl& device) {
        const bool due = force_ || image_.value(layout_) != lastWritten(layout_);
        force_ = false;
        return due ? write(device) : WriteOutcome::NotNeeded;
    }

    /// Switches one output (0 to 7) on or off and, when that changed it,
    /// writes at once if forced or if the value differs from the last written
    /// one (then the force-write flag is cleared).
    WriteOutcome request(int output, bool on, AcquisitionControl& device) {
        if (output < 0 || output > 7 || image_.isOn(output) == on) {
            return WriteOutcome::NotNeeded;
        }
        image_.set(output, on);
        if (!force_ && image_.value(layout_) == lastWritten(layout_)) {
            return WriteOutcome::NotNeeded;
        }
        force_ = false;
        return write(device);
    }

  private:
    WriteOutcome write(AcquisitionControl& device) {
        const std::int16_t value = image_.value(layout_);
        last_[layout_ == OutputLayout::Word ? 1 : 0] = value;
        return device.writeDigitalOutputs(value) ? WriteOutcome::Written : WriteOutcome::Failed;
    }

    OutputLayout layout_;
    OutputImage image_;
    std::array<std::int16_t, 2> last_{};
    bool force_ = false;
};

/// The value written once when a tool loads on a device whose D0 and D1 are
/// inputs (bits 0, 1 and 15 set); it changes no image.
inline constexpr std::int16_t kInputsD0D1Value = -32765;

}  // namespace acq
