#include "tools/quorvexii/core/setup.h"

#include "common/expr/number_text.h"
#include "common/recording/display.h"
#include "common/settings/ini.h"
#include "common/settings/profile.h"
#include "common/settings/values.h"
#include "tools/quorvexii/core/texts.h"

namespace quorvexii {

Settings readSettings(std::string_view station) {
    const settings::Profile profile(text::kSettingsFile);
    Settings values;
    values.expression = profile.get(station, text::kMathExpression, text::kDefaultExpression);
    values.max =
        expr::generalText(settings::toNumber(profile.get(station, text::kMax, text::kDefaultMax)));
    values.min =
        expr::generalText(settings::toNumber(profile.get(station, text::kMin, text::kDefaultMin)));
    return values;
}

void writeSettings(std::string_view station, const Settings& values) {
    // One batch, one replacement of the file. A value the store cannot hold
    // (a line break typed into a box) is left out rather than losing the
    // other keys with it.
    settings::Batch batch;
    const auto put = [&](std::string_view key, std::string_view value) {
        if (settings::ini::writable(station, key, value)) {
            batch.putIfChanged(station, key, value);
        }
    };
    put(text::kMathExpression, values.expression);
    put(text::kMax, expr::generalText(settings::toNumber(values.max)));
    put(text::kMin, expr::generalText(settings::toNumber(values.min)));
    (void)settings::Profile(text::kSettingsFile).put(batch);
}

bool throughputTooHigh(double rate, int channels) {
    return rate * channels >= kThroughputLimit;
}

ChartPlan chartPlan(int channels) {
    ChartPlan plan;
    if (channels >= kPlotOnlyFrom) {
        plan.sourceChannel = channels;
        plan.calculatedTrace = 0;
        plan.plotOnlyLocked = true;
    } else {
        plan.sourceChannel = -1;
        plan.calculatedTrace = static_cast<std::int16_t>(channels < 0 ? 0 : channels);
    }
    return plan;
}

std::int32_t plotMask(bool calculatedOnly, int trace) {
    if (!calculatedOnly || trace < 0 || trace >= 32) {
        return -1;
    }
    return static_cast<std::int32_t>(std::uint32_t{1} << trace);
}

std::string dataDirectory(std::string_view root) {
    std::string directory(root);
    directory += '/';
    directory += text::kDataFolder;
    directory += '/';
    return directory;
}

std::string initialFileBox(std::string_view root) {
    return dataDirectory(root) + std::string(text::kDefaultFile);
}

std::string rangeLabel(double max, double min, std::int32_t count, std::string_view unit) {
    const double value = (max - min) / 65536.0 * count + (max + min) / 2.0;
    return recording::patternText(value, 2) + std::string(unit);
}

}  // namespace quorvexii
