#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/acquisition/block.h"
#include "tools/dynamometer/core/reply_parser.h"

/// The dynamometer's two calculated channels, torque ("Cal 1") and speed
/// ("Cal 2"), and how one block's readings become their counts.
namespace dynamometer {

inline constexpr int kDynoChannels = 2;
inline constexpr int kTorque = 0;
inline constexpr int kSpeed = 1;

inline constexpr std::string_view kTorqueLeftPositive = "Torque (Left + ...Right -)";
inline constexpr std::string_view kTorqueLeftNegative = "Torque (Left - ...Right +)";
inline constexpr std::string_view kSpeedLabel = "Speed";

/// The label of channel `j` for the "L+ R-" state.
std::string_view channelLabel(int j, bool leftPositive);

/// Defaults of a channel's `Max`, `Min`, `Unit` and `Annotation` keys.
struct ChannelDefaults {
    std::string_view max;
    std::string_view min;
    std::string_view unit;
    std::string_view annotation;
};
inline constexpr std::array<ChannelDefaults, kDynoChannels> kChannelDefaults{{
    {"100", "-100", "ozin", "Dyno Torque"},
    {"8000", "0", "RPM", "Dyno Speed"},
}};

/// How a channel's range maps onto counts: offset (Max + Min) / 2 and gain
/// 65536 / (Max - Min), so that Max and Min land on +32768 and -32768.
struct Scaling {
    double offset = 0;
    double gain = 1;
};
Scaling scalingFor(double max, double min);

/// (value - offset) * gain, limited to -32768 ... 32764, otherwise rounded
/// down; the two low bits are kept. A product that is not a number gives the
/// bottom count.
std::int16_t toCount(double value, const Scaling& scaling);

/// Writes the enabled dynamometer channels of every scan of `out` into the
/// rows from `firstRow` on (torque before speed), spreading the readings
/// evenly over the scans: scan s of S takes reading floor(s * n / S). The
/// quantity of each written channel in `last` follows the last scan.
/// `readings` must not be empty.
void spreadReadings(std::span<const Reading> readings, std::array<bool, kDynoChannels> enabled,
                    const std::array<Scaling, kDynoChannels>& scalings, int firstRow,
                    acq::CountBlock& out, Reading& last);

/// The output block of one acquired block: the included acquired channels
/// counts unchanged, in the order given, then the enabled dynamometer
/// channels spread from `readings` (see spreadReadings).
void assembleBlock(const acq::CountBlock& acquired, std::span<const int> included,
                   std::span<const Reading> readings, std::array<bool, kDynoChannels> enabled,
                   const std::array<Scaling, kDynoChannels>& scalings, acq::CountBlock& out,
                   Reading& last);

}  // namespace dynamometer
