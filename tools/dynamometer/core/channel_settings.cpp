/*
 * Reads, writes and supplies defaults for the two dynamometer channels' recorder keys. Each
 * channel key is named by numberedKey with the channel index, and its default comes from
 * kChannelDefaults, so a missing key falls back to the same text defaultChannelSettings converts.
 * Max and Min are numbers in memory, read with settings::toNumber and written with
 * expr::generalText.
 */
#include "tools/dynamometer/core/channel_settings.h"

#include "common/expr/number_text.h"
#include "common/recording/recorder_shell.h"
#include "common/settings/values.h"
#include "tools/dynamometer/core/texts.h"

namespace dynamometer {

using recording::numberedKey;

ChannelSettings defaultChannelSettings() {
    ChannelSettings s;
    // Max and Min go through the same text-to-number conversion as readChannelSettings, so these
    // defaults equal what reading a file without the keys gives.
    for (int j = 0; j < kDynoChannels; ++j) {
        const ChannelDefaults& d = kChannelDefaults[static_cast<std::size_t>(j)];
        s.channels[static_cast<std::size_t>(j)] = {settings::toNumber(d.max),
                                                   settings::toNumber(d.min), std::string(d.unit),
                                                   std::string(d.annotation)};
    }
    return s;
}

ChannelSettings readChannelSettings(const settings::Profile& profile, std::string_view section) {
    ChannelSettings s;
    // MaxCalChn stays text exactly as read so it can be written back unchanged.
    s.maxCalChn = profile.get(section, recording::kMaxCalChnKey, text::kDefaultMaxCalChn);
    for (int j = 0; j < kDynoChannels; ++j) {
        const ChannelDefaults& d = kChannelDefaults[static_cast<std::size_t>(j)];
        DynoChannel& c = s.channels[static_cast<std::size_t>(j)];
        (void)profile.get(section, numberedKey(recording::kMathExpressionKey, j),
                          "");  // labels are fixed
        // No check keeps Max above Min here; whatever toNumber returns is stored.
        c.max = settings::toNumber(profile.get(section, numberedKey(recording::kMaxKey, j), d.max));
        c.min = settings::toNumber(profile.get(section, numberedKey(recording::kMinKey, j), d.min));
        c.unit = profile.get(section, numberedKey(recording::kUnitKey, j), d.unit);
        c.annotation =
            profile.get(section, numberedKey(recording::kAnnotationKey, j), d.annotation);
    }
    return s;
}

void writeChannelSettings(const recording::SettingPut& put, const ChannelSettings& s,
                          bool leftPositive) {
    put(std::string(recording::kMaxCalChnKey), s.maxCalChn);
    for (int j = 0; j < kDynoChannels; ++j) {
        const DynoChannel& c = s.channels[static_cast<std::size_t>(j)];
        // The label follows the current sign convention, so switching "L+ R-" changes the torque
        // channel's MathExpression on the next write.
        put(numberedKey(recording::kMathExpressionKey, j), channelLabel(j, leftPositive));
        put(numberedKey(recording::kMaxKey, j), expr::generalText(c.max));
        put(numberedKey(recording::kMinKey, j), expr::generalText(c.min));
        put(numberedKey(recording::kUnitKey, j), c.unit);
        put(numberedKey(recording::kAnnotationKey, j), c.annotation);
    }
}

}  // namespace dynamometer
