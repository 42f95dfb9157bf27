#include "tools/dynamometer/core/channel_settings.h"

#include "common/expr/number_text.h"
#include "common/settings/values.h"
#include "tools/dynamometer/core/texts.h"

namespace dynamometer {

namespace {

std::string numbered(std::string_view key, int index) {
    std::string k(key);
    k += std::to_string(index);
    return k;
}

}  // namespace

ChannelSettings defaultChannelSettings() {
    ChannelSettings s;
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
    s.maxCalChn = profile.get(section, text::kMaxCalChn, text::kDefaultMaxCalChn);
    for (int j = 0; j < kDynoChannels; ++j) {
        const ChannelDefaults& d = kChannelDefaults[static_cast<std::size_t>(j)];
        DynoChannel& c = s.channels[static_cast<std::size_t>(j)];
        (void)profile.get(section, numbered(text::kMathExpression, j), "");  // labels are fixed
        c.max = settings::toNumber(profile.get(section, numbered(text::kMax, j), d.max));
        c.min = settings::toNumber(profile.get(section, numbered(text::kMin, j), d.min));
        c.unit = profile.get(section, numbered(text::kUnit, j), d.unit);
        c.annotation = profile.get(section, numbered(text::kAnnotation, j), d.annotation);
    }
    return s;
}

void writeChannelSettings(settings::Batch& batch, std::string_view section,
                          const ChannelSettings& s, bool leftPositive) {
    batch.put(section, text::kMaxCalChn, s.maxCalChn);
    for (int j = 0; j < kDynoChannels; ++j) {
        const DynoChannel& c = s.channels[static_cast<std::size_t>(j)];
        batch.put(section, numbered(text::kMathExpression, j), channelLabel(j, leftPositive));
        batch.put(section, numbered(text::kMax, j), expr::generalText(c.max));
        batch.put(section, numbered(text::kMin, j), expr::generalText(c.min));
        batch.put(section, numbered(text::kUnit, j), c.unit);
        batch.put(section, numbered(text::kAnnotation, j), c.annotation);
    }
}

}  // namespace dynamometer
