/*
 * Holds the set-up rules as free functions. Reading and writing the settings both pass Max and Min
 * through the lenient number conversion and general text, so odd input is stored and shown in one
 * normalized form. The remaining functions are pure calculations the Recorder uses at load and
 * Start: the throughput test, where the calculated channel is charted, which traces the mask
 * shows, and the Max/Min label texts.
 */
#include "tools/quorvexii/core/setup.h"

#include "common/expr/number_text.h"
#include "common/recording/display.h"
#include "common/settings/values.h"
#include "tools/quorvexii/core/texts.h"

namespace quorvexii {

Settings readSettings(const recording::SettingGet& get) {
    Settings values;
    values.expression = get(std::string(text::kMathExpression), text::kDefaultExpression);
    values.max =
        expr::generalText(settings::toNumber(get(std::string(text::kMax), text::kDefaultMax)));
    values.min =
        expr::generalText(settings::toNumber(get(std::string(text::kMin), text::kDefaultMin)));
    return values;
}

void writeSettings(const Settings& values, const recording::SettingPut& put) {
    put(std::string(text::kMathExpression), values.expression);
    put(std::string(text::kMax), expr::generalText(settings::toNumber(values.max)));
    put(std::string(text::kMin), expr::generalText(settings::toNumber(values.min)));
}

bool throughputTooHigh(double rate, int channels) {
    // The limit counts as too high: 10 channels at 5,000 scans a second make 50,000 and the
    // recorder ends.
    return rate * channels >= kThroughputLimit;
}

ChartPlan chartPlan(int channels) {
    ChartPlan plan;
    // With 17 channels, block channel 17 is drawn alone as trace 0 and the tick is locked; with
    // 16, it is trace 16 beside the others.
    if (channels >= kPlotOnlyFrom) {
        plan.sourceChannel = channels;
        plan.calculatedTrace = 0;
        plan.plotOnlyLocked = true;
    } else {
        plan.sourceChannel = -1;
        // A negative count falls back to trace 0.
        plan.calculatedTrace = static_cast<std::int16_t>(channels < 0 ? 0 : channels);
    }
    return plan;
}

std::int32_t plotMask(bool calculatedOnly, int trace) {
    // -1 sets every bit, so every trace is shown.
    if (!calculatedOnly || trace < 0 || trace >= 32) {
        return -1;
    }
    return static_cast<std::int32_t>(std::uint32_t{1} << trace);
}

std::string rangeLabel(double max, double min, std::int32_t count, std::string_view unit) {
    // A count maps linearly onto the range: max 10, min -10, count 32768 gives 20 / 65536 * 32768
    // + 0 = 10.
    const double value = (max - min) / 65536.0 * count + (max + min) / 2.0;
    // The pattern "0.00" and the unit right after it: unlike the other
    // recorders' display patterns, this one carries no blank.
    std::string text = recording::patternText(value, 2);
    // A trailing blank from the pattern is dropped so that the unit follows the digits directly.
    if (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    text += unit;
    return text;
}

}  // namespace quorvexii
