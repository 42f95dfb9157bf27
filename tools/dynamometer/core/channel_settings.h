#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/recording/display_controls.h"
#include "common/settings/profile.h"
#include "tools/dynamometer/core/channels.h"

namespace dynamometer {

/// The range, unit and annotation the user gives a dynamometer channel.
struct DynoChannel {
    double max = 0;
    double min = 0;
    std::string unit;
    std::string annotation;
    bool operator==(const DynoChannel&) const = default;
};

/// The recorder's settings of its two channels. `MaxCalChn` is kept as read
/// and written back; the channel count stays two whatever it says. The
/// `MathExpression` keys are written with the channels' labels and never
/// read back into them.
struct ChannelSettings {
    std::string maxCalChn{"2"};
    std::array<DynoChannel, kDynoChannels> channels;
    bool operator==(const ChannelSettings&) const = default;
};

/// The defaults of a file without the keys.
ChannelSettings defaultChannelSettings();
ChannelSettings readChannelSettings(const settings::Profile& profile, std::string_view section);
/// Writes the channel keys through `put`, which leaves out a value the
/// settings file cannot hold (and only that one); `leftPositive` chooses the
/// torque label.
void writeChannelSettings(const recording::SettingPut& put, const ChannelSettings& s,
                          bool leftPositive);

}  // namespace dynamometer
